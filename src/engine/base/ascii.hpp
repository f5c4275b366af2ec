#pragma once

#include <string>
#include <string_view>

// Character rules on ASCII alone: key texts of tag formats are matched without regard to ASCII
// case, and numbers in tags are ASCII digits, whatever the locale.
namespace tagsmith {

constexpr bool isAsciiDigit(char c) {
  return c >= '0' && c <= '9';
}

constexpr bool isAsciiUpper(char c) {
  return c >= 'A' && c <= 'Z';
}

// The white space of the C locale: space, tab, line feed, vertical tab, form feed, return.
constexpr bool isAsciiSpace(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

// A non-empty run of ASCII digits and nothing else.
constexpr bool isAsciiDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!isAsciiDigit(c)) return false;
  }
  return true;
}

constexpr char toAsciiLower(char c) {
  return isAsciiUpper(c) ? char(c - 'A' + 'a') : c;
}

inline std::string toAsciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = toAsciiLower(c);
  return out;
}

constexpr bool equalsIgnoreAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (toAsciiLower(a[i]) != toAsciiLower(b[i])) return false;
  }
  return true;
}

constexpr std::string_view trimAsciiSpace(std::string_view text) {
  while (!text.empty() && isAsciiSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isAsciiSpace(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace tagsmith
