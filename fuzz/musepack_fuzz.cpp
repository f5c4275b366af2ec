#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "container_fuzz.hpp"
#include "engine/musepack/musepack_file.hpp"

using namespace tagsmith;

// Musepack: the version 7 header and the version 8 packet walk over the input, and the container
// with a save.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> input(data, size);
  (void)musepack::parseSv7Header(input, size);
  MemoryStream stream(std::vector<uint8_t>(input.begin(), input.end()));
  if (size >= 4) (void)musepack::readSv8Stream(stream, 4, size);
  fuzz::fuzzContainer(input, {AudioFileType::Mpc});
  return 0;
}
