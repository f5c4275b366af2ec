#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "engine/engine.hpp"
#include "engine/file_type.hpp"
#include "engine/id3v2/id3v2.hpp"
#include "engine/trailing_tags.hpp"
#include "fuzz_check.hpp"

using namespace tagsmith;

namespace {

std::optional<TaggedAudioFile> readAll(Stream& stream) {
  auto type = detectFileType(stream);
  if (!type || !type->has_value()) return std::nullopt;
  auto file = readTaggedFile(stream, *type);
  if (!file) return std::nullopt;
  return std::move(*file);
}

bool hasTagOf(const TaggedAudioFile& file, TagFormat format) {
  for (const GenericTag& tag : file.tags) {
    if (tag.format() == format) return true;
  }
  return false;
}

// The bytes between a leading ID3v2 tag and the trailing tags: the audio of an MPEG or ADTS file.
std::optional<std::vector<uint8_t>> audioBytes(const std::vector<uint8_t>& bytes) {
  MemoryStream stream(bytes);
  auto leading = id3v2::leadingTagSize(stream);
  auto trailing = locateTrailingTags(stream);
  if (!leading || !trailing || *leading > trailing->contentEnd) return std::nullopt;
  return std::vector<uint8_t>(bytes.begin() + static_cast<ptrdiff_t>(*leading),
                              bytes.begin() + static_cast<ptrdiff_t>(trailing->contentEnd));
}

// Detection skips a leading tag's header and body but not its footer, so the footer's bytes can
// decide the type (a footer holding FF F1 reads as ADTS). A save writes no footer; such a file may
// then rightly be recognised as another type.
bool footerDecidesType(const std::vector<uint8_t>& bytes, std::optional<AudioFileType> type) {
  if (bytes.size() < id3v2::kHeaderSize) return false;
  auto header = id3v2::parseHeader(std::span<const uint8_t>(bytes).first(id3v2::kHeaderSize));
  if (!header || !header->has_value() || !(*header)->hasFooter()) return false;
  uint64_t footer = id3v2::kHeaderSize + uint64_t((*header)->bodySize);
  if (footer >= bytes.size()) return false;
  std::vector<uint8_t> blanked = bytes;
  std::fill(blanked.begin() + static_cast<ptrdiff_t>(footer),
            blanked.begin() + static_cast<ptrdiff_t>(std::min<uint64_t>(footer + 10, bytes.size())), 0);
  MemoryStream stream(std::move(blanked));
  auto blankedType = detectFileType(stream);
  return !blankedType || *blankedType != type;
}

}  // namespace

// Reads the input, saves every tag it read into a copy of the same bytes, and reads the result
// again: what the engine wrote it must read back, with the same type and every tag that held
// something, and saving what it read back once more changes no byte.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> original(data, data + size);
  MemoryStream source(original);
  auto file = readAll(source);
  if (!file) return 0;

  if (footerDecidesType(original, file->type)) return 0;

  MemoryStream saved(original);
  if (!saveTags(*file, saved, WriteSettings{})) return 0;

  MemoryStream reread(saved.bytes());
  auto type = detectFileType(reread);
  fuzz::check(type.ok() && *type == file->type, "a saved file keeps its type");
  auto back = readTaggedFile(reread, *type);
  fuzz::check(back.ok(), "a saved file reads back", back.ok() ? "" : back.error().text());
  for (const GenericTag& tag : file->tags) {
    fuzz::check(tag.empty() || hasTagOf(*back, tag.format()), "a saved tag is still there",
                std::string(tagFormatName(tag.format())));
  }

  if (file->type == AudioFileType::Mpeg || file->type == AudioFileType::Aac) {
    auto before = audioBytes(original);
    auto after = audioBytes(saved.bytes());
    fuzz::check(!before || (after && *after == *before), "saving keeps the audio bytes");
  }

  MemoryStream savedAgain(saved.bytes());
  fuzz::check(saveTags(*back, savedAgain, WriteSettings{}).ok(), "what was saved saves again");
  fuzz::check(savedAgain.bytes() == saved.bytes(), "saving what was read back changes nothing");
  return 0;
}
