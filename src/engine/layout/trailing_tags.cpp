#include "engine/layout/trailing_tags.hpp"

#include <array>
#include <optional>
#include <string_view>

#include "engine/ape/ape_tag.hpp"
#include "engine/ape/messages.hpp"
#include "engine/base/byte_reader.hpp"
#include "engine/id3v1/id3v1.hpp"
#include "engine/id3v2/id3v2.hpp"
#include "engine/io/byte_blocks.hpp"
#include "engine/io/edit_overlay.hpp"
#include "engine/io/save.hpp"
#include "engine/model/item_keys.hpp"

namespace tagsmith {
namespace {

constexpr std::string_view kId3v1Magic = "TAG";
constexpr std::string_view kApePreamble = "APETAGEX";

template <size_t N>
bool startsWith(const std::array<uint8_t, N>& bytes, std::string_view magic) {
  return asText(bytes).substr(0, magic.size()) == magic;
}

// Where the ID3v2 tags at the front of the stream end. No trailing tag reaches back into them:
// bytes that would make one do are no tag, so that rewriting the leading tag never changes where
// the trailing ones are found. A leading tag too damaged to measure leaves the whole stream.
EngineResult<uint64_t> leadingTagsEnd(Stream& stream) {
  EngineResult<uint64_t> end = id3v2::leadingTagsEnd(stream);
  if (!end && end.error().kind() == ErrorKind::Io) return fail(std::move(end).error());
  return end ? *end : uint64_t(0);
}

// The end of the leading tags, looked up once, and only when a trailing tag has been found.
class Floor {
 public:
  explicit Floor(Stream& stream) : stream_(stream) {}

  EngineResult<uint64_t> get() {
    if (!value_) {
      TRY_ASSIGN(uint64_t end, leadingTagsEnd(stream_));
      value_ = end;
    }
    return *value_;
  }

 private:
  Stream& stream_;
  std::optional<uint64_t> value_;
};

// The APE tag whose footer ends at `end`, or none when the 32 bytes before `end` are not a footer.
// The size is checked against the bytes between the floor (where the leading tags end) and `end`
// before anything else is read.
EngineResult<std::optional<ByteRange>> apeTagEndingAt(Stream& stream, uint64_t end,
                                                      Floor& floorOf) {
  if (end < ape::kFooterSize) return std::optional<ByteRange>();
  std::array<uint8_t, ape::kFooterSize> footerBytes;
  TRY(stream.readExactAt(end - ape::kFooterSize, footerBytes));
  if (!startsWith(footerBytes, kApePreamble)) return std::optional<ByteRange>();
  TRY_ASSIGN(uint64_t floor, floorOf.get());
  if (end < floor || end - floor < ape::kFooterSize) return std::optional<ByteRange>();
  TRY_ASSIGN(ape::Footer footer, ape::parseFooter(footerBytes));
  // A header alone at the end belongs to no tag that ends here.
  if (footer.isHeader()) return std::optional<ByteRange>();
  if (footer.size > end - floor) {
    return fail(EngineError::fileDecoding(std::nullopt, ape::message::kSizeTooLarge));
  }

  uint64_t start = end - footer.size;
  // A header the footer announces but that is not there is not counted, so a save never
  // removes the bytes before the items.
  if (footer.hasHeader() && start - floor >= ape::kFooterSize) {
    std::array<uint8_t, kApePreamble.size()> preamble;
    TRY(stream.readExactAt(start - ape::kFooterSize, preamble));
    if (startsWith(preamble, kApePreamble)) start -= ape::kFooterSize;
  }
  return std::optional<ByteRange>(ByteRange{start, end - start});
}

// Where the whole APE tags stacked right before `start` begin (`start` itself without any). A tag
// that is damaged ends the walk like bytes that are no tag: they stay content, and only an I/O
// error fails, so a file whose hidden tags are broken still reads.
EngineResult<uint64_t> stackedApeTagsStart(Stream& stream, uint64_t start, Floor& floor) {
  for (int i = 0; i < kMaxStackedApeTags; ++i) {
    EngineResult<std::optional<ByteRange>> below = apeTagEndingAt(stream, start, floor);
    if (!below && below.error().kind() == ErrorKind::Io) return fail(std::move(below).error());
    if (!below || !*below) break;
    TRY_ASSIGN(std::vector<uint8_t> bytes, stream.readVectorAt((*below)->offset, (*below)->length));
    if (!ape::decode(bytes)) break;
    start = (*below)->offset;
  }
  return start;
}

// Reads the trailing tags of the stream as it would be once `removed` is gone: only the tags that
// stay besides it may be found. Anything else would surface there: an APE tag the walk did not
// take (a damaged one, or one stacked deeper than it looks), or bytes that read as an ID3v1
// trailer once they end the file; removing the tag would leave those to be read, or to fail the
// read.
EngineResult<void> checkNoTagSurfaces(Stream& stream, const ByteRange& removed, bool apeStays,
                                      bool id3v1Stays) {
  TRY_ASSIGN(EditOverlay after, EditOverlay::over(stream));
  TRY(after.replace(removed.offset, removed.length, {}));
  EngineResult<TrailingTags> surfaced = locateTrailingTags(after);
  if (!surfaced && surfaced.error().kind() == ErrorKind::Io) {
    return fail(std::move(surfaced).error());
  }
  if (!surfaced || surfaced->ape.has_value() != apeStays ||
      surfaced->id3v1.has_value() != id3v1Stays) {
    return fail(EngineError::fakeTag());
  }
  return {};
}

// Reads the trailing tags again as they would be once `old` holds the new APE tag instead: the
// new tag must be the one read, with nothing below it taken for a stacked tag. A replacement of
// as many stacked tags as readers step over would otherwise bring a deeper one to light, and
// the bytes before it would no longer be the same content.
EngineResult<void> checkReplacementStands(Stream& stream, const ByteRange& old,
                                          std::span<const uint8_t> bytes,
                                          const TrailingTags& before) {
  TRY_ASSIGN(EditOverlay after, EditOverlay::over(stream));
  TRY(after.replace(old.offset, old.length, bytes));
  EngineResult<TrailingTags> found = locateTrailingTags(after);
  if (!found && found.error().kind() == ErrorKind::Io) return fail(std::move(found).error());
  if (!found || !found->ape || found->ape->offset != old.offset ||
      found->contentEnd != before.contentEnd ||
      found->id3v1.has_value() != before.id3v1.has_value()) {
    return fail(EngineError::fakeTag());
  }
  return {};
}

bool hasId3v1Field(const GenericTag& tag) {
  for (const TagItem& item : tag.items()) {
    if (item.key.id && storageKeyOf(*item.key.id, TagFormat::Id3v1)) return true;
  }
  return false;
}

}  // namespace

EngineResult<TrailingTags> locateTrailingTags(Stream& stream) {
  TRY_ASSIGN(uint64_t length, stream.length());
  Floor floor(stream);
  TrailingTags where;

  // An APE footer in the last 32 bytes wins over a "TAG" 128 bytes from the end, which may be
  // nothing more than the bytes of an APE item value.
  TRY_ASSIGN(where.ape, apeTagEndingAt(stream, length, floor));
  if (where.ape) {
    TRY_ASSIGN(where.contentEnd, stackedApeTagsStart(stream, where.ape->offset, floor));
    return where;
  }

  uint64_t end = length;
  if (length >= id3v1::kTagSize) {
    std::array<uint8_t, kId3v1Magic.size()> magic;
    TRY(stream.readExactAt(length - id3v1::kTagSize, magic));
    bool trailer = startsWith(magic, kId3v1Magic);
    if (trailer) {
      TRY_ASSIGN(uint64_t low, floor.get());
      trailer = length >= low && length - low >= id3v1::kTagSize;
    }
    if (trailer) {
      where.id3v1 = ByteRange{length - id3v1::kTagSize, id3v1::kTagSize};
      end = where.id3v1->offset;
      TRY_ASSIGN(where.ape, apeTagEndingAt(stream, end, floor));
    }
  }
  where.contentEnd = end;
  if (where.ape) {
    TRY_ASSIGN(where.contentEnd, stackedApeTagsStart(stream, where.ape->offset, floor));
  }
  return where;
}

EngineResult<std::optional<GenericTag>> readTrailingApe(Stream& stream, const TrailingTags& where) {
  if (!where.ape) return std::optional<GenericTag>();
  TRY_ASSIGN(std::vector<uint8_t> bytes, stream.readBlockAt(where.ape->offset, where.ape->length));
  auto decoded = ape::decode(bytes);
  byte_blocks::keep(bytes);
  TRY_ASSIGN(GenericTag tag, std::move(decoded));
  return std::optional<GenericTag>(std::move(tag));
}

EngineResult<std::optional<GenericTag>> readTrailingId3v1(Stream& stream,
                                                          const TrailingTags& where) {
  if (!where.id3v1) return std::optional<GenericTag>();
  std::array<uint8_t, id3v1::kTagSize> trailer;
  TRY(stream.readExactAt(where.id3v1->offset, trailer));
  return id3v1::decode(trailer);
}

EngineResult<void> saveTrailingApe(Stream& stream, const GenericTag& tag) {
  TRY_ASSIGN(std::vector<uint8_t> bytes, ape::encode(tag));
  TRY_ASSIGN(TrailingTags where, locateTrailingTags(stream));
  if (where.ape) {
    // The stacked tags go with the one read: once it is gone, the next would be read instead.
    ByteRange old{where.contentEnd, where.ape->end() - where.contentEnd};
    if (bytes.empty()) {
      TRY(checkNoTagSurfaces(stream, old, false, where.id3v1.has_value()));
    } else {
      TRY(checkReplacementStands(stream, old, bytes, where));
    }
    return replaceRange(stream, old.offset, old.length, bytes);
  }
  if (bytes.empty()) return {};
  // Without an APE tag, contentEnd is the start of the ID3v1 trailer or the end of the file.
  return replaceRange(stream, where.contentEnd, 0, bytes);
}

EngineResult<void> saveTrailingId3v1(Stream& stream, const GenericTag& tag) {
  TRY_ASSIGN(TrailingTags where, locateTrailingTags(stream));
  // A tag with nothing ID3v1 can hold leaves no trailer, so reading back finds no items.
  if (!hasId3v1Field(tag)) {
    if (!where.id3v1) return {};
    TRY(checkNoTagSurfaces(stream, *where.id3v1, where.ape.has_value(), false));
    return replaceRange(stream, where.id3v1->offset, where.id3v1->length, {});
  }
  std::array<uint8_t, id3v1::kTagSize> trailer = id3v1::encode(tag);
  // A trailer whose last 32 bytes begin like an APE footer would be read back as the end of an
  // APE tag reaching into the audio, which the next APE save would overwrite.
  if (asText(trailer).substr(id3v1::kTagSize - ape::kFooterSize, kApePreamble.size()) ==
      kApePreamble) {
    return fail(EngineError::fileEncoding(std::nullopt, "ID3v1 tag would read as an APE tag"));
  }
  if (where.id3v1) return replaceRange(stream, where.id3v1->offset, where.id3v1->length, trailer);
  TRY_ASSIGN(uint64_t length, stream.length());
  return replaceRange(stream, length, 0, trailer);
}

EngineResult<void> saveTrailingTag(Stream& stream, const GenericTag& tag) {
  switch (tag.format()) {
    case TagFormat::Ape:
      return saveTrailingApe(stream, tag);
    case TagFormat::Id3v1:
      return saveTrailingId3v1(stream, tag);
    default:
      return fail(EngineError::unsupportedTag());
  }
}

EngineResult<void> saveTrailingTagOf(Stream& stream, AudioFileType, const GenericTag& tag,
                                     const WriteSettings&) {
  return saveTrailingTag(stream, tag);
}

}  // namespace tagsmith
