#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "container_fuzz.hpp"
#include "engine/flac/flac_file.hpp"
#include "engine/model/picture_block.hpp"
#include "fuzz_check.hpp"

using namespace tagsmith;

namespace {

// The block walk: blocks follow one another from the marker on and end within the stream.
void walkBlocks(std::span<const uint8_t> input) {
  MemoryStream stream(std::vector<uint8_t>(input.begin(), input.end()));
  auto layout = flac::locateMetadata(stream);
  if (!layout) return;
  uint64_t next = layout->blocks.empty() ? layout->end : layout->blocks.front().offset;
  for (const flac::MetadataBlock& block : layout->blocks) {
    fuzz::check(block.offset == next, "blocks follow one another");
    next = block.end();
  }
  fuzz::check(next == layout->end && layout->end <= input.size(),
              "the metadata ends where its last block does, within the stream");
}

// The input as the body of a picture block: what decodes encodes into a block that decodes to
// the same picture.
void pictureRoundTrip(std::span<const uint8_t> input) {
  auto picture = decodePictureBlock(input);
  if (!picture) return;
  auto encoded = encodePictureBlock(*picture);
  fuzz::check(encoded.ok(), "a decoded picture encodes");
  auto again = decodePictureBlock(*encoded);
  fuzz::check(again.ok(), "an encoded picture block decodes");
  fuzz::check(*again == *picture, "a picture block round trip keeps the picture");
  auto reencoded = encodePictureBlock(*again);
  fuzz::check(reencoded.ok() && *reencoded == *encoded, "a second round trip changes nothing");
  (void)imagePropertiesOf(input);
}

}  // namespace

// FLAC metadata blocks and picture blocks, and the FLAC container with a save.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> input(data, size);
  walkBlocks(input);
  pictureRoundTrip(input);
  fuzz::fuzzContainer(input, {AudioFileType::Flac});
  return 0;
}
