#include <cstddef>
#include <cstdint>
#include <span>

#include "container_fuzz.hpp"
#include "engine/monkeys/monkeys_file.hpp"

using namespace tagsmith;

// Monkey's Audio: the descriptor and header (new and old layouts), and the container with a save.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> input(data, size);
  (void)monkeys::parseHeader(input, size);
  fuzz::fuzzContainer(input, {AudioFileType::Ape});
  return 0;
}
