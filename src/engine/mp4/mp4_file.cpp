#include "engine/mp4/mp4_file.hpp"

#include <algorithm>
#include <array>
#include <optional>

#include "engine/base/byte_reader.hpp"
#include "engine/base/endian.hpp"
#include "engine/io/save.hpp"
#include "engine/mp4/atom.hpp"
#include "engine/mp4/chunk_offsets.hpp"
#include "engine/mp4/ilst.hpp"
#include "engine/mp4/messages.hpp"
#include "engine/mp4/properties.hpp"

namespace tagsmith::mp4 {
namespace {

constexpr uint64_t kMaxFreePayload = kMaxShortSize - kHeaderSize;

// The top-level atoms and the moov atom's bytes, relocated so that its header is at offset 0.
struct FileLayout {
  std::vector<Atom> top;
  Atom moov;  // where it lies in the stream
  std::vector<uint8_t> moovBytes;
  uint64_t mediaBytes = 0;
};

// Where the tag lies inside the moov bytes; each level is absent when the file has none.
struct TagPath {
  Atom moov;
  Children moovChildren;
  std::optional<Atom> udta;
  Children udtaChildren;
  std::optional<Atom> meta;
  Children metaChildren;
  std::optional<size_t> ilst;  // index in metaChildren
};

bool isFree(const Atom& atom) {
  return atom.is("free") || atom.is("skip");
}

bool printableBrand(std::span<const uint8_t> brand) {
  return std::all_of(brand.begin(), brand.end(),
                     [](uint8_t byte) { return byte >= 0x20 && byte <= 0x7E; });
}

EngineResult<void> checkFileType(Stream& stream, const Atom& ftyp) {
  // A major brand and a minor version at least.
  if (ftyp.contentSize() < 8) {
    return fail(EngineError::fileDecoding(AudioFileType::Mp4, message::kShortFtyp));
  }
  TRY_ASSIGN(std::vector<uint8_t> brand, stream.readVectorAt(ftyp.contentOffset(), 4));
  if (!printableBrand(brand)) {
    return fail(EngineError::fileDecoding(AudioFileType::Mp4, message::kBadMajorBrand));
  }
  return {};
}

EngineResult<FileLayout> locateMoov(Stream& stream, bool saving) {
  FileLayout layout;
  TRY_ASSIGN(layout.top, walkTopLevel(stream));
  if (!layout.top.empty() && layout.top.front().is("ftyp")) {
    TRY(checkFileType(stream, layout.top.front()));
  }
  auto moov = std::find_if(layout.top.begin(), layout.top.end(),
                           [](const Atom& atom) { return atom.is("moov"); });
  if (moov == layout.top.end()) {
    return fail(EngineError::fileDecoding(AudioFileType::Mp4,
                                          saving ? message::kNoMoovInTarget : message::kNoMoov));
  }
  bool hasMedia = false;
  for (const Atom& atom : layout.top) {
    if (!atom.is("mdat")) continue;
    hasMedia = true;
    layout.mediaBytes += atom.contentSize();
  }
  if (!hasMedia) return fail(EngineError::fileDecoding(AudioFileType::Mp4, message::kNoMdat));
  layout.moov = *moov;
  TRY_ASSIGN(layout.moovBytes, stream.readVectorAt(moov->offset, moov->size));
  return layout;
}

// An atom read out of the stream into its own bytes.
Atom relocated(Atom atom) {
  atom.offset = 0;
  return atom;
}

// QuickTime writes "meta" as a plain container; ISO files give it a version and flags first. The
// first child's size is never 0, so four zero bytes are the full-box header.
uint64_t metaChildrenStart(std::span<const uint8_t> bytes, const Atom& meta) {
  if (meta.contentSize() >= 4 &&
      loadBe32(std::span<const uint8_t, 4>(bytes.data() + meta.contentOffset(), 4)) == 0) {
    return meta.contentOffset() + 4;
  }
  return meta.contentOffset();
}

EngineResult<TagPath> locateTag(std::span<const uint8_t> moov, const Atom& moovAtom) {
  TagPath path;
  path.moov = moovAtom;
  TRY_ASSIGN(path.moovChildren, childrenOf(moov, path.moov));
  if (const Atom* udta = path.moovChildren.find("udta")) {
    path.udta = *udta;
    TRY_ASSIGN(path.udtaChildren, childrenOf(moov, *udta));
    if (const Atom* meta = path.udtaChildren.find("meta")) {
      path.meta = *meta;
      TRY_ASSIGN(path.metaChildren,
                 walkChildren(moov, metaChildrenStart(moov, *meta), meta->end(), Names::Checked));
      const auto& atoms = path.metaChildren.atoms;
      auto ilst = std::find_if(atoms.begin(), atoms.end(),
                               [](const Atom& atom) { return atom.is("ilst"); });
      if (ilst != atoms.end()) path.ilst = size_t(ilst - atoms.begin());
    }
  }
  return path;
}

EngineResult<TaggedAudioFile> readMp4File(Stream& stream, AudioFileType type) {
  TaggedAudioFile file{type, {}, {}};
  TRY_ASSIGN(FileLayout layout, locateMoov(stream, false));
  TRY_ASSIGN(TagPath path, locateTag(layout.moovBytes, relocated(layout.moov)));
  TRY_ASSIGN(file.properties, readProperties(stream, layout.top, layout.moovBytes,
                                             path.moovChildren, layout.mediaBytes));
  if (path.ilst) {
    const Atom& ilst = path.metaChildren.atoms[*path.ilst];
    auto content = std::span<const uint8_t>(layout.moovBytes)
                       .subspan(size_t(ilst.contentOffset()), size_t(ilst.contentSize()));
    TRY_ASSIGN(GenericTag tag, decodeItems(content));
    file.tags.push_back(std::move(tag));
  }
  return file;
}

// The handler iTunes gives its item lists: "mdir", made by "appl", with an empty name.
std::vector<uint8_t> metadataHandler() {
  // Version and flags, pre-defined, the handler type, its maker, two reserved words, an empty name.
  constexpr std::array<uint8_t, 25> kContent = {
      0, 0, 0, 0, 0, 0, 0, 0, 'm', 'd', 'i', 'r', 'a', 'p', 'p', 'l', 0, 0, 0, 0, 0, 0, 0, 0, 0};
  const std::vector<uint8_t> content(kContent.begin(), kContent.end());
  std::vector<uint8_t> atom;
  (void)appendAtom(atom, "hdlr", content);
  return atom;
}

// The byte range of the moov bytes that the save replaces, the atoms whose sizes change with it,
// and what surrounds the new ilst where the file has no place for it yet.
struct Splice {
  uint64_t begin = 0;
  uint64_t end = 0;
  std::vector<Atom> parents;
  bool wrapInMeta = false;
  bool wrapInUdta = false;
  bool addHandler = false;
};

Splice planSplice(const TagPath& path) {
  Splice splice;
  splice.parents.push_back(path.moov);
  if (!path.udta) {
    splice.begin = splice.end = path.moovChildren.childrenEnd;
    splice.wrapInUdta = splice.wrapInMeta = splice.addHandler = true;
    return splice;
  }
  splice.parents.push_back(*path.udta);
  if (!path.meta) {
    splice.begin = splice.end = path.udtaChildren.childrenEnd;
    splice.wrapInMeta = splice.addHandler = true;
    return splice;
  }
  splice.parents.push_back(*path.meta);
  const auto& atoms = path.metaChildren.atoms;
  if (!path.ilst) {
    splice.begin = splice.end = path.metaChildren.childrenEnd;
    splice.addHandler = path.metaChildren.find("hdlr") == nullptr;
    return splice;
  }
  // The free atoms on either side of the item list are its room.
  size_t first = *path.ilst;
  size_t last = *path.ilst;
  while (first > 0 && isFree(atoms[first - 1])) --first;
  while (last + 1 < atoms.size() && isFree(atoms[last + 1])) ++last;
  splice.begin = atoms[first].offset;
  splice.end = atoms[last].end();
  return splice;
}

// The length of what the splice inserts, padding aside, known before it is built (atoms the
// splice creates always have 8-byte headers: closeAtom refuses larger sizes).
uint64_t bareInsertedSize(const Splice& splice, uint64_t ilstSize) {
  uint64_t size = ilstSize + (splice.addHandler ? metadataHandler().size() : 0);
  if (splice.wrapInMeta) size += kHeaderSize + 4;  // the header, version and flags
  if (splice.wrapInUdta) size += kHeaderSize;
  return size;
}

// The moov bytes with the splice's range replaced by the new ilst, the handler and the padding
// it needs, inside the meta and udta atoms the file has no place for yet.
EngineResult<std::vector<uint8_t>> splicedMoov(std::span<const uint8_t> moov, const Splice& splice,
                                               std::span<const uint8_t> ilst,
                                               std::optional<uint64_t> padding) {
  std::vector<uint8_t> out;
  out.reserve(size_t(moov.size() - (splice.end - splice.begin) +
                     bareInsertedSize(splice, ilst.size()) +
                     (padding ? kHeaderSize + *padding : 0)));
  out.insert(out.end(), moov.begin(), moov.begin() + std::ptrdiff_t(splice.begin));
  const size_t udta = splice.wrapInUdta ? openAtom(out, "udta") : 0;
  const size_t meta = splice.wrapInMeta ? openAtom(out, "meta") : 0;
  if (splice.wrapInMeta) appendBe32(out, 0);  // version and flags
  if (splice.addHandler) {
    const std::vector<uint8_t> handler = metadataHandler();
    out.insert(out.end(), handler.begin(), handler.end());
  }
  out.insert(out.end(), ilst.begin(), ilst.end());
  if (padding) appendFreeAtom(out, *padding);
  if (splice.wrapInMeta) TRY(closeAtom(out, meta));
  if (splice.wrapInUdta) TRY(closeAtom(out, udta));
  const uint64_t inserted = out.size() - splice.begin;
  out.insert(out.end(), moov.begin() + std::ptrdiff_t(splice.end), moov.end());
  for (const Atom& parent : splice.parents) {
    uint64_t size = parent.size - (splice.end - splice.begin) + inserted;
    TRY(storeSize(out, parent, size));
  }
  return out;
}

struct FragmentPatch {
  uint64_t offset;
  std::vector<uint8_t> bytes;
};

EngineResult<void> saveMp4Tag(Stream& stream, AudioFileType, const GenericTag& tag,
                              const WriteSettings& settings) {
  if (tag.format() != TagFormat::Mp4Ilst) return fail(EngineError::unsupportedTag());
  TRY_ASSIGN(FileLayout layout, locateMoov(stream, true));
  TRY_ASSIGN(TagPath path, locateTag(layout.moovBytes, relocated(layout.moov)));
  // Nothing to write and nothing to empty.
  if (tag.empty() && !path.ilst) return {};
  TRY_ASSIGN(std::vector<uint8_t> ilst, encodeItems(tag));
  if (path.ilst) {
    // An item list that comes back as it was leaves the file alone, room and all.
    const Atom& old = path.metaChildren.atoms[*path.ilst];
    auto oldBytes =
        std::span<const uint8_t>(layout.moovBytes).subspan(size_t(old.offset), size_t(old.size));
    if (std::equal(oldBytes.begin(), oldBytes.end(), ilst.begin(), ilst.end())) return {};
  }

  // The region rewritten: moov and the free atoms right after it.
  uint64_t regionStart = layout.moov.offset;
  uint64_t regionEnd = layout.moov.end();
  for (const Atom& atom : layout.top) {
    if (atom.offset == regionEnd && isFree(atom)) regionEnd = atom.end();
  }
  uint64_t oldRoom = regionEnd - regionStart;

  Splice splice = planSplice(path);
  uint64_t needed =
      layout.moovBytes.size() - (splice.end - splice.begin) + bareInsertedSize(splice, ilst.size());
  std::optional<uint64_t> padding = choosePadding({.oldRoom = oldRoom,
                                                   .needed = needed,
                                                   .paddingOverhead = kHeaderSize,
                                                   .maxPadding = kMaxFreePayload,
                                                   .preferredPadding = settings.preferredPadding});
  TRY_ASSIGN(std::vector<uint8_t> moov, splicedMoov(layout.moovBytes, splice, ilst, padding));

  // Media after the region moves with it; every offset that points there moves as well.
  int64_t delta = int64_t(moov.size()) - int64_t(oldRoom);
  std::vector<FragmentPatch> patches;
  if (delta != 0) {
    Atom newMoov = relocated(layout.moov);
    newMoov.size = moov.size();
    TRY(shiftChunkOffsets(moov, newMoov, regionEnd, delta));
    for (const Atom& atom : layout.top) {
      if (!(atom.is("moof") || atom.is("mfra")) || atom.offset < regionEnd) continue;
      TRY_ASSIGN(std::vector<uint8_t> moof, stream.readVectorAt(atom.offset, atom.size));
      TRY_ASSIGN(bool changed, shiftFragmentOffsets(moof, relocated(atom), regionEnd, delta));
      if (changed) patches.push_back({atom.offset + uint64_t(delta), std::move(moof)});
    }
  }

  TRY(replaceRangeWith(stream, regionStart, oldRoom, std::move(moov)));
  for (const FragmentPatch& patch : patches) {
    TRY(stream.seek(patch.offset));
    TRY(stream.write(patch.bytes));
  }
  return {};
}

}  // namespace

const ContainerCodec kMp4FileCodec = {readMp4File, saveMp4Tag};

}  // namespace tagsmith::mp4
