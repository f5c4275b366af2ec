#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "engine/engine.hpp"
#include "engine/file_type.hpp"
#include "engine/io/edit_overlay.hpp"
#include "engine/io/stream.hpp"
#include "fuzz_check.hpp"

namespace tagsmith::fuzz {

// The file a stream holds, when it is of a known type and parses.
inline std::optional<TaggedAudioFile> readAll(Stream& stream) {
  auto type = detectFileType(stream);
  if (!type || !type->has_value()) return std::nullopt;
  auto file = readTaggedFile(stream, *type);
  if (!file) return std::nullopt;
  return std::move(*file);
}

inline std::optional<TaggedAudioFile> readAll(std::span<const uint8_t> bytes) {
  SpanStream stream(bytes);
  return readAll(stream);
}

// Saves the file's tags as a save of a buffer does: into an overlay over the bytes, read out
// whole. Nothing when the save fails.
inline std::optional<std::vector<uint8_t>> saveOver(std::span<const uint8_t> bytes,
                                                    const TaggedAudioFile& file) {
  SpanStream source(bytes);
  auto overlay = EditOverlay::over(source);
  check(overlay.ok(), "an overlay is laid over any bytes");
  if (!saveTags(file, *overlay, WriteSettings{})) return std::nullopt;
  auto saved = overlay->materialize();
  check(saved.ok(), "a saved overlay reads out whole", saved.ok() ? "" : saved.error().text());
  return std::move(saved).value();
}

}  // namespace tagsmith::fuzz
