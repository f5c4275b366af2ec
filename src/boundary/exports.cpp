// The export table of the shipped addon and the native functions behind it, each running one
// tag operation on a worker thread.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "boundary/bridge.hpp"
#include "boundary/export_registry.hpp"
#include "boundary/module_state.hpp"
#include "boundary/record_values.hpp"
#include "operations/operations.hpp"

namespace tagsmith {

namespace {

// Operation messages reach JavaScript unchanged.
ModuleError operationError(std::string message) {
  return ModuleError{ErrorStatus::GenericFailure, std::move(message)};
}

template <class T>
ModuleResult<T> fromOperation(OpResult<T> result) {
  if (!result) return fail(operationError(std::move(result).error()));
  return std::move(result).value();
}

// Drops the bytes of a success, since its callers work on a path and their promise carries no
// value; only an error is passed on.
ModuleResult<Nothing> nothingFrom(OpResult<std::optional<FileBytes>> result) {
  if (!result) return fail(operationError(std::move(result).error()));
  return Nothing{};
}

// A success without bytes becomes an empty buffer, not a missing one: nullopt gives a handle over
// zero bytes, while an error still fails.
ModuleResult<BufferHandle> bytesFrom(OpResult<std::optional<FileBytes>> result) {
  if (!result) return fail(operationError(std::move(result).error()));
  return BufferHandle::own(std::move(result).value().value_or(FileBytes()));
}

// Keeps three outcomes apart: an error fails, nullopt succeeds with no handle, and a present
// vector, even one of length zero, becomes a handle that owns it.
ModuleResult<std::optional<BufferHandle>> optionalBytesFrom(
    OpResult<std::optional<std::vector<uint8_t>>> result) {
  if (!result) return fail(operationError(std::move(result).error()));
  auto bytes = std::move(result).value();
  if (!bytes) return std::optional<BufferHandle>();
  return std::optional<BufferHandle>(BufferHandle::own(std::move(*bytes)));
}

ModuleResult<ApiAudioTags> read_tags(FilePath path) {
  return fromOperation(readRecord(PathSource{std::move(path.text)}));
}

// The handle is taken by value, so it lives until the operation has returned and its bytes stay
// held while they are read.
ModuleResult<ApiAudioTags> read_tags_from_buffer(BufferHandle file) {
  return fromOperation(readRecord(BytesSource{file.bytes()}));
}

ModuleResult<Nothing> write_tags(FilePath path, IncomingAudioTags tags) {
  // Takes the record out of the incoming tags, which must not be used afterwards. The local
  // outlives the write that reads it.
  const ApiAudioTags record = std::move(tags).takeRecord();
  return nothingFrom(writeRecord(PathSource{std::move(path.text)}, record));
}

// The result is a new handle over the bytes the operation returned, not the input handle.
ModuleResult<BufferHandle> write_tags_to_buffer(BufferHandle file, IncomingAudioTags tags) {
  const ApiAudioTags record = std::move(tags).takeRecord();
  return bytesFrom(writeRecord(BytesSource{file.bytes()}, record));
}

ModuleResult<Nothing> clear_tags(FilePath path) {
  return nothingFrom(clearPrimaryTag(PathSource{std::move(path.text)}));
}

// Here a success without bytes also reaches the caller as an empty buffer, through bytesFrom.
ModuleResult<BufferHandle> clear_tags_to_buffer(BufferHandle file) {
  return bytesFrom(clearPrimaryTag(BytesSource{file.bytes()}));
}

// Having no picture is a success with an empty optional, so a caller can tell it from a failed
// read.
ModuleResult<std::optional<BufferHandle>> read_cover_image_from_buffer(BufferHandle file) {
  return optionalBytesFrom(readCoverImage(file.bytes()));
}

// Both handles stay alive through the call, as the operation reads the file and the picture
// together. Its success value goes to the new handle directly, with no nullopt case to fill in, so
// bytesFrom is not used.
ModuleResult<BufferHandle> write_cover_image_to_buffer(BufferHandle file, BufferHandle picture) {
  auto written = writeCoverImage(file.bytes(), picture.bytes());
  if (!written) return fail(operationError(std::move(written).error()));
  return BufferHandle::own(std::move(written).value());
}

ModuleResult<std::optional<BufferHandle>> read_cover_image_from_file(const FilePath& path) {
  return optionalBytesFrom(readCoverImageFromFile(path.text));
}

// Only the error matters here: a success value, if there is one, is not looked at.
ModuleResult<Nothing> write_cover_image_to_file(const FilePath& path, BufferHandle picture) {
  auto written = writeCoverImageToFile(path.text, picture.bytes());
  if (!written) return fail(operationError(std::move(written).error()));
  return Nothing{};
}

// In export order, after AudioImageType.
constexpr FunctionExport kFunctionExports[] = {
    {"readTags", "read_tags", entryCallback<&read_tags>},
    {"readTagsFromBuffer", "read_tags_from_buffer", entryCallback<&read_tags_from_buffer>},
    {"writeTags", "write_tags", entryCallback<&write_tags>},
    {"writeTagsToBuffer", "write_tags_to_buffer", entryCallback<&write_tags_to_buffer>},
    {"clearTags", "clear_tags", entryCallback<&clear_tags>},
    {"clearTagsToBuffer", "clear_tags_to_buffer", entryCallback<&clear_tags_to_buffer>},
    {"readCoverImageFromBuffer", "read_cover_image_from_buffer",
     entryCallback<&read_cover_image_from_buffer>},
    {"writeCoverImageToBuffer", "write_cover_image_to_buffer",
     entryCallback<&write_cover_image_to_buffer>},
    {"readCoverImageFromFile", "read_cover_image_from_file",
     entryCallback<&read_cover_image_from_file>},
    {"writeCoverImageToFile", "write_cover_image_to_file",
     entryCallback<&write_cover_image_to_file>},
};

// The constant exists for its initialiser, which runs as the library loads. The order of the two
// calls is the export order: AudioImageType comes first, then readTags, and writeCoverImageToFile
// is the eleventh. The table's names are string literals, so the pointers copied into the registry
// stay valid.
[[maybe_unused]] const bool kExportsRegistered = [] {
  registerExport("AudioImageType", defineAudioImageType);
  registerFunctionExports(kFunctionExports);
  return true;
}();

// Registered after the exports, so the handler runs before anything constructed earlier in
// this library is destroyed.
[[maybe_unused]] const bool kExitHandlerRegistered = registerExitHandler();

}  // namespace

}  // namespace tagsmith
