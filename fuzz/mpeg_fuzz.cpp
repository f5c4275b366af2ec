#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "container_fuzz.hpp"
#include "engine/mpeg/adts_header.hpp"
#include "engine/mpeg/frame_sync.hpp"
#include "engine/mpeg/mpeg_header.hpp"
#include "fuzz_check.hpp"

using namespace tagsmith;
using namespace tagsmith::mpeg;

namespace {

constexpr size_t kSyncsLooked = 64;

// The header parsers at the sync pairs of the input: MPEG headers with their VBR headers, ADTS
// headers, and the confirmation detection asks for.
void parseHeaders(std::span<const uint8_t> input) {
  MemoryStream stream(std::vector<uint8_t>(input.begin(), input.end()));
  size_t looked = 0;
  for (size_t i = 0; i + 1 < input.size() && looked < kSyncsLooked; ++i) {
    if (!isFrameSync(input[i], input[i + 1])) continue;
    ++looked;
    std::span<const uint8_t> rest = input.subspan(i);
    if (rest.size() >= kFrameHeaderSize) {
      if (auto header = parseFrameHeader(rest.first<kFrameHeaderSize>())) {
        fuzz::check(header->frameLength > kFrameHeaderSize, "a frame is longer than its header");
        fuzz::check(header->layer != 3 || header->xingOffset() < header->frameLength,
                    "layer III side information fits a frame");
        (void)parseVbrHeader(rest.first(std::min<size_t>(rest.size(), header->frameLength)),
                             *header);
      }
    }
    if (rest.size() >= kAdtsHeaderSize) {
      if (auto header = parseAdtsHeader(rest.first<kAdtsHeaderSize>())) {
        fuzz::check(header->frameLength >= header->headerSize(), "an ADTS frame holds its header");
      }
    }
    for (AudioFileType kind : {AudioFileType::Mpeg, AudioFileType::Aac}) {
      std::optional<uint64_t> audioEnd;
      auto followed = frameIsFollowed(stream, i, kind, audioEnd);
      fuzz::check(followed.ok(), "confirming a frame over memory does not fail");
      if (*followed) {
        fuzz::check(frameLengthAt(kind, rest).has_value(), "a confirmed frame has a header");
      }
    }
  }
}

}  // namespace

// MPEG audio and ADTS: the frame and VBR header parsers, the frame confirmation of detection,
// and the MPEG and ADTS containers with a save.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> input(data, size);
  parseHeaders(input);
  fuzz::fuzzContainer(input, {AudioFileType::Mpeg, AudioFileType::Aac});
  return 0;
}
