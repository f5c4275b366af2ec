#pragma once

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include "engine/engine.hpp"
#include "engine/file_type.hpp"
#include "fuzz_check.hpp"
#include "leading_tag_detection.hpp"
#include "overlay_save.hpp"

namespace tagsmith::fuzz {

inline constexpr std::string_view kFuzzedTitle = "fuzzed title";

// A picture small enough to fit every format, big enough to need its own pages and blocks.
inline Picture fuzzedCover() {
  Picture picture;
  picture.picType = 3;
  picture.mime = MimeType::known(MimeKind::Png);
  picture.description = "cover";
  picture.data.assign(300, 0x42);
  return picture;
}

// Reads the input as each of the types, whatever detection says, so that an input whose magic a
// mutation broke still reaches the container's parser. For the type detection agrees with, an
// edited primary tag (a new title and a front cover in place of its pictures) is saved over it:
// a save either fails cleanly or leaves a file of the same type whose primary tag holds the edit.
inline void fuzzContainer(std::span<const uint8_t> input,
                          std::initializer_list<AudioFileType> types) {
  const std::vector<uint8_t> bytes(input.begin(), input.end());
  MemoryStream probe(bytes);
  auto detected = detectFileType(probe);
  check(detected.ok(), "detection over memory does not fail");

  for (AudioFileType type : types) {
    MemoryStream stream(bytes);
    auto file = readTaggedFile(stream, type);
    if (!file) {
      check(!file.error().text().empty(), "a failed read says why");
      continue;
    }
    check(file->type == type, "the file keeps the type it was read as");
    const double seconds = file->properties.durationSeconds;
    check(std::isfinite(seconds) && seconds >= 0, "a duration is a finite count of seconds");
    if (*detected != type || typeRestsOnLeadingTag(bytes) || typeRestsOnTrailingTags(bytes)) {
      continue;
    }

    const GenericTag* primary = primaryTag(*file);
    GenericTag edited = primary ? *primary : GenericTag(primaryTagFormat(type));
    edited.setItemText(ItemId::Title, std::string(kFuzzedTitle));
    edited.pictures() = {fuzzedCover()};
    insertTag(*file, std::move(edited));
    auto saved = saveOver(bytes, *file);
    if (!saved) continue;

    MemoryStream reread(std::move(*saved));
    auto type2 = detectFileType(reread);
    check(type2.ok() && *type2 == type, "a saved file keeps its type");
    auto back = readTaggedFile(reread, type);
    check(back.ok(), "a saved file reads back", back.ok() ? "" : back.error().text());
    const GenericTag* tag = primaryTag(*back);
    check(tag != nullptr, "the saved primary tag is there");
    const TagItem* title = tag->find(ItemId::Title);
    check(title != nullptr && title->text == kFuzzedTitle, "the saved title reads back");
    // APE tags have no place for pictures.
    if (tag->format() != TagFormat::Ape) {
      check(tag->pictures().size() == 1 && tag->pictures()[0].data == fuzzedCover().data,
            "the saved cover reads back");
    }
  }
}

}  // namespace tagsmith::fuzz
