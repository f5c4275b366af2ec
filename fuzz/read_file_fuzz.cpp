#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/engine.hpp"
#include "engine/file_type.hpp"
#include "fuzz_check.hpp"

using namespace tagsmith;

// The whole read path over a memory stream: detection, then parsing as the detected type.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MemoryStream stream(std::vector<uint8_t>(data, data + size));
  auto type = detectFileType(stream);
  fuzz::check(type.ok(), "detection over memory does not fail");
  fuzz::check(stream.tell() == 0, "detection leaves the stream where it started");

  auto file = readTaggedFile(stream, *type);
  if (!type->has_value()) {
    fuzz::check(!file.ok(), "an unrecognised stream does not read");
    return 0;
  }
  if (!file) {
    fuzz::check(!file.error().text().empty(), "a failed read says why");
    return 0;
  }
  fuzz::check(file->type == **type, "the file keeps the detected type");

  // At most one tag per format, each one the type carries, in the type's order.
  auto formats = tagFormatsOf(file->type);
  size_t next = 0;
  for (const GenericTag& tag : file->tags) {
    while (next < formats.size() && formats[next] != tag.format()) ++next;
    fuzz::check(next < formats.size(), "tags are listed once each, in the type's order");
    ++next;
  }
  const GenericTag* primary = primaryTag(*file);
  fuzz::check(primary == nullptr || primary->format() == primaryTagFormat(file->type),
              "the primary tag has the type's primary format");
  return 0;
}
