#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "container_fuzz.hpp"
#include "engine/riff/aiff_text.hpp"
#include "engine/riff/chunk_walker.hpp"
#include "engine/riff/riff_info.hpp"
#include "fuzz_check.hpp"

using namespace tagsmith;
using namespace tagsmith::riff;

namespace {

// The chunk walk in both byte orders: chunks follow one another and lie within the stream.
void walk(std::span<const uint8_t> input) {
  MemoryStream stream(std::vector<uint8_t>(input.begin(), input.end()));
  for (ChunkOrder order : {ChunkOrder::Little, ChunkOrder::Big}) {
    auto form = walkChunks(stream, order);
    if (!form || !*form) continue;
    uint64_t next = kFormHeaderSize;
    for (const Chunk& chunk : (*form)->chunks) {
      fuzz::check(chunk.offset >= next, "chunks follow one another");
      fuzz::check(chunk.dataOffset() + chunk.size <= input.size() && chunk.end <= input.size(),
                  "a chunk lies within the stream");
      next = chunk.end;
    }
    fuzz::check((*form)->end <= input.size(), "the chunk list ends within the stream");
  }
}

// The input as the content of a LIST/INFO chunk and of AIFF text chunks: what decodes encodes
// into content that decodes and encodes to the same bytes.
void textRoundTrips(std::span<const uint8_t> input) {
  if (auto info = decodeInfo(input)) {
    auto encoded = encodeInfo(*info);
    if (encoded && !encoded->empty()) {
      auto again = decodeInfo(*encoded);
      fuzz::check(again.ok(), "an encoded INFO list decodes");
      auto reencoded = encodeInfo(*again);
      fuzz::check(reencoded.ok() && *reencoded == *encoded,
                  "a second INFO round trip changes nothing");
    }
  }
  for (std::string_view id : {"NAME", "AUTH", "ANNO", "COMT"}) {
    GenericTag tag(TagFormat::AiffText);
    decodeAiffText(id, input, tag);
    (void)encodeAiffText(tag);
  }
}

}  // namespace

// RIFF and AIFF chunks: the chunk walk, the INFO list and AIFF text codecs, and the WAV and AIFF
// containers with a save.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> input(data, size);
  walk(input);
  textRoundTrips(input);
  fuzz::fuzzContainer(input, {AudioFileType::Wav, AudioFileType::Aiff});
  return 0;
}
