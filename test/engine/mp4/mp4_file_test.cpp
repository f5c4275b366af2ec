/*
 * Reads and saves whole MP4 files, both built and real, and inspects the saved bytes as an atom
 * tree. Most tests pass a file through a save helper, then look up atoms by path and read the
 * result back. The recurring concern is that tables hold absolute file offsets: when moov grows in
 * front of the media, chunk offsets, fragment bases and the fragment index have to move by the
 * same amount. Built media chunks carry a byte value derived from their index, so a wrong offset
 * shows up as wrong content.
 */
#include "engine/mp4/mp4_file.hpp"

#include <gtest/gtest.h>

#include "engine/base/byte_reader.hpp"
#include "engine/base/endian.hpp"
#include "engine/mp4/atom.hpp"
#include "engine/mp4/mp4_builder.hpp"
#include "engine/support/mpeg_bytes.hpp"
#include "engine/support/save_target.hpp"
#include "engine/support/tagged_bytes.hpp"

namespace tagsmith {
namespace {

using namespace tagsmith::testing;
namespace mb = tagsmith::testing::mp4;

GenericTag titled(std::string title) {
  GenericTag tag(TagFormat::Mp4Ilst);
  tag.setItemText(ItemId::Title, std::move(title));
  return tag;
}

// TRY hands a failed save to the caller as the result, so tests can check the error text. On
// success the result is the complete file after the save.
EngineResult<Bytes> saved(const Bytes& bytes, const GenericTag& tag) {
  testing::SaveTarget stream(bytes);
  TRY(saveTag(tag, stream.stream(), WriteSettings{}));
  return stream.bytes();
}

// The walk stops where the bytes no longer form an atom, so the last atom's end also marks where
// trailing data begins.
std::vector<tagsmith::mp4::Atom> topLevel(const Bytes& bytes) {
  MemoryStream stream(bytes);
  auto atoms = tagsmith::mp4::walkTopLevel(stream);
  EXPECT_TRUE(atoms) << atoms.error().text();
  return atoms ? *atoms : std::vector<tagsmith::mp4::Atom>();
}

// Returns the first match, or null. The pointer refers into the given vector, which has to outlive
// it and stay unchanged.
const tagsmith::mp4::Atom* findAtom(const std::vector<tagsmith::mp4::Atom>& atoms,
                                    std::string_view name) {
  for (const auto& atom : atoms) {
    if (atom.is(name)) return &atom;
  }
  return nullptr;
}

// The children of an atom, which must fill it exactly.
std::vector<tagsmith::mp4::Atom> childrenOf(const Bytes& bytes, const tagsmith::mp4::Atom& parent,
                                            uint64_t skip = 0) {
  // The skip moves the start past bytes that belong to the parent and are not an atom, such as the
  // 4-byte version header of meta.
  auto children = tagsmith::mp4::walkChildren(bytes, parent.contentOffset() + skip, parent.end(),
                                              tagsmith::mp4::Names::Unchecked);
  EXPECT_TRUE(children) << children.error().text();
  // EXPECT does not leave the function, so a failed walk has to return here before its result is
  // used below.
  if (!children) return {};
  // Children fill their parent, but for a closing run of fewer than 8 zero bytes.
  EXPECT_LT(parent.end() - children->childrenEnd, 8u);
  // A udta that closes with four zero bytes passes. A non-zero remainder means that a size in the
  // tree is wrong.
  EXPECT_TRUE(std::all_of(bytes.begin() + children->childrenEnd, bytes.begin() + parent.end(),
                          [](uint8_t byte) { return byte == 0; }));
  return children->atoms;
}

// The atom at a path of names below the top level ("moov", "udta", "meta"...); meta skips its
// version header.
std::optional<tagsmith::mp4::Atom> atPath(const Bytes& bytes,
                                          std::initializer_list<std::string_view> path) {
  std::vector<tagsmith::mp4::Atom> level = topLevel(bytes);
  std::optional<tagsmith::mp4::Atom> found;
  for (std::string_view name : path) {
    // The first name is looked up at the top level, because nothing has been found yet. The skip
    // assumes a meta with a version header, so a path through a QuickTime meta, which has none,
    // has to end at meta.
    if (found) level = childrenOf(bytes, *found, found->is("meta") ? 4 : 0);
    const tagsmith::mp4::Atom* next = findAtom(level, name);
    if (next == nullptr) return std::nullopt;
    // Copies the atom, since the pointer refers into the list that the next round replaces.
    found = *next;
  }
  return found;
}

// Returns the first track's offsets from whichever table is present, widened to 64 bits, or an
// empty list when there is neither.
std::vector<uint64_t> chunkOffsets(const Bytes& bytes) {
  for (std::string_view table : {"stco", "co64"}) {
    auto atom = atPath(bytes, {"moov", "trak", "mdia", "minf", "stbl", table});
    if (!atom) continue;
    // Skips the version and flags, so that the reader starts at the entry count.
    ByteReader reader(std::span<const uint8_t>(bytes).subspan(atom->contentOffset() + 4));
    uint32_t count = reader.u32be();
    std::vector<uint64_t> out;
    for (uint32_t i = 0; i < count; ++i)
      out.push_back(table == "co64" ? reader.u64be() : reader.u32be());
    return out;
  }
  return {};
}

// Every chunk offset still points at its chunk's bytes (0xA0 + index, 100 of them).
void expectChunksFound(const Bytes& bytes) {
  auto offsets = chunkOffsets(bytes);
  // Without this check a lost table would pass, as the loop would have nothing to compare. ASSERT
  // leaves only this helper, and the calling test goes on.
  ASSERT_FALSE(offsets.empty());
  for (size_t i = 0; i < offsets.size(); ++i) {
    // Has to come before the comparison, which would otherwise build a range past the end of the
    // file.
    ASSERT_LE(offsets[i] + 100, bytes.size());
    EXPECT_EQ(Bytes(bytes.begin() + offsets[i], bytes.begin() + offsets[i] + 100),
              Bytes(100, uint8_t(0xA0 + i)))
        << "chunk " << i;
  }
}

TEST(Mp4File, ReadsTheRealFilesTaggersWrote) {
  struct Case {
    const char* name;
    const char* title;
    const char* track;
    size_t pictures;
    uint32_t sampleRate;
  };
  const Case cases[] = {
      {"m4a-faststart-ffmpeg.m4a", "Lavf M4A Title", "3", 0, 22050},
      {"m4a-atomicparsley-cover.m4a", "AP Title", "3", 1, 22050},
      {"m4a-moov-last-mutagen.m4a", "Mutagen \u00fcn\u00efc\u00f8d\u00e9 \u2603", "5", 2, 22050},
      {"alac-kid3.m4a", "Kid3 Title", "4", 0, 8000},
  };
  for (const Case& c : cases) {
    auto file = readBytes(fixture(c.name));
    ASSERT_TRUE(file) << c.name << ": " << file.error().text();
    EXPECT_EQ(file->type, AudioFileType::Mp4);
    EXPECT_EQ(file->properties.sampleRate, c.sampleRate) << c.name;
    // The tolerance of 60 ms lets the files differ a little from a length of exactly one second.
    EXPECT_NEAR(file->properties.durationSeconds * 1000, 1000, 60) << c.name;
    const GenericTag* tag = primaryTag(*file);
    ASSERT_NE(tag, nullptr) << c.name;
    EXPECT_EQ(tag->find(ItemId::Title)->text, c.title);
    EXPECT_EQ(tag->find(ItemId::TrackNumber)->text, c.track);
    ASSERT_EQ(tag->pictures().size(), c.pictures) << c.name;
    for (const Picture& picture : tag->pictures()) {
      EXPECT_EQ(picture.picType, kFrontCoverCode);
      EXPECT_FALSE(picture.description);
    }
  }

  auto mutagen = readBytes(fixture("m4a-moov-last-mutagen.m4a"));
  ASSERT_TRUE(mutagen);
  const GenericTag& tag = *primaryTag(*mutagen);
  std::vector<std::string> artists;
  // The artists are separate items under one key, so they are collected by walking the list, which
  // also checks their order.
  for (const TagItem& item : tag.items()) {
    if (item.key.is(ItemId::Artists)) artists.push_back(item.text);
  }
  EXPECT_EQ(artists, (std::vector<std::string>{"First Artist", "Second Artist"}));
  EXPECT_EQ(tag.find(ItemId::DiscTotal)->text, "2");
  EXPECT_EQ(tag.pictures()[0].mime, MimeType::known(MimeKind::Png));
  EXPECT_EQ(tag.pictures()[1].mime, MimeType::known(MimeKind::Jpeg));

  // AtomicParsley stores the genre as a number; "Rock" is 18.
  auto ap = readBytes(fixture("m4a-atomicparsley-cover.m4a"));
  ASSERT_TRUE(ap);
  EXPECT_EQ(primaryTag(*ap)->find(ItemId::Genre)->text, "Rock");

  auto untagged = readBytes(fixture("m4a-moov-last-no-tags.m4a"));
  ASSERT_TRUE(untagged);
  // An untagged file still offers a tag, only an empty one. Callers can edit it without creating
  // one first.
  ASSERT_NE(primaryTag(*untagged), nullptr);
  EXPECT_TRUE(primaryTag(*untagged)->empty());
}

// Saves the tags exactly as read, including the file that has none. No padding may be added and no
// atom rewritten when nothing has changed.
TEST(Mp4File, AnUnchangedSaveGivesBackEveryByte) {
  for (const char* name :
       {"m4a-faststart-ffmpeg.m4a", "m4a-atomicparsley-cover.m4a", "m4a-moov-last-mutagen.m4a",
        "alac-kid3.m4a", "m4a-moov-last-no-tags.m4a"}) {
    Bytes original = fixture(name);
    auto file = readBytes(original);
    ASSERT_TRUE(file) << name;
    testing::SaveTarget stream(original);
    ASSERT_TRUE(saveTags(*file, stream.stream(), WriteSettings{})) << name;
    EXPECT_EQ(stream.bytes(), original) << name;
  }
}

// The built moov holds only a track, so the save has to create udta, meta, hdlr and ilst and
// enlarge moov to match. Walking the result checks the sizes, since children have to fill their
// parent.
TEST(Mp4File, AFileWithoutUserDataGetsTheWholePathWithConsistentSizes) {
  Bytes original = mb::file({.moovFirst = true});
  auto out = saved(original, titled("New"));
  ASSERT_TRUE(out) << out.error().text();
  auto ilst = atPath(*out, {"moov", "udta", "meta", "ilst"});
  ASSERT_TRUE(ilst);
  auto hdlr = atPath(*out, {"moov", "udta", "meta", "hdlr"});
  ASSERT_TRUE(hdlr);
  // The 8 bytes skipped are the version and flags, followed by a zero field. The handler type and
  // its manufacturer come next.
  EXPECT_EQ(
      Bytes(out->begin() + hdlr->contentOffset() + 8, out->begin() + hdlr->contentOffset() + 16),
      str("mdirappl"));
  // The preferred padding follows the item list inside meta.
  auto meta = childrenOf(*out, *atPath(*out, {"moov", "udta", "meta"}), 4);
  // The three children are hdlr, ilst and free. The size of the last includes its 8-byte header,
  // so it gives 1024 bytes of room.
  ASSERT_EQ(meta.size(), 3u);
  EXPECT_TRUE(meta[2].is("free"));
  EXPECT_EQ(meta[2].size, 8u + 1024);
  expectChunksFound(*out);
  auto back = readBytes(*out);
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(primaryTag(*back)->find(ItemId::Title)->text, "New");
}

TEST(Mp4File, ChunkOffsetsMoveWithTheMediaOnlyWhenMoovComesFirst) {
  struct Case {
    const char* name;
    mb::FileShape shape;
  };
  const Case cases[] = {
      {"stco, moov first", {.moovFirst = true}},
      {"co64, moov first", {.moovFirst = true, .wideOffsets = true}},
      {"64-bit mdat, moov first", {.moovFirst = true, .wideMdat = true}},
      {"stco, moov last", {.moovFirst = false}},
      {"co64, moov last, 64-bit mdat", {.moovFirst = false, .wideOffsets = true, .wideMdat = true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes original = mb::file(c.shape);
    expectChunksFound(original);
    // At 3000 characters the title is far larger than the preferred padding of 1024 bytes, and the
    // built files have no free atom, so moov has to grow.
    GenericTag tag = titled(std::string(3000, 'x'));
    auto grown = saved(original, tag);
    ASSERT_TRUE(grown) << grown.error().text();
    ASSERT_GT(grown->size(), original.size() + 3000);
    expectChunksFound(*grown);
    // With moov last the media stays put: ftyp takes 24 bytes, so the chunks begin at 32, 132 and
    // 232, or at 40, 140 and 240 behind a 16-byte mdat header. Changed values here would mean a
    // shift applied without cause.
    if (!c.shape.moovFirst) {
      EXPECT_EQ(chunkOffsets(*grown), chunkOffsets(original));
    }

    // Clears the grown file rather than the original, so the offsets are checked after a second
    // save on top of already adjusted ones.
    auto shrunk = saved(*grown, GenericTag(TagFormat::Mp4Ilst));
    ASSERT_TRUE(shrunk) << shrunk.error().text();
    expectChunksFound(*shrunk);
    auto back = readBytes(*shrunk);
    ASSERT_TRUE(back) << back.error().text();
    EXPECT_TRUE(primaryTag(*back)->empty());
  }
}

TEST(Mp4File, BytesAfterTheLastAtomAreIgnoredByReadsAndKeptAtTheEndBySaves) {
  struct Trailing {
    const char* name;
    Bytes bytes;
  };
  // None of these forms an atom. Seven bytes are too few for a header, a size of 64 announces more
  // than the 28 bytes that are there, and the zeros must not pass for an atom that runs to the end
  // of the file.
  const Trailing trailers[] = {
      {"an ID3v1 tag", id3v1Trailer("Trailing title")},
      {"an APE tag", apeTag("Trailing title")},
      {"an APE tag and an ID3v1 tag", cat({apeTag("Ape"), id3v1Trailer("V1")})},
      {"7 bytes of junk", str("junk!!!")},
      {"128 zero bytes", Bytes(128, 0)},
      {"an atom header running past the end", cat({mb::be32(64), str("free"), Bytes(20, 0)})},
  };
  for (bool moovFirst : {true, false}) {
    for (const Trailing& t : trailers) {
      SCOPED_TRACE(std::string(t.name) + (moovFirst ? ", moov first" : ", moov last"));
      Bytes atoms =
          mb::file({.moovFirst = moovFirst, .moovExtra = mb::userData(mb::text("\xA9nam", "Old"))});
      Bytes original = cat({atoms, t.bytes});
      // Checks that the saved file ends with the same trailing bytes and that the last atom stops
      // exactly where they begin. A failed ASSERT leaves only the lambda.
      auto endsWithTrailing = [&](const Bytes& out) {
        ASSERT_GE(out.size(), t.bytes.size());
        EXPECT_EQ(Bytes(out.end() - std::ptrdiff_t(t.bytes.size()), out.end()), t.bytes);
        auto top = topLevel(out);
        ASSERT_FALSE(top.empty());
        EXPECT_EQ(top.back().end(), out.size() - t.bytes.size());
        expectChunksFound(out);
      };

      auto file = readBytes(original);
      ASSERT_TRUE(file) << file.error().text();
      // The title comes from the ilst atom, even when a trailing APE or ID3v1 tag offers another
      // one.
      EXPECT_EQ(primaryTag(*file)->find(ItemId::Title)->text, "Old");
      EXPECT_EQ(file->properties.sampleRate, 22050u);
      testing::SaveTarget unchanged(original);
      ASSERT_TRUE(saveTags(*file, unchanged.stream(), WriteSettings{}));
      EXPECT_EQ(unchanged.bytes(), original);

      // Far past the padding, so moov grows and, when it comes first, the media moves.
      auto grown = saved(original, titled(std::string(3000, 'x')));
      ASSERT_TRUE(grown) << grown.error().text();
      ASSERT_GT(grown->size(), original.size() + 3000);
      endsWithTrailing(*grown);
      auto back = readBytes(*grown);
      ASSERT_TRUE(back) << back.error().text();
      EXPECT_EQ(primaryTag(*back)->find(ItemId::Title)->text, std::string(3000, 'x'));

      // Starts from the grown file, so the trailing bytes have to survive two saves in a row.
      auto cleared = saved(*grown, GenericTag(TagFormat::Mp4Ilst));
      ASSERT_TRUE(cleared) << cleared.error().text();
      endsWithTrailing(*cleared);
      auto empty = readBytes(*cleared);
      ASSERT_TRUE(empty) << empty.error().text();
      EXPECT_TRUE(primaryTag(*empty)->empty());
    }
  }
}

TEST(Mp4File, AFreeAtomBesideMoovOrIlstTakesAnEditWithoutMovingTheMedia) {
  struct Case {
    const char* name;
    mb::FileShape shape;
  };
  // Each shape has 600 bytes of filler behind an 8-byte header. The 26-character title makes an
  // item atom of 8 + 8 + 8 + 26 = 50 bytes, so it fits even where the udta path has to be created
  // as well.
  const Case cases[] = {
      {"free after moov", {.moovFirst = true, .between = mb::atom("free", Bytes(600, 0))}},
      {"free after ilst",
       {.moovFirst = true,
        .moovExtra = mb::userData(mb::text("\xA9nam", "Old"), mb::atom("free", Bytes(600, 0)))}},
      {"skip before ilst",
       {.moovFirst = true,
        .moovExtra = mb::atom("udta", mb::fullAtom("meta", cat({mb::metadataHandler(),
                                                                mb::atom("skip", Bytes(600, 0)),
                                                                mb::atom("ilst", Bytes())})))}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes original = mb::file(c.shape);
    auto out = saved(original, titled("A title that fits the room"));
    ASSERT_TRUE(out) << out.error().text();
    // An equal size means that the filler gave up exactly what the tag took.
    EXPECT_EQ(out->size(), original.size());
    EXPECT_EQ(chunkOffsets(*out), chunkOffsets(original));
    auto atoms = topLevel(*out);
    auto mdat = findAtom(atoms, "mdat");
    ASSERT_NE(mdat, nullptr);
    // Compares everything from mdat onward with a tail of the same length in the original. As the
    // file sizes match, equal tails show that the media neither moved nor changed.
    EXPECT_EQ(Bytes(out->begin() + mdat->offset, out->end()),
              Bytes(original.end() - (out->end() - (out->begin() + mdat->offset)), original.end()));
    auto back = readBytes(*out);
    ASSERT_TRUE(back) << back.error().text();
    EXPECT_EQ(primaryTag(*back)->find(ItemId::Title)->text, "A title that fits the room");
  }

  // Without room the file grows once and keeps the preferred padding for the next edit.
  Bytes tight = mb::file({.moovFirst = true});
  auto first = saved(tight, titled("One"));
  ASSERT_TRUE(first);
  EXPECT_GT(first->size(), tight.size() + 1024);
  // The new title is 19 bytes longer than "One" and is paid for from the 1024 bytes of padding, so
  // the size stays the same and the media does not move.
  auto second = saved(*first, titled("A second, longer title"));
  ASSERT_TRUE(second);
  EXPECT_EQ(second->size(), first->size());
  expectChunksFound(*second);
}

TEST(Mp4File, FragmentBaseOffsetsMoveWithTheMedia) {
  // moov, then a fragment whose track header names its media by absolute offset.
  Bytes head = mb::ftyp("iso6");
  Bytes moov = mb::atom("moov", cat({mb::soundTrack({}), mb::atom("mvex", Bytes(8, 0))}));
  // The base is a parameter because its value depends on the size of the moof that contains it.
  // The field has a fixed width, so a first build with 0 gives the right size.
  auto moofWith = [](uint64_t base) {
    Bytes tfhd = mb::fullAtom("tfhd", cat({mb::be32(1), mb::be64(base)}), 0x000001);
    // This second track header carries no base offset, so a save has nothing to adjust in it.
    Bytes relative = mb::fullAtom("tfhd", mb::be32(2), 0x020000);
    return mb::atom("moof", {mb::fullAtom("mfhd", mb::be32(1)), mb::atom("traf", tfhd),
                             mb::atom("traf", relative)});
  };
  size_t moofSize = moofWith(0).size();
  // The 8 is the mdat header: 24 + 189 + 80 + 8 puts the media at 301. The track lists no chunks,
  // so this base is the only absolute offset in the file.
  uint64_t media = head.size() + moov.size() + moofSize + 8;
  Bytes original = cat({head, moov, moofWith(media), mb::atom("mdat", mb::chunks(1))});

  auto out = saved(original, titled("Fragmented"));
  ASSERT_TRUE(out) << out.error().text();
  auto atoms = topLevel(*out);
  const tagsmith::mp4::Atom* moof = findAtom(atoms, "moof");
  const tagsmith::mp4::Atom* mdat = findAtom(atoms, "mdat");
  ASSERT_TRUE(moof && mdat);
  // Index 0 is mfhd, so index 1 is the fragment with the absolute base. Within its tfhd the base
  // follows 4 bytes of version and flags and 4 bytes of track number.
  auto traf = childrenOf(*out, *moof);
  auto tfhd = childrenOf(*out, traf[1]);
  uint64_t base =
      loadBe64(std::span<const uint8_t, 8>(out->data() + tfhd[0].contentOffset() + 8, 8));
  EXPECT_EQ(base, mdat->contentOffset());
  // The last 16 bytes of moof are the whole second tfhd. The range ends at the atom's own end, so
  // a moof that changed its size would fail here as well.
  EXPECT_EQ(Bytes(out->begin() + moof->offset + moofSize - 16, out->begin() + moof->end()),
            Bytes(original.begin() + (head.size() + moov.size() + moofSize - 16),
                  original.begin() + (head.size() + moov.size() + moofSize)))
      << "the relative fragment is untouched";
}

// Here the bases point at the moof atoms instead of the media data, and the mfra index at the end
// repeats those positions. All of them have to follow when the larger moov pushes the fragments
// back.
TEST(Mp4File, ARealFragmentedFileKeepsItsFragmentOffsetsAndIndexRight) {
  Bytes original = fixture("mp4-fragmented-ffmpeg.mp4");
  auto out = saved(original, titled(std::string(3000, 'f')));
  ASSERT_TRUE(out) << out.error().text();
  ASSERT_GT(out->size(), original.size() + 3000);
  auto atoms = topLevel(*out);
  std::vector<uint64_t> moofs;
  for (size_t i = 0; i < atoms.size(); ++i) {
    if (!atoms[i].is("moof")) continue;
    moofs.push_back(atoms[i].offset);
    // The second child of each moof has to be the traf, which the check of its first child
    // confirms before the base is read.
    auto traf = childrenOf(*out, childrenOf(*out, atoms[i])[1]);
    ASSERT_TRUE(traf[0].is("tfhd"));
    uint64_t base =
        loadBe64(std::span<const uint8_t, 8>(out->data() + traf[0].contentOffset() + 8, 8));
    EXPECT_EQ(base, atoms[i].offset) << "ffmpeg's base is the fragment's own moof";
  }
  ASSERT_EQ(moofs.size(), 4u);
  const tagsmith::mp4::Atom* mfra = findAtom(atoms, "mfra");
  ASSERT_NE(mfra, nullptr);
  auto tfra = childrenOf(*out, *mfra)[0];
  ASSERT_TRUE(tfra.is("tfra"));
  ByteReader reader(std::span<const uint8_t>(*out).subspan(tfra.contentOffset()));
  uint8_t version = reader.u8();
  // Passes over the 3 flag bytes and the 4-byte track number.
  reader.skip(7);
  uint32_t sizes = reader.u32be();
  uint32_t count = reader.u32be();
  std::vector<uint64_t> indexed;
  for (uint32_t i = 0; i < count; ++i) {
    // Version 1 stores the time and the moof offset in 8 bytes each, other versions in 4. The time
    // is skipped and the offset kept.
    reader.skip(version == 1 ? 8 : 4);
    indexed.push_back(version == 1 ? reader.u64be() : reader.u32be());
    // Three more numbers close each entry, and their lengths are stored less one in 2-bit fields,
    // hence the + 3. A sizes value of 0 means one byte each, so 3 bytes are skipped; 0x3F means
    // four each, so 12.
    reader.skip(((sizes >> 4) & 3) + ((sizes >> 2) & 3) + (sizes & 3) + 3);
  }
  // The index has to list each moof once and in file order, at its new position.
  EXPECT_EQ(indexed, moofs);
}

// 0xFFFFFF00 is 256 below the 32-bit limit, and the new tag with its padding adds more than 1024
// bytes before the media. The save has to fail, as a wrapped offset would point near the start of
// the file.
TEST(Mp4File, AChunkOffsetThatNoLongerFitsThirtyTwoBitsFailsTheSave) {
  Bytes head = mb::ftyp();
  Bytes moov = mb::atom("moov", mb::soundTrack({0xFFFFFF00}));
  Bytes original = cat({head, moov, mb::atom("mdat", mb::chunks(1))});
  auto out = saved(original, titled("x"));
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().text(), "Mp4: Found an extended `stco` atom");
}

TEST(Mp4File, RealWorldShapesReadAndSaveIntoFilesThatReadBack) {
  // The single chunk offset is 0 and points at no real media, so these cases check only that the
  // file reads, saves and reads back.
  auto track = [] { return mb::soundTrack({0}); };
  Bytes chapters = mb::atom("chpl", Bytes(9, 1));
  struct Case {
    const char* name;
    Bytes bytes;
  };
  // The second and third entries are used again by index after the loop, so the order of the table
  // matters.
  const Case cases[] = {
      {"udta without meta",
       cat({mb::ftyp(), mb::atom("moov", {track(), mb::atom("udta", chapters)}),
            mb::atom("mdat", Bytes())})},
      {"quicktime meta without version header and a closing zero in udta",
       cat({mb::ftyp("qt  "),
            mb::atom(
                "moov",
                {track(),
                 mb::atom("udta",
                          cat({mb::atom("meta", cat({mb::metadataHandler(),
                                                     mb::atom("ilst", mb::text("\xA9nam", "QT"))})),
                               mb::be32(0)}))}),
            mb::atom("mdat", Bytes(4, 1))})},
      {"audiobook chapters and a zero-length mdat at the end",
       cat({mb::ftyp("M4B "),
            mb::atom("moov",
                     {track(),
                      mb::atom("udta",
                               {mb::fullAtom("meta",
                                             cat({mb::metadataHandler(),
                                                  mb::atom("ilst", mb::text("\xA9nam", "Book"))})),
                                chapters})}),
            mb::atom("mdat", Bytes())})},
      {"3g2 brand with an mdat running to the end",
       cat({mb::ftyp("3g2a"), mb::atom("moov", track()), mb::be32(0), str("mdat"), Bytes(5, 2)})},
      {"64-bit moov", cat({mb::ftyp(), mb::wideAtom("moov", cat({track(), mb::userData({})})),
                           mb::atom("mdat", Bytes(3, 3))})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto file = readBytes(c.bytes);
    ASSERT_TRUE(file) << file.error().text();
    auto out = saved(c.bytes, titled("Shaped"));
    // A successful save is not enough: the result is read again, so sizes that no longer fit
    // together would show up.
    ASSERT_TRUE(out) << out.error().text();
    auto back = readBytes(*out);
    ASSERT_TRUE(back) << back.error().text();
    EXPECT_EQ(primaryTag(*back)->find(ItemId::Title)->text, "Shaped");
  }

  // The QuickTime meta keeps its form, and the chapters survive.
  auto qt = saved(cases[1].bytes, titled("QT2"));
  ASSERT_TRUE(qt);
  auto meta = atPath(*qt, {"moov", "udta", "meta"});
  ASSERT_TRUE(meta);
  // Finding the name "hdlr" 4 bytes into meta means that its first child starts right at the
  // content. With a version header added, those bytes would hold the child's size instead.
  EXPECT_EQ(Bytes(qt->begin() + meta->contentOffset() + 4, qt->begin() + meta->contentOffset() + 8),
            str("hdlr"));
  auto book = saved(cases[2].bytes, titled("Book 2"));
  ASSERT_TRUE(book);
  // The chapter atom stands after meta in udta, so this also shows that the larger meta did not
  // overwrite its neighbour.
  ASSERT_TRUE(atPath(*book, {"moov", "udta", "chpl"}));
}

TEST(Mp4File, HostileTreesFailWithTheirErrorsQuickly) {
  auto track = [] { return mb::soundTrack({0}); };
  Bytes mdat = mb::atom("mdat", Bytes(4, 0));
  Bytes deep = mb::atom("ilst", Bytes());
  // Each round wraps the previous atom in another 8-byte header, so the tree ends up 3000 levels
  // deep and only 24008 bytes long. It is well formed and has to read without an error, despite
  // the depth.
  for (int i = 0; i < 3000; ++i) deep = mb::atom("udta", deep);
  struct Case {
    const char* name;
    Bytes bytes;
    const char* error;  // null: reads
  };
  // The same damage gives different errors by place. Inside moov, a child that runs past its
  // parent is reported as such, while at the top level it ends the list of atoms, and the
  // complaint is then that moov or mdat is missing.
  const Case cases[] = {
      {"child past its parent",
       cat({mb::ftyp(), mb::atom("moov", {track(), mb::be32(100000), str("udta")}), mdat}),
       "Mp4: Unable to read entire container"},
      // At the top level a header that does not form an atom begins the trailing bytes, so what
      // it announced is not in the file.
      {"moov past the end of the file",
       cat({mb::ftyp(), mdat, mb::be32(100000), str("moov"), track()}),
       "Mp4: No \"moov\" atom found"},
      {"mdat with a truncated 64-bit size",
       cat({mb::ftyp(), mb::atom("moov", track()), mb::be32(1), str("mdat"), mb::be32(0)}),
       "Mp4: Failed to find \"mdat\" atom"},
      {"size below 8",
       cat({mb::ftyp(), mb::atom("moov", {track(), mb::be32(4), str("udta")}), mdat}),
       "MP4 Atom: Found an invalid length (< 8)"},
      // A size of 0 runs to the end only at the top level; inside udta it would swallow the meta
      // atom a save appends.
      {"size 0 inside a container",
       cat({mb::ftyp(),
            mb::atom("moov",
                     {track(), mb::atom("udta", cat({mb::be32(0), str("junk"), str("not zero")}))}),
            mdat}),
       "MP4 Atom: Found an invalid length (< 8)"},
      {"a run of zero sizes that would never advance",
       cat({mb::ftyp(), mdat, mb::be32(0), str("moov"), mb::be32(0), str("trak"), mb::be32(0),
            str("trak")}),
       "MP4 Atom: Found an invalid length (< 8)"},
      {"truncated 64-bit size",
       cat({mb::ftyp(), mb::atom("moov", {track(), mb::be32(1), str("udta"), mb::be32(0)}), mdat}),
       "Mp4: Unable to read entire container"},
      {"64-bit size smaller than its header",
       cat({mb::ftyp(), mb::atom("moov", {track(), mb::be32(1), str("udta"), mb::be64(8)}), mdat}),
       "MP4 Atom: Found an invalid length (< 8)"},
      {"non-printable name",
       cat({mb::ftyp(),
            mb::atom("moov", {track(), mb::atom("ud\x01"
                                                "a",
                                                Bytes())}),
            mdat}),
       "MP4 Atom: Encountered an atom with invalid characters"},
      {"no moov", cat({mb::ftyp(), mdat}), "Mp4: No \"moov\" atom found"},
      {"no mdat", cat({mb::ftyp(), mb::atom("moov", track())}),
       "Mp4: Failed to find \"mdat\" atom"},
      {"short ftyp", cat({mb::atom("ftyp", str("M4A ")), mb::atom("moov", track()), mdat}),
       "Mp4: \"ftyp\" atom too short"},
      {"binary major brand", cat({mb::ftyp("\x01\x02\x03\x04"), mb::atom("moov", track()), mdat}),
       "Mp4: Unable to parse \"ftyp\"'s major brand"},
      {"no audio track", cat({mb::ftyp(), mb::atom("moov", mb::atom("trak", Bytes())), mdat}),
       "Mp4: File contains no audio tracks"},
      {"sound track without mdhd",
       cat({mb::ftyp(),
            mb::atom("moov",
                     mb::atom("trak",
                              mb::atom("mdia", mb::fullAtom("hdlr", cat({mb::be32(0), str("soun"),
                                                                         Bytes(13, 0)}))))),
            mdat}),
       "Mp4: Expected atom \"trak.mdia.mdhd\""},
      {"deeply nested user data", cat({mb::ftyp(), mb::atom("moov", {track(), deep}), mdat}),
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto file = readBytes(c.bytes);
    if (c.error == nullptr) {
      ASSERT_TRUE(file) << file.error().text();
    } else {
      ASSERT_FALSE(file);
      EXPECT_EQ(file.error().text(), c.error);
      // The save reads the structure but not the audio properties.
      if (std::string_view(c.error).find("Mp4: File contains") == 0 ||
          std::string_view(c.error).find("Mp4: Expected") == 0) {
        // These two files have an intact structure and lack only audio information, so a save is
        // not expected to fail on them.
        continue;
      }
      auto out = saved(c.bytes, titled("x"));
      // Only the failure is checked, because a save can word its error differently from a read, as
      // it does for a missing moov.
      ASSERT_FALSE(out);
    }
  }
}

// A read of the same kind of file reports that no "moov" atom was found. The save has its own
// text, which tells the caller that the fault lies in the file being written to.
TEST(Mp4File, SavingIntoAFileWithoutMoovNamesTheTargetFile) {
  Bytes bytes = cat({mb::ftyp(), mb::atom("mdat", Bytes(4, 0))});
  auto out = saved(bytes, titled("x"));
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().text(), "Mp4: Could not find \"moov\" atom in target file");
}

TEST(Mp4File, AnUnsupportedPictureFailsTheSaveBeforeAnythingIsWritten) {
  Bytes original = fixture("m4a-faststart-ffmpeg.m4a");
  // Covers both ways of naming a type: a known kind that covers cannot store, and a type given
  // only by its string.
  for (MimeType mime : {MimeType::known(MimeKind::Tiff), MimeType::other("image/webp")}) {
    GenericTag tag = titled("x");
    tag.pictures().push_back(Picture{3, mime, std::nullopt, {1, 2, 3}});
    testing::SaveTarget stream(original);
    auto result = saveTag(tag, stream.stream(), WriteSettings{});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text(), "Mp4: Attempted to write an unsupported picture format");
    // The title in the same tag could have been stored, so unchanged bytes show that the picture
    // is rejected before any part of the tag is written.
    EXPECT_EQ(stream.bytes(), original);
  }
}

}  // namespace
}  // namespace tagsmith
