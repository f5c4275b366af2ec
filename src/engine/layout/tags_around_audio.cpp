/*
 * Works out which part of a file is audio and gathers the tags on either side of it.
 * readTagsAroundAudio takes the leading tag first, then the trailing ones, and lists what it found
 * in the type's format order. stepOverTagsInFront hops over further tags from a given position,
 * with tagInFrontSize measuring each from its header alone.
 */
#include "engine/layout/tags_around_audio.hpp"

#include <algorithm>
#include <optional>

#include "engine/ape/ape_tag.hpp"
#include "engine/file_type.hpp"
#include "engine/id3v2/id3v2.hpp"
#include "engine/layout/trailing_tags.hpp"

namespace tagsmith {

std::optional<uint64_t> tagInFrontSize(std::span<const uint8_t> head) {
  if (head.size() >= id3v2::kHeaderSize) {
    auto id3 = id3v2::parseHeader(head.first(id3v2::kHeaderSize));
    if (id3 && *id3) return (*id3)->totalSize();
  }
  if (head.size() >= ape::kFooterSize) {
    // An APE header has the footer's layout, so the same parser reads it; a real footer is
    // refused, since its tag ends here.
    auto ape = ape::parseFooter(head.first(ape::kFooterSize));
    if (ape && ape->isHeader() && ape->hasHeader()) return ape->totalSize();
  }
  return std::nullopt;
}

EngineResult<uint64_t> stepOverTagsInFront(Stream& stream, uint64_t position) {
  TRY_ASSIGN(uint64_t length, stream.length());
  for (int i = 0; i < id3v2::kMaxStackedTags && position < length; ++i) {
    TRY(stream.seek(position));
    TRY_ASSIGN(std::vector<uint8_t> head, stream.readUpTo(ape::kFooterSize));
    std::optional<uint64_t> size = tagInFrontSize(head);
    // The loop condition keeps the subtraction from wrapping. With length 1000 and position 900, a
    // size of 200 exceeds the 100 bytes left, so 900 is returned.
    if (!size || *size > length - position) break;
    position += *size;
  }
  return position;
}

EngineResult<TagsAroundAudio> readTagsAroundAudio(Stream& stream, AudioFileType type) {
  TagsAroundAudio around;
  std::optional<GenericTag> id3v2;
  if (supportsTagFormat(type, TagFormat::Id3v2)) {
    TRY(stream.seek(0));
    TRY_ASSIGN(std::optional<id3v2::LeadingTag> leading, id3v2::readLeadingTag(stream));
    if (leading) {
      around.audioStart = leading->size;
      id3v2 = std::move(leading->tag);
    }
  }
  TRY_ASSIGN(TrailingTags trailing, locateTrailingTags(stream));
  TRY_ASSIGN(std::optional<GenericTag> id3v1, readTrailingId3v1(stream, trailing));
  std::optional<GenericTag> ape;
  // Without APE support the tag stays undecoded, but contentEnd already excludes it from the
  // audio.
  if (supportsTagFormat(type, TagFormat::Ape)) {
    TRY_ASSIGN(ape, readTrailingApe(stream, trailing));
  }
  around.audioEnd = std::max(trailing.contentEnd, around.audioStart);

  for (TagFormat format : tagFormatsOf(type)) {
    std::optional<GenericTag>* tag = format == TagFormat::Id3v2   ? &id3v2
                                     : format == TagFormat::Id3v1 ? &id3v1
                                     : format == TagFormat::Ape   ? &ape
                                                                  : nullptr;
    if (tag != nullptr && *tag) around.tags.push_back(std::move(**tag));
  }
  return around;
}

}  // namespace tagsmith
