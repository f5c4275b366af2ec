#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/engine.hpp"
#include "engine/file_type.hpp"
#include "engine/mp4/atom.hpp"
#include "engine/mp4/ilst.hpp"
#include "fuzz_check.hpp"
#include "overlay_save.hpp"

using namespace tagsmith;

namespace {

// Order counts: the same items in another sequence compare as different.
bool sameItems(const GenericTag& a, const GenericTag& b) {
  if (a.items().size() != b.items().size() || a.pictures() != b.pictures()) return false;
  for (size_t i = 0; i < a.items().size(); ++i) {
    const TagItem& x = a.items()[i];
    const TagItem& y = b.items()[i];
    if (!(x.key == y.key) || x.kind != y.kind || x.text != y.text || x.binary != y.binary) {
      return false;
    }
  }
  return true;
}

// The bytes of every mdat atom, in file order.
std::vector<uint8_t> mediaOf(const std::vector<uint8_t>& bytes) {
  MemoryStream stream(bytes);
  auto atoms = mp4::walkTopLevel(stream);
  fuzz::check(atoms.ok(), "a file that read has a top level that walks");
  std::vector<uint8_t> media;
  for (const mp4::Atom& atom : *atoms) {
    if (!atom.is("mdat")) continue;
    // Only contents are gathered, so an mdat that a save moves, say from offset 1000 to 1400,
    // still compares equal.
    media.insert(media.end(), bytes.begin() + std::ptrdiff_t(atom.contentOffset()),
                 bytes.begin() + std::ptrdiff_t(atom.end()));
  }
  return media;
}

// The bytes after the last top-level atom, which reads ignore and saves keep.
std::vector<uint8_t> trailingOf(const std::vector<uint8_t>& bytes) {
  MemoryStream stream(bytes);
  auto atoms = mp4::walkTopLevel(stream);
  fuzz::check(atoms.ok(), "a file that read has a top level that walks");
  uint64_t end = atoms->empty() ? 0 : atoms->back().end();
  return std::vector<uint8_t>(bytes.begin() + std::ptrdiff_t(end), bytes.end());
}

// The item list alone: what decodes encodes, and decodes again to the same items and pictures.
void itemListRoundTrip(std::span<const uint8_t> input) {
  auto tag = mp4::decodeItems(input);
  if (!tag) return;
  auto encoded = mp4::encodeItems(*tag);
  fuzz::check(encoded.ok(), "decoded items encode", encoded.ok() ? "" : encoded.error().text());
  // The encoder's output starts with an atom header, while decodeItems takes what follows it.
  auto again = mp4::decodeItems(std::span<const uint8_t>(*encoded).subspan(mp4::kHeaderSize));
  fuzz::check(again.ok(), "encoded items decode", again.ok() ? "" : again.error().text());
  fuzz::check(sameItems(*tag, *again), "items survive a round trip");
}

// A whole file: an edit with a picture saves into a file that reads back with it and keeps the
// media bytes.
void fileRoundTrip(const std::vector<uint8_t>& bytes) {
  MemoryStream stream(bytes);
  auto type = detectFileType(stream);
  if (!type || *type != AudioFileType::Mp4) return;
  auto file = readTaggedFile(stream, *type);
  if (!file) return;
  if (primaryTag(*file) == nullptr) insertTag(*file, GenericTag(TagFormat::Mp4Ilst));
  GenericTag* tag = primaryTag(*file);
  tag->setItemText(ItemId::Title, "Fuzzed title");
  tag->setItemText(ItemId::TrackNumber, "7");
  // covr has no picture types: its pictures read back as front covers.
  tag->pictures().push_back(
      Picture{kFrontCoverCode, MimeType::known(MimeKind::Png), std::nullopt, {1, 2, 3}});

  auto savedBytes = fuzz::saveOver(bytes, *file);
  if (!savedBytes) return;
  MemoryStream target(*savedBytes);
  auto back = readTaggedFile(target, AudioFileType::Mp4);
  fuzz::check(back.ok(), "a saved file reads back", back.ok() ? "" : back.error().text());
  const GenericTag* saved = primaryTag(*back);
  fuzz::check(saved != nullptr && saved->find(ItemId::Title) != nullptr &&
                  saved->find(ItemId::Title)->text == "Fuzzed title",
              "the edit reads back");
  fuzz::check(saved->pictures() == tag->pictures(), "the pictures read back");
  fuzz::check(mediaOf(*savedBytes) == mediaOf(bytes), "the media bytes are kept");
  fuzz::check(trailingOf(*savedBytes) == trailingOf(bytes), "the trailing bytes are kept");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  itemListRoundTrip(std::span<const uint8_t>(data, size));
  fileRoundTrip(std::vector<uint8_t>(data, data + size));
  return 0;
}
