#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "engine/base/result.hpp"
#include "engine/io/large_blocks.hpp"
#include "operations/record.hpp"

namespace tagsmith {

// Every operation returns its value or a final error message; the boundary turns the message
// into an error with status GenericFailure, unchanged.
template <class T>
using OpResult = Result<T, std::string>;

struct PathSource {
  std::string path;  // handed to the system unchanged
};
struct BytesSource {
  std::span<const uint8_t> bytes;  // the complete file; only ever read
};
using AudioSource = std::variant<PathSource, BytesSource>;

// Reads the primary tag of a file into a record (the empty record when it has none).
OpResult<ApiAudioTags> readRecord(const AudioSource& source);

// Merges the record into the file's primary tag and saves. A byte source yields the new bytes,
// a path source changes the file in place and yields nothing.
OpResult<std::optional<FileBytes>> writeRecord(const AudioSource& source,
                                               const ApiAudioTags& record);

// Replaces the primary tag by an empty one and saves; results as for writeRecord.
OpResult<std::optional<FileBytes>> clearPrimaryTag(const AudioSource& source);

// The bytes of the first front cover of the primary tag, or none.
OpResult<std::optional<std::vector<uint8_t>>> readCoverImage(std::span<const uint8_t> audio);
// The file with the given picture as its front cover.
OpResult<FileBytes> writeCoverImage(std::span<const uint8_t> audio,
                                    std::span<const uint8_t> picture);
// Both parse the file where it lies (the read holds only its tags in memory); the write saves
// it as every save by path is saved (commitEdits): in place, or a new file renamed over the old
// one. Errors opening the file are "Failed to read file: " and the I/O text.
OpResult<std::optional<std::vector<uint8_t>>> readCoverImageFromFile(const std::string& path);
OpResult<void> writeCoverImageToFile(const std::string& path, std::span<const uint8_t> picture);

}  // namespace tagsmith
