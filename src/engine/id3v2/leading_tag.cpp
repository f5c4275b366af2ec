#include <array>

#include "engine/base/byte_reader.hpp"
#include "engine/id3v2/id3v2.hpp"
#include "engine/io/save.hpp"

namespace tagsmith::id3v2 {
namespace {

// The header at offset 0, if the stream starts with one, checked to fit in the stream.
EngineResult<std::optional<Header>> leadingHeader(Stream& stream) {
  TRY(stream.seek(0));
  TRY_ASSIGN(std::vector<uint8_t> bytes, stream.readUpTo(kHeaderSize));
  TRY_ASSIGN(std::optional<Header> header, parseHeader(bytes));
  if (!header) return header;
  TRY_ASSIGN(uint64_t length, stream.length());
  if (header->totalSize() > length) return fail(EngineError::sizeMismatch());
  return header;
}

}  // namespace

EngineResult<uint64_t> leadingTagSize(Stream& stream) {
  TRY_ASSIGN(std::optional<Header> header, leadingHeader(stream));
  return header ? header->totalSize() : uint64_t(0);
}

EngineResult<uint64_t> leadingTagsEnd(Stream& stream) {
  TRY_ASSIGN(uint64_t end, leadingTagSize(stream));
  if (end == 0) return end;
  TRY_ASSIGN(uint64_t length, stream.length());
  for (int i = 0; i < kMaxStackedTags; ++i) {
    TRY(stream.seek(end));
    TRY_ASSIGN(std::vector<uint8_t> next, stream.readUpTo(kHeaderSize));
    // Not wrapped in TRY: a damaged header behind the first tag ends the walk instead of failing
    // it, and so does a tag that runs past the stream.
    auto header = parseHeader(next);
    if (!header || !*header || end + (*header)->totalSize() > length) break;
    end += (*header)->totalSize();
  }
  return end;
}

EngineResult<std::optional<LeadingTag>> readLeadingTag(Stream& stream) {
  TRY_ASSIGN(std::optional<Header> header, leadingHeader(stream));
  if (!header) return std::optional<LeadingTag>();
  TRY_ASSIGN(GenericTag tag, readTag(stream, 0, header->totalSize()));
  return std::optional<LeadingTag>(LeadingTag{std::move(tag), header->totalSize()});
}

EngineResult<void> saveLeadingTag(Stream& stream, const GenericTag& tag,
                                  const WriteSettings& settings) {
  // A new tag replaces the first one only: the tags stacked behind it stay as they are, hidden
  // behind it as before. A removal takes them with it, since a hidden tag would surface once the
  // first is gone.
  TRY_ASSIGN(uint64_t firstSize, leadingTagSize(stream));
  TRY_ASSIGN(std::vector<uint8_t> bytes, encode(tag, settings));
  if (!bytes.empty()) return replaceRangeWith(stream, 0, firstSize, std::move(bytes));
  TRY_ASSIGN(uint64_t oldSize, leadingTagsEnd(stream));
  TRY(stream.seek(oldSize));
  TRY_ASSIGN(std::vector<uint8_t> next, stream.readUpTo(3));
  if (asText(next) == "ID3") return fail(EngineError::fakeTag());
  return replaceRangeWith(stream, 0, oldSize, {});
}

}  // namespace tagsmith::id3v2
