/*
 * Connects callers to the codec of each file type and keeps a file's list of tags. Reading trusts
 * the type it is given, whereas each save detects the type from the stream, writes, and then
 * detects it again. saveTags repeats that whole cycle for each tag, and nothing here undoes
 * earlier saves when a later one fails.
 */
#include "engine/engine.hpp"

#include <algorithm>

#include "engine/container.hpp"
#include "engine/file_type.hpp"
#include "engine/id3v2/id3v2.hpp"
#include "engine/io/byte_blocks.hpp"

namespace tagsmith {
namespace {

EngineResult<void> removeReadOnlyId3v2(const GenericTag& tag, Stream& stream,
                                       const WriteSettings& settings) {
  TRY_ASSIGN(std::vector<uint8_t> encoded, id3v2::encode(tag, settings));
  // The encoding serves only as a test: an empty result means there is nothing to write, so the
  // call is a removal. Anything else is refused before the stream is touched.
  if (!encoded.empty()) return fail(EngineError::unsupportedTag());
  TRY(stream.seek(0));
  return id3v2::saveLeadingTag(stream, tag, settings);
}

// One template serves both primaryTag overloads; the return type follows the constness of file.
// The pointer refers into file.tags, so inserting or erasing tags can invalidate it.
template <class File>
auto findPrimary(File& file) -> decltype(&file.tags.front()) {
  TagFormat primary = primaryTagFormat(file.type);
  auto it = std::find_if(file.tags.begin(), file.tags.end(),
                         [primary](const GenericTag& tag) { return tag.format() == primary; });
  return it == file.tags.end() ? nullptr : &*it;
}

}  // namespace

EngineResult<TaggedAudioFile> readTaggedFile(Stream& stream, std::optional<AudioFileType> type) {
  if (!type) return fail(EngineError::unknownFormat());
  TRY(stream.seek(0));
  return containerCodecOf(*type).read(stream, *type);
}

GenericTag* primaryTag(TaggedAudioFile& file) {
  return findPrimary(file);
}
const GenericTag* primaryTag(const TaggedAudioFile& file) {
  return findPrimary(file);
}

void recycleBlocks(TaggedAudioFile& file) {
  for (GenericTag& tag : file.tags) {
    for (TagItem& item : tag.items()) byte_blocks::keep(item.binary);
    for (Picture& picture : tag.pictures()) byte_blocks::keep(picture.data);
  }
}

std::optional<GenericTag> insertTag(TaggedAudioFile& file, GenericTag tag) {
  // The caller gets the same empty result when no earlier tag was held, so the return value does
  // not tell whether the tag was inserted.
  if (!supportsTagFormat(file.type, tag.format())) return std::nullopt;
  std::optional<GenericTag> previous;
  auto it = std::find_if(file.tags.begin(), file.tags.end(),
                         [&tag](const GenericTag& held) { return held.format() == tag.format(); });
  if (it != file.tags.end()) {
    // The old tag is moved out before its slot is erased. The new one goes to the end, so
    // replacing Id3v2 in [Id3v2, Id3v1] gives [Id3v1, Id3v2], which is also the order saveTags
    // then follows.
    previous = std::move(*it);
    file.tags.erase(it);
  }
  file.tags.push_back(std::move(tag));
  return previous;
}

EngineResult<void> saveTags(const TaggedAudioFile& file, Stream& stream,
                            const WriteSettings& settings) {
  for (const GenericTag& tag : file.tags) {
    TRY(stream.seek(0));
    TRY(saveTag(tag, stream, settings));
  }
  return {};
}

EngineResult<void> saveTag(const GenericTag& tag, Stream& stream, const WriteSettings& settings) {
  TRY(stream.seek(0));
  TRY_ASSIGN(std::optional<AudioFileType> detected, detectFileType(stream));
  if (!detected) return fail(EngineError::unknownFormat());
  AudioFileType type = *detected;
  if (!supportsTagFormat(type, tag.format())) return fail(EngineError::unsupportedTag());
  if (tag.format() == TagFormat::Id3v2 && keepsLeadingId3v2ReadOnly(type)) {
    TRY(removeReadOnlyId3v2(tag, stream, settings));
  } else {
    TRY(containerCodecOf(type).saveTag(stream, type, tag, settings));
  }
  // The saved bytes must still be taken for the same type. In a damaged file a tag's stated size
  // can take in some of the audio, and a save that replaces the tag cuts the audio there: the
  // frames that confirmed an MPEG stream, say.
  TRY(stream.seek(0));
  TRY_ASSIGN(std::optional<AudioFileType> saved, detectFileType(stream));
  // An empty result also compares unequal to type, so a file that is no longer detected at all
  // fails here too. The write has already happened by then.
  if (saved != type) {
    return fail(EngineError::fileEncoding(type, "the saved file would no longer be recognised"));
  }
  return {};
}

}  // namespace tagsmith
