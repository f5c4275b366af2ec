#include "engine/id3v2/number_pairs.hpp"

#include <algorithm>

namespace tagsmith::id3v2 {
namespace {

constexpr bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  return text;
}

bool isDecimal(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

const NumberPairFrame* numberPairFrameWithId(std::string_view id) {
  for (const NumberPairFrame& frame : kNumberPairFrames) {
    if (frame.id == id) return &frame;
  }
  return nullptr;
}

const NumberPairFrame* numberPairFrameOf(ItemId id) {
  for (const NumberPairFrame& frame : kNumberPairFrames) {
    if (frame.number == id || frame.total == id) return &frame;
  }
  return nullptr;
}

NumberPair splitNumberPair(const std::vector<std::string>& values) {
  std::string_view first = values.empty() ? std::string_view() : std::string_view(values[0]);
  std::string_view numberHalf = first;
  std::string_view totalHalf;
  if (size_t slash = first.find('/'); slash != std::string_view::npos) {
    numberHalf = first.substr(0, slash);
    totalHalf = first.substr(slash + 1);
  } else if (values.size() > 1) {
    totalHalf = values[1];
  }
  numberHalf = trim(numberHalf);
  totalHalf = trim(totalHalf);

  NumberPair pair;
  if (isDecimal(numberHalf)) {
    pair.number = std::string(numberHalf);
  } else if (!numberHalf.empty()) {
    pair.otherNumber = std::string(numberHalf);
  }
  if (!totalHalf.empty()) pair.total = std::string(totalHalf);
  return pair;
}

std::optional<std::string> joinNumberPair(std::optional<std::string_view> number,
                                          std::optional<std::string_view> total) {
  if (!total) {
    if (!number) return std::nullopt;
    return std::string(*number);
  }
  return std::string(number.value_or("0")) + "/" + std::string(*total);
}

}  // namespace tagsmith::id3v2
