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

// Full lower-casing of a UTF-8 text by the Unicode case mappings of every script that has case
// (Latin, Greek and Coptic, Cyrillic, Armenian, Georgian, Cherokee, Glagolitic, Deseret, Osage,
// Vithkuqi, Old Hungarian, Warang Citi, Medefaidrin, Adlam, and the letterlike, Roman numeral,
// circled and fullwidth forms), with U+0130 becoming "i" and a combining dot above. Capital
// sigma always becomes U+03C3: the word-final form is not chosen by context. Invalid UTF-8 bytes
// are copied unchanged.
std::string toUnicodeLower(std::string_view text);

}  // namespace tagsmith
