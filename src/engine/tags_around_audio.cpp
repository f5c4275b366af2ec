/*
 * Collects the tags on both sides of the audio and the byte range between them. The leading tag
 * comes first because its size sets audioStart; the trailing tags are then located once, and both
 * trailing readers share that result.
 */
#include "engine/tags_around_audio.hpp"

#include <algorithm>
#include <optional>

#include "engine/file_type.hpp"
#include "engine/id3v2/id3v2.hpp"
#include "engine/trailing_tags.hpp"

namespace tagsmith {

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
  if (supportsTagFormat(type, TagFormat::Ape)) {
    TRY_ASSIGN(ape, readTrailingApe(stream, trailing));
  }
  // A leading tag that claims bytes beyond contentEnd leaves an empty range, not a negative one:
  // start 500 and content end 300 give 500.
  around.audioEnd = std::max(trailing.contentEnd, around.audioStart);

  // ID3v1 was read whatever the type, so this loop also drops it for types that don't list it.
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
