#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "fuzz_check.hpp"
#include "operations/mime_sniffer.hpp"
#include "operations/pictures.hpp"

using namespace tagsmith;

// Runs every signature test of the sniffer on the input (each must cope with any length), checks
// that the sniffer names the first entry that matches, and parses the input as a MIME text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> bytes(data, size);
  const SniffEntry* first = nullptr;
  for (const SniffEntry& entry : sniffTable()) {
    if (entry.matches(bytes) && first == nullptr) first = &entry;
  }
  auto sniffed = sniffMimeType(bytes);
  fuzz::check(sniffed.has_value() == (first != nullptr), "the sniffer answers when a test matches");
  if (sniffed) fuzz::check(*sniffed == first->mime, "the sniffer names the first match");

  std::string_view text(reinterpret_cast<const char*>(data), size);
  MimeType mime = parseMimeType(text);
  if (mime.kind == MimeKind::Other) {
    fuzz::check(mime.otherText == text, "an unknown MIME text is kept verbatim");
  } else {
    fuzz::check(mime.present(), "a parsed MIME text is never absent");
  }
  return 0;
}
