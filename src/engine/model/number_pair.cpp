/*
 * Splits "number/total" texts into views and joins them back; the views of a split point into the
 * caller's text, so that text must outlive the pair.
 */
#include "engine/model/number_pair.hpp"

#include "engine/base/ascii.hpp"

namespace tagsmith {

NumberPair splitNumberPair(std::string_view text) {
  size_t slash = text.find('/');
  // Without a slash substr(0, npos) takes the whole text, so "7" has no total.
  std::string_view number = trimAsciiSpace(text.substr(0, slash));
  NumberPair pair;
  if (slash != std::string_view::npos) pair.total = trimAsciiSpace(text.substr(slash + 1));
  if (isAsciiDigits(number)) {
    pair.number = number;
  } else {
    pair.otherNumber = number;
  }
  return pair;
}

std::optional<std::string> joinNumberPair(std::string_view number, std::string_view total) {
  if (total.empty()) {
    if (number.empty()) return std::nullopt;
    return std::string(number);
  }
  return std::string(number.empty() ? "0" : number) + "/" + std::string(total);
}

}  // namespace tagsmith
