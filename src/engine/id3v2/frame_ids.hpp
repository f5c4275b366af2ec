#pragma once

#include <optional>
#include <string_view>

#include "engine/base/ascii.hpp"

namespace tagsmith::id3v2 {

// Frame ids are made of A-Z and 0-9.
constexpr bool isFrameIdChar(char c) {
  return isAsciiUpper(c) || isAsciiDigit(c);
}

// Four characters, each A-Z or 0-9.
bool isFrameId(std::string_view id);

// The version 2.3 id of a version 2.2 frame; none for frames without a later equivalent.
std::optional<std::string_view> v23IdOfV22(std::string_view id);

// The version 2.4 id of a version 2.3 frame: the id itself when it is unchanged, none when 2.4
// has no frame with the same content. TYER, TDAT and TIME are kept; the reader merges them.
std::optional<std::string_view> v24IdOfV23(std::string_view id);

}  // namespace tagsmith::id3v2
