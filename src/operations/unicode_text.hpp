#pragma once

#include <string>
#include <string_view>

namespace tagsmith {

// Whether a code point has the Unicode White_Space property.
bool isUnicodeWhiteSpace(char32_t codePoint);

// The UTF-8 text without its leading (and trailing) White_Space characters; bytes that are not
// valid UTF-8 are never white space.
std::string_view trimLeadingUnicodeWhiteSpace(std::string_view text);
std::string_view trimUnicodeWhiteSpace(std::string_view text);

}  // namespace tagsmith
