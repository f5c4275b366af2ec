#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "container_fuzz.hpp"
#include "engine/base/endian.hpp"
#include "engine/ogg/ogg_file.hpp"
#include "engine/ogg/ogg_page.hpp"
#include "fuzz_check.hpp"

using namespace tagsmith;
using namespace tagsmith::ogg;

namespace {

// Every page from the front, as long as pages parse.
void walkPages(std::span<const uint8_t> input) {
  MemoryStream stream(std::vector<uint8_t>(input.begin(), input.end()));
  auto reader = PageReader::open(stream);
  fuzz::check(reader.ok(), "a page reader opens over memory");
  uint64_t position = 0;
  while (position < input.size()) {
    auto page = reader->header(position);
    if (!page) break;
    fuzz::check(page->end() > position && page->end() <= input.size(),
                "a page lies within the stream");
    auto body = reader->body(*page);
    fuzz::check(body.ok() && body->size() == page->bodySize, "a parsed page's body reads");
    position = page->end();
  }
  for (AudioFileType type : {AudioFileType::Vorbis, AudioFileType::Opus, AudioFileType::Speex}) {
    auto layout = locateHeaders(stream, type);
    if (!layout) continue;
    fuzz::check(!layout->pages.empty() && layout->end <= input.size(),
                "the header pages lie within the stream");
    fuzz::check(layout->packets.size() == (type == AudioFileType::Vorbis ? 3u : 2u),
                "the header walk gives every header packet");
  }
}

// Packets cut from the input laid out on pages read back as the same packets, on pages that are
// numbered, flagged and sealed as the options say. The first byte gives the packet count, the
// second the options, then one byte per packet its size: many small packets fill a page's 255
// segments, and the first three may be long enough to span pages.
void paginateRoundTrip(std::span<const uint8_t> input) {
  if (input.size() < 3) return;
  size_t count = input[0] % 64 + 1;
  uint8_t flags = input[1];
  bool longPackets = (flags & 0x10) != 0;
  std::vector<PacketPiece> packets;
  size_t cursor = 2 + count;
  for (size_t i = 0; i < count && 2 + i < input.size(); ++i) {
    size_t size = input[2 + i] * (longPackets && i < 3 ? 257u : 1u);
    PacketPiece piece;
    piece.bytes.assign(size, uint8_t(i));
    for (size_t b = 0; b < size && cursor < input.size(); ++b) piece.bytes[b] = input[cursor++];
    packets.push_back(std::move(piece));
  }
  // Only the last piece may go on past the pages, and then it fills its segments.
  if ((flags & 0x80) != 0) {
    packets.back().complete = false;
    packets.back().bytes.resize(packets.back().bytes.size() / 255 * 255);
  }
  PageOptions options{0x1234, uint32_t(flags & 0x0F) << 28, (flags & 0x40) != 0,
                      (flags & 0x20) != 0, 4800};
  auto pages = paginate(packets, options);
  fuzz::check(pages.ok(), "packets paginate");

  std::vector<uint8_t> bytes;
  for (const std::vector<uint8_t>& page : *pages)
    bytes.insert(bytes.end(), page.begin(), page.end());
  MemoryStream stream(bytes);
  auto reader = PageReader::open(stream);
  std::vector<PacketPiece> back;
  PacketPiece current;
  uint64_t position = 0;
  for (size_t i = 0; i < pages->size(); ++i) {
    auto page = reader->header(position);
    fuzz::check(page.ok() && page->end() - position == (*pages)[i].size(),
                "a written page parses to its own length");
    std::vector<uint8_t> copy = (*pages)[i];
    std::fill(copy.begin() + kCrcOffset, copy.begin() + kCrcOffset + 4, 0);
    fuzz::check(
        pageCrc(copy) == loadLe32(std::span<const uint8_t>((*pages)[i]).subspan<kCrcOffset, 4>()),
        "a written page is sealed");
    fuzz::check(page->sequence == uint32_t(options.firstSequence + i), "pages are numbered");
    fuzz::check(((page->flags & kContinuedFlag) != 0) == !current.bytes.empty(),
                "a page that goes on with a packet says so");
    fuzz::check(((page->flags & kFirstPageFlag) != 0) == (i == 0 && options.firstPage),
                "only the first page starts the stream");
    bool last = i + 1 == pages->size();
    fuzz::check(((page->flags & kLastPageFlag) != 0) == (last && options.lastPage),
                "only the last page ends the stream");
    auto body = reader->body(*page);
    size_t offset = 0;
    for (uint8_t size : page->lacing) {
      current.bytes.insert(current.bytes.end(), body->begin() + std::ptrdiff_t(offset),
                           body->begin() + std::ptrdiff_t(offset + size));
      offset += size;
      if (size < 255) back.push_back(std::exchange(current, {}));
    }
    position = page->end();
  }
  if (!current.bytes.empty()) {
    current.complete = false;
    back.push_back(std::move(current));
  }
  // An incomplete piece of no bytes leaves no trace on the pages.
  if (!packets.empty() && !packets.back().complete && packets.back().bytes.empty()) {
    packets.pop_back();
  }
  fuzz::check(back.size() == packets.size(), "pages give back as many packets");
  for (size_t i = 0; i < back.size(); ++i) {
    fuzz::check(back[i].bytes == packets[i].bytes && back[i].complete == packets[i].complete,
                "pages give back the packets");
  }
}

}  // namespace

// Ogg pages: every page of the input through the page reader, the header walk of each codec,
// pagination read back, and the Ogg Vorbis, Opus and Speex containers with a save.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> input(data, size);
  walkPages(input);
  paginateRoundTrip(input);
  fuzz::fuzzContainer(input, {AudioFileType::Vorbis, AudioFileType::Opus, AudioFileType::Speex});
  return 0;
}
