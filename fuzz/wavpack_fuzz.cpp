#include <cstddef>
#include <cstdint>
#include <span>

#include "container_fuzz.hpp"
#include "engine/wavpack/wavpack_file.hpp"

using namespace tagsmith;

// WavPack: the first block's header and metadata sub-blocks, and the container with a save.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> input(data, size);
  (void)wavpack::parseProperties(input, size);
  fuzz::fuzzContainer(input, {AudioFileType::WavPack});
  return 0;
}
