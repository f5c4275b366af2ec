/*
 * Reads a source's tags as property maps, or changes its primary tag, and turns the engine's
 * errors into failures a caller can act on. Both directions detect the type and parse through the
 * same helper. A read opens a plain stream and moves the results out of the parsed file. A write
 * runs inside the retry loop of saveUntilCommittedWith, so its steps may run more than once, each
 * time on a new session, and the caller's change must stay intact between tries.
 */
#include "operations/metadata.hpp"

#include <memory>
#include <utility>

#include "engine/engine.hpp"
#include "engine/file_type.hpp"
#include "engine/io/byte_blocks.hpp"
#include "engine/io/save_lock.hpp"
#include "operations/audio_source.hpp"

namespace tagsmith {
namespace {

MetadataFailure unknownFormat() {
  return MetadataFailure{MetadataFailureKind::UnknownFormat, 0,
                         EngineError::unknownFormat().text()};
}

MetadataResult<std::unique_ptr<Stream>> openForReading(const AudioSource& source) {
  if (const auto* path = std::get_if<PathSource>(&source)) {
    auto file = openFileForReading(path->path);
    if (!file) return fail(metadataFailureOf(file.error()));
    return std::unique_ptr<Stream>(std::move(file).value());
  }
  return std::unique_ptr<Stream>(std::make_unique<SpanStream>(std::get<BytesSource>(source).bytes));
}

// Detection can end in two ways without a type: an error, translated by metadataFailureOf, or a
// run that recognised nothing, which becomes UnknownFormat.
MetadataResult<TaggedAudioFile> parse(Stream& stream) {
  auto type = detectFileType(stream);
  if (!type) return fail(metadataFailureOf(type.error()));
  if (!type->has_value()) return fail(unknownFormat());
  auto file = readTaggedFile(stream, **type);
  if (!file) return fail(metadataFailureOf(file.error()));
  return std::move(file).value();
}

// A path is opened for writing straight away, so a file that refuses writes fails here, before it
// is parsed.
MetadataResult<SaveSession> openSession(const AudioSource& source) {
  auto session = std::holds_alternative<PathSource>(source)
                     ? SaveSession::openPath(std::get<PathSource>(source).path, true)
                     : SaveSession::openBytes(std::get<BytesSource>(source).bytes);
  if (!session) return fail(metadataFailureOf(session.error()));
  return std::move(session).value();
}

MetadataResult<void> saveChange(SaveSession& session, const MetadataChange& change) {
  TRY_ASSIGN(TaggedAudioFile file, parse(session.parse()));
  if (primaryTag(file) == nullptr) insertTag(file, GenericTag(primaryTagFormat(file.type)));
  GenericTag* tag = primaryTag(file);
  // Every type carries its primary format, so the tag just inserted is there.
  if (tag == nullptr) return fail(unknownFormat());
  if (auto applied = applyProperties(*tag, change.fields); !applied) {
    return fail(MetadataFailure{MetadataFailureKind::BadChange, 0, applied.error().text()});
  }
  // An empty list given here removes every picture, while no list leaves them as they are. The
  // list is copied, not moved, because a retried save applies it again.
  if (change.pictures) tag->pictures() = *change.pictures;
  auto saved = saveTags(file, session.target(), WriteSettings{});
  // The file parsed, so a tag that cannot be encoded is one the change made: an APEv2 key of
  // one character, say.
  if (!saved && saved.error().kind() == ErrorKind::FileEncoding) {
    return fail(MetadataFailure{MetadataFailureKind::BadChange, 0, saved.error().text()});
  }
  if (!saved) return fail(metadataFailureOf(saved.error()));
  return {};
}

}  // namespace

MetadataFailure metadataFailureOf(const EngineError& error) {
  // Must come before the switch, which looks at the kind alone and would report a changed file as
  // something else.
  if (isFileChanged(error)) return MetadataFailure{MetadataFailureKind::FileChanged, 0, error.text()};
  switch (error.kind()) {
    case ErrorKind::UnknownFormat:
      return MetadataFailure{MetadataFailureKind::UnknownFormat, 0, error.text()};
    // An I/O failure without a system error is a file that ends before its structure says.
    case ErrorKind::Io:
      if (error.osError() != 0) {
        return MetadataFailure{MetadataFailureKind::System, error.osError(), error.text()};
      }
      return MetadataFailure{MetadataFailureKind::Damaged, 0, error.text()};
    default:
      return MetadataFailure{MetadataFailureKind::Damaged, 0, error.text()};
  }
}

MetadataResult<FileMetadata> readMetadata(const AudioSource& source, MetadataReadOptions options) {
  TRY_ASSIGN(std::unique_ptr<Stream> stream, openForReading(source));
  TRY_ASSIGN(TaggedAudioFile file, parse(*stream));
  FileMetadata metadata;
  metadata.type = file.type;
  metadata.audio = file.properties;
  const GenericTag* primary = primaryTag(file);
  metadata.tags.reserve(file.tags.size());
  if (primary != nullptr) {
    metadata.tags.push_back(TagProperties{primary->format(), true, propertiesOf(*primary)});
  }
  for (GenericTag& tag : file.tags) {
    // Compared by address, because another tag could have the same format. The primary tag's entry
    // was added above, so here it only gives up its pictures.
    if (&tag == primary) {
      metadata.pictures = std::move(tag.pictures());
      // A moved-from vector has no guaranteed content, so it is emptied before recycleBlocks goes
      // over the file.
      tag.pictures().clear();
      continue;
    }
    metadata.tags.push_back(TagProperties{tag.format(), false, propertiesOf(tag)});
  }
  if (!options.pictureData) {
    for (Picture& picture : metadata.pictures) {
      // A buffer that keep declines is swapped with an empty vector, which gives its memory back;
      // clear() would hold on to the capacity.
      if (!byte_blocks::keep(picture.data)) std::vector<uint8_t>().swap(picture.data);
    }
  }
  recycleBlocks(file);
  return metadata;
}

// With kSaveAttempts at 3, a change found at the first or second commit starts over, and one found
// at the third is returned as FileChanged.
MetadataResult<MaybeBytes> writeMetadata(const AudioSource& source, const MetadataChange& change) {
  return saveUntilCommittedWith<MetadataFailure>(
      [&] { return openSession(source); },
      [&](SaveSession& session) { return saveChange(session, change); }, metadataFailureOf);
}

}  // namespace tagsmith
