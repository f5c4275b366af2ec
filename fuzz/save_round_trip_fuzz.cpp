#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "engine/engine.hpp"
#include "engine/file_type.hpp"
#include "engine/id3v2/id3v2.hpp"
#include "engine/layout/trailing_tags.hpp"
#include "fuzz_check.hpp"
#include "leading_tag_detection.hpp"
#include "overlay_save.hpp"

using namespace tagsmith;

namespace {

bool hasTagOf(const TaggedAudioFile& file, TagFormat format) {
  for (const GenericTag& tag : file.tags) {
    if (tag.format() == format) return true;
  }
  return false;
}

// The bytes between the leading ID3v2 tags and the trailing tags: the audio of an MPEG or ADTS
// file.
std::optional<std::vector<uint8_t>> audioBytes(const std::vector<uint8_t>& bytes) {
  MemoryStream stream(bytes);
  auto leading = id3v2::leadingTagsEnd(stream);
  auto trailing = locateTrailingTags(stream);
  if (!leading || !trailing || *leading > trailing->contentEnd) return std::nullopt;
  return std::vector<uint8_t>(bytes.begin() + static_cast<ptrdiff_t>(*leading),
                              bytes.begin() + static_cast<ptrdiff_t>(trailing->contentEnd));
}

}  // namespace

// Reads the input, saves every tag it read into an overlay over the same bytes, as a save of a
// buffer does, and reads the result again: what the engine wrote it must read back, with the same
// type and every tag that held something, and saving what it read back again soon changes no byte.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> original(data, data + size);
  auto file = fuzz::readAll(original);
  if (!file) return 0;

  if (fuzz::typeRestsOnLeadingTag(original) || fuzz::typeRestsOnTrailingTags(original)) return 0;

  auto saved = fuzz::saveOver(original, *file);
  if (!saved) return 0;

  MemoryStream reread(*saved);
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
    auto after = audioBytes(*saved);
    fuzz::check(!before || (after && *after == *before), "saving keeps the audio bytes");
  }

  // Saves settle: an empty value may be dropped once, but a file must not change on every save.
  std::vector<uint8_t> current = std::move(*saved);
  constexpr int kMaxSaves = 4;
  for (int round = 0;; ++round) {
    MemoryStream readBack(current);
    auto again = fuzz::readAll(readBack);
    fuzz::check(again.has_value(), "a saved file reads back");
    auto savedAgain = fuzz::saveOver(current, *again);
    fuzz::check(savedAgain.has_value(), "what was saved saves again");
    if (*savedAgain == current) break;
    fuzz::check(round < kMaxSaves, "saves settle");
    current = std::move(*savedAgain);
  }
  return 0;
}
