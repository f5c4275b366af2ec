/*
 * Reads the metadata blocks of a FLAC stream into tags and audio properties, and saves a tag by
 * rebuilding the metadata region. Both paths start with locateMetadata, which walks the block
 * headers and records absolute offsets. Reading then fetches the bodies it needs, while saving
 * plans a new block list, chooses the padding and replaces the old region in one call. Both rely
 * on the layout having stream info as its first block and no block reaching past the end of the
 * stream.
 */
#include "engine/flac/flac_file.hpp"

#include <algorithm>
#include <array>
#include <iterator>
#include <optional>

#include "engine/base/byte_reader.hpp"
#include "engine/base/endian.hpp"
#include "engine/flac/messages.hpp"
#include "engine/id3v2/id3v2.hpp"
#include "engine/io/byte_blocks.hpp"
#include "engine/io/save.hpp"
#include "engine/model/picture_block.hpp"
#include "engine/vorbis/vorbis_comments.hpp"

namespace tagsmith::flac {
namespace {

constexpr std::string_view kMarker = "fLaC";
// Just enough of the block to reach the end of the sample total: 10 bytes skipped, 4 packed and 4
// for the low part of the total.
constexpr uint32_t kMinStreamInfoLength = 18;
// Shares the first header byte with the block type, which has the lower seven bits.
constexpr uint8_t kLastBlockFlag = 0x80;

bool isType(const MetadataBlock& block, BlockType type) {
  return block.type == static_cast<uint8_t>(type);
}

EngineResult<AudioProperties> readStreamInfo(Stream& stream, const MetadataLayout& layout) {
  std::array<uint8_t, kMinStreamInfoLength> info{};
  // locateMetadata has already made sure that the first block is stream info and holds at least
  // this many bytes.
  TRY(stream.readExactAt(layout.blocks.front().bodyOffset(), info));
  ByteReader reader(info);
  reader.skip(10);
  uint32_t packed = reader.u32be();  // rate (20 bits), channels - 1 (3), bits per sample - 1 (5)
  // The total has 36 bits: the low 4 bits of packed are its top, the next 32-bit word is the rest.
  uint64_t totalSamples = (uint64_t(packed & 0x0F) << 32) | reader.u32be();

  AudioProperties props;
  // For 44100 Hz, stereo, 16 bits, packed is 0x0AC442F0 when the total's top bits are 0: the shift
  // by 12 gives 0xAC44 = 44100, the channel field is 1 and the depth field 15, each stored one too
  // low.
  props.sampleRate = packed >> 12;
  props.channels = uint8_t(((packed >> 9) & 0x07) + 1);
  props.bitsPerSample = uint8_t(((packed >> 4) & 0x1F) + 1);
  props.codec = codec::kFlac;
  props.lossless = true;
  if (props.sampleRate == 0) {
    return fail(EngineError::fileDecoding(AudioFileType::Flac, kZeroSampleRate));
  }
  // A total of 0 samples means the encoder did not know it; the duration stays unknown.
  props.durationSeconds = secondsOf(totalSamples, props.sampleRate);
  TRY_ASSIGN(uint64_t length, stream.length());
  // Everything behind the metadata counts as audio. The subtraction cannot wrap, since
  // locateMetadata rejects blocks that end past the stream.
  props.bitrateKbps = kbpsOf(length - layout.end, props.durationSeconds);
  return props;
}

struct NewBlock {
  BlockType type;
  std::vector<uint8_t> body;
};

void appendBlockHeader(std::vector<uint8_t>& out, uint8_t type, uint64_t length, bool last) {
  out.push_back(uint8_t(type | (last ? kLastBlockFlag : 0)));
  appendBe24(out, uint32_t(length));
}

void appendBlock(std::vector<uint8_t>& out, uint8_t type, std::span<const uint8_t> body,
                 bool last) {
  appendBlockHeader(out, type, body.size(), last);
  out.insert(out.end(), body.begin(), body.end());
}

// The blocks after the save, in order: kept blocks where they were, the comment block and the
// tag's pictures where the first old one of either stood (or at the end), no padding.
EngineResult<std::vector<NewBlock>> plannedBlocks(Stream& stream, const MetadataLayout& layout,
                                                  const GenericTag& tag) {
  std::vector<NewBlock> tagBlocks;
  // Pictures are left out of the comment block because each gets a block of its own below.
  TRY_ASSIGN(std::vector<uint8_t> comments, vorbis::encode(tag, vorbis::PictureFields::Omit));
  tagBlocks.push_back({BlockType::VorbisComment, std::move(comments)});
  for (const Picture& picture : tag.pictures()) {
    TRY_ASSIGN(std::vector<uint8_t> block, encodePictureBlock(picture));
    tagBlocks.push_back({BlockType::Picture, std::move(block)});
  }
  for (const NewBlock& block : tagBlocks) {
    // A header stores the length in 24 bits and appendBe24 would silently cut a longer one, so
    // oversized bodies are refused before anything is written.
    if (block.body.size() > kMaxBlockLength) return fail(EngineError::tooMuchData());
  }

  std::vector<NewBlock> planned;
  bool placed = false;
  for (const MetadataBlock& block : layout.blocks) {
    // Old blocks of both kinds are dropped, and the first one marks the place for the new ones.
    // StreamInfo, Picture, SeekTable, VorbisComment becomes StreamInfo, VorbisComment, the tag's
    // pictures, SeekTable.
    if (isType(block, BlockType::VorbisComment) || isType(block, BlockType::Picture)) {
      if (!placed) {
        std::move(tagBlocks.begin(), tagBlocks.end(), std::back_inserter(planned));
        placed = true;
      }
      continue;
    }
    // Old padding is not carried over; saveFlacTag works out a new amount from the size of the
    // whole region.
    if (isType(block, BlockType::Padding)) continue;
    TRY_ASSIGN(std::vector<uint8_t> body, stream.readVectorAt(block.bodyOffset(), block.length));
    planned.push_back({BlockType(block.type), std::move(body)});
  }
  // The bodies may be moved out only once, so this runs just when the loop found no place for
  // them.
  if (!placed) std::move(tagBlocks.begin(), tagBlocks.end(), std::back_inserter(planned));
  return planned;
}

// The picture of a picture block, none when the block does not parse. The fields in front of the
// data are read first and the data straight into the picture; a block whose fields run past the
// first bytes is read whole.
EngineResult<std::optional<Picture>> readPictureBlock(Stream& stream, const MetadataBlock& block) {
  constexpr uint64_t kFieldBytes = 1024;
  const uint64_t first = std::min<uint64_t>(block.length, kFieldBytes);
  TRY_ASSIGN(std::vector<uint8_t> fields, stream.readVectorAt(block.bodyOffset(), first));
  auto head = decodePictureBlockHead(fields);
  std::optional<Picture> out;
  // A failure on the first 1024 bytes may only mean that the fields, such as a long description,
  // run on, so the whole block is tried. For a shorter block everything has been seen already and
  // the failure is final.
  if (!head && first < block.length) {
    TRY_ASSIGN(std::vector<uint8_t> body, stream.readVectorAt(block.bodyOffset(), block.length));
    if (auto picture = decodePictureBlock(body)) out = std::move(*picture);
    return out;
  }
  // A stated size larger than what remains of the block counts as a picture that does not parse;
  // otherwise the read would run into the next block.
  if (!head || head->dataSize > block.length - head->dataOffset) return out;
  TRY_ASSIGN(std::vector<uint8_t> data,
             stream.readBlockAt(block.bodyOffset() + head->dataOffset, head->dataSize));
  if (auto picture = pictureOf(*head, std::move(data))) out = std::move(*picture);
  return out;
}

EngineResult<TaggedAudioFile> readFlacFile(Stream& stream, AudioFileType type) {
  TaggedAudioFile file{type, {}, {}};
  TRY(stream.seek(0));
  TRY_ASSIGN(std::optional<id3v2::LeadingTag> leading, id3v2::readLeadingTag(stream));
  TRY_ASSIGN(MetadataLayout layout, locateMetadata(stream));
  TRY_ASSIGN(file.properties, readStreamInfo(stream, layout));

  std::optional<GenericTag> comments;
  std::vector<Picture> pictures;
  for (const MetadataBlock& block : layout.blocks) {
    if (isType(block, BlockType::VorbisComment)) {
      TRY_ASSIGN(std::vector<uint8_t> body, stream.readBlockAt(block.bodyOffset(), block.length));
      auto decoded = vorbis::decode(body);
      // The buffer is handed back before the result is checked, so this happens on a decoding
      // error as well.
      byte_blocks::keep(body);
      TRY_ASSIGN(comments, std::move(decoded));
    } else if (isType(block, BlockType::Picture)) {
      // A picture block that does not parse is dropped; the rest of the tag still reads.
      TRY_ASSIGN(std::optional<Picture> picture, readPictureBlock(stream, block));
      if (picture) pictures.push_back(std::move(*picture));
    }
  }
  // A file with pictures but no comment block still gets a tag, as the pictures have no other
  // place in the result.
  if (!pictures.empty() && !comments) comments.emplace(TagFormat::VorbisComments);
  if (comments) {
    // This waits until the loop is done because a picture block may stand in front of the comment
    // block.
    std::move(pictures.begin(), pictures.end(), std::back_inserter(comments->pictures()));
  }

  // The leading tag comes first, matching the order the type table lists for Flac.
  if (leading) file.tags.push_back(std::move(leading->tag));
  if (comments) file.tags.push_back(std::move(*comments));
  return file;
}

EngineResult<void> saveFlacTag(Stream& stream, AudioFileType, const GenericTag& tag,
                               const WriteSettings& settings) {
  if (tag.format() != TagFormat::VorbisComments) return fail(EngineError::unsupportedTag());
  TRY_ASSIGN(MetadataLayout layout, locateMetadata(stream));
  TRY_ASSIGN(std::vector<NewBlock> planned, plannedBlocks(stream, layout, tag));

  // The region begins at the first block, so a leading ID3v2 tag and the marker are not part of
  // the replaced range.
  uint64_t regionStart = layout.blocks.front().offset;
  uint64_t regionLength = layout.end - regionStart;
  uint64_t needed = 0;
  for (const NewBlock& block : planned) needed += kBlockHeaderSize + block.body.size();

  // Room left by the old metadata becomes padding, so the audio does not move.
  std::optional<uint64_t> padding = choosePadding({.oldRoom = regionLength,
                                                   .needed = needed,
                                                   .paddingOverhead = kBlockHeaderSize,
                                                   .maxPadding = kMaxBlockLength,
                                                   .preferredPadding = settings.preferredPadding});

  std::vector<uint8_t> bytes;
  bytes.reserve(size_t(needed + kBlockHeaderSize + padding.value_or(0)));
  for (size_t i = 0; i < planned.size(); ++i) {
    // Exactly one block may carry the last flag: the final planned one without padding, otherwise
    // the padding block. Padding of 0 bytes is not the same as none, as its header is still
    // written. To fill an old region of 1000 bytes when 900 are needed, the padding body is 96
    // bytes and its header 4.
    bool last = !padding && i + 1 == planned.size();
    appendBlock(bytes, static_cast<uint8_t>(planned[i].type), planned[i].body, last);
  }
  if (padding) {
    appendBlockHeader(bytes, static_cast<uint8_t>(BlockType::Padding), *padding, true);
    bytes.resize(bytes.size() + size_t(*padding), 0);
  }
  return replaceRangeWith(stream, regionStart, regionLength, std::move(bytes));
}

}  // namespace

EngineResult<MetadataLayout> locateMetadata(Stream& stream) {
  TRY(stream.seek(0));
  // The marker is looked for behind a leading ID3v2 tag, and all offsets recorded below count from
  // the start of the stream, not from the marker.
  TRY_ASSIGN(uint64_t start, id3v2::leadingTagSize(stream));
  TRY_ASSIGN(uint64_t length, stream.length());
  MetadataLayout layout;

  std::array<uint8_t, 4> marker{};
  TRY(stream.seek(start));
  TRY_ASSIGN(size_t got, stream.read(marker));
  // A stream that ends inside the marker is reported in the same way as one with a wrong marker.
  if (got < marker.size() || asText(marker) != kMarker) {
    return fail(EngineError::fileDecoding(AudioFileType::Flac, message::kMissingMarker));
  }

  uint64_t position = start + kMarker.size();
  bool sawComment = false;
  while (true) {
    std::array<uint8_t, kBlockHeaderSize> header{};
    TRY(stream.seek(position));
    TRY_ASSIGN(size_t read, stream.read(header));
    // If the stream ends before a full header, the error depends on progress: without any block
    // the stream info is missing, later on the last flag never came.
    if (read < header.size()) {
      if (layout.blocks.empty()) {
        return fail(EngineError::fileDecoding(AudioFileType::Flac, message::kMissingStreamInfo));
      }
      return fail(EngineError::sizeMismatch());
    }
    MetadataBlock block;
    block.type = header[0] & ~kLastBlockFlag;
    block.offset = position;
    // Header bytes 84 00 01 00 mean the last block, type 4, with a body of 256 bytes.
    block.length = loadBe24(std::span<const uint8_t, 3>(header.data() + 1, 3));
    if (layout.blocks.empty()) {
      if (!isType(block, BlockType::StreamInfo)) {
        return fail(EngineError::fileDecoding(AudioFileType::Flac, message::kMissingStreamInfo));
      }
      if (block.length < kMinStreamInfoLength) {
        return fail(EngineError::fileDecoding(AudioFileType::Flac, message::kShortStreamInfo));
      }
    }
    if (isType(block, BlockType::VorbisComment)) {
      // Two comment blocks are refused, so readFlacFile never has to choose between them or merge
      // them.
      if (sawComment) {
        return fail(EngineError::fileDecoding(AudioFileType::Flac, message::kSecondCommentBlock));
      }
      sawComment = true;
    }
    // Checked before the block is recorded, so code using the layout can read bodies by offset and
    // length without testing them again.
    if (block.end() > length) return fail(EngineError::sizeMismatch());
    layout.blocks.push_back(block);
    position = block.end();
    if (header[0] & kLastBlockFlag) break;
  }
  // This is the first byte behind the metadata, where the audio begins.
  layout.end = position;
  return layout;
}

const ContainerCodec kFlacFileCodec = {readFlacFile, saveFlacTag};

}  // namespace tagsmith::flac
