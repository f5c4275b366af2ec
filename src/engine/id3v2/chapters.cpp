/*
 * Rewrites a version 2.3 chapter body for 2.4: the leading chapter fields are copied byte for
 * byte, then the embedded frames are read, renamed and appended one by one. Chapter frames found
 * inside go through the same conversion recursively, and all levels draw on one inflate budget. A
 * frame without a 2.4 id is left out, whereas a malformed one fails the whole conversion.
 */
#include "engine/id3v2/chapters.hpp"

#include <string>

#include "engine/base/byte_reader.hpp"
#include "engine/id3v2/frame_ids.hpp"
#include "engine/id3v2/frame_reader.hpp"
#include "engine/id3v2/frame_writer.hpp"
#include "engine/id3v2/messages.hpp"

namespace tagsmith::id3v2 {
namespace {

// Chapters inside chapters are rare; the bound keeps hostile nesting from exhausting the stack.
constexpr int kMaxNesting = 4;

// False means the data ran out before a zero byte, so the string is cut off.
bool skipTerminated(ByteReader& reader) {
  while (reader.ok() && !reader.atEnd()) {
    if (reader.u8() == 0) return true;
  }
  return false;
}

// The id an embedded frame gets in version 2.4. Years stand alone here, with nothing to merge.
std::optional<std::string_view> subFrameId(std::string_view id) {
  // Tested before the general lookup, which would return TYER unchanged.
  if (id == "TYER") return "TDRC";
  if (id == "TDAT" || id == "TIME") return std::nullopt;
  return v24IdOfV23(id);
}

EngineResult<std::vector<uint8_t>> convert(std::string_view id, std::span<const uint8_t> body,
                                           int depth, InflateBudget& budget) {
  // The outermost body has depth 0, so five levels pass and a sixth fails.
  if (depth > kMaxNesting) return fail(EngineError::sizeMismatch());
  ByteReader reader(body);
  bool complete = skipTerminated(reader);
  if (id == "CHAP") {
    reader.skip(16);  // start and end times, start and end offsets
  } else {
    reader.skip(1);  // flags
    uint8_t entries = reader.u8();
    for (unsigned i = 0; i < entries && complete; ++i) complete = skipTerminated(reader);
  }
  if (!complete || !reader.ok()) return fail(EngineError::id3v2(message::kFrameTooShort));

  // The position now marks the end of the chapter fields. A CTOC with a 4-byte element id, flags,
  // a count of 2 and two 2-byte child ids copies 4 + 2 + 4 = 10 bytes.
  std::vector<uint8_t> out(body.begin(), body.begin() + reader.position());
  TRY_ASSIGN(std::vector<Frame> frames, readFrames(reader.rest(), 3, false, budget));
  for (Frame& frame : frames) {
    std::string v23Id = frame.id;
    if (frame.idVersion == 2) {
      auto renamed = v23IdOfV22(frame.id);
      if (!renamed || *renamed == "APIC") continue;  // PIC has another layout
      v23Id = std::string(*renamed);
    }
    auto renamed = subFrameId(v23Id);
    if (!renamed) continue;
    std::string v24Id(*renamed);
    // An encrypted body cannot be parsed, so it is passed on as stored.
    if (isChapterFrame(v24Id) && !frame.encryption) {
      TRY_ASSIGN(std::vector<uint8_t> converted, convert(v24Id, frame.body(), depth + 1, budget));
      frame.setBody(std::move(converted));
    }
    TRY(appendFrame(out, v24Id, frame.body(), frame.encryption));
  }
  return out;
}

}  // namespace

bool isChapterFrame(std::string_view id) {
  return id == "CHAP" || id == "CTOC";
}

EngineResult<std::vector<uint8_t>> chapterBodyForV24(std::string_view id,
                                                     std::span<const uint8_t> body,
                                                     InflateBudget& budget) {
  return convert(id, body, 0, budget);
}

}  // namespace tagsmith::id3v2
