#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "engine/base/error.hpp"
#include "engine/id3v2/frame_reader.hpp"

namespace tagsmith::id3v2 {

bool isChapterFrame(std::string_view id);  // CHAP or CTOC

// A CHAP or CTOC body of a version 2.3 tag rewritten for version 2.4: the chapter fields are
// kept, the embedded frames get version 2.4 ids, synchsafe sizes and no flags.
EngineResult<std::vector<uint8_t>> chapterBodyForV24(std::string_view id,
                                                     std::span<const uint8_t> body,
                                                     InflateBudget& budget);

}  // namespace tagsmith::id3v2
