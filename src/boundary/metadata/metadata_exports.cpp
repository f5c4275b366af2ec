// The native functions of the metadata entry point. They are registered beside the module's
// own exports, under Symbol.for("tagsmith.metadata"), so that the module's exports stay what
// they are while both entry points share this addon, its call bridge and its worker pool.
#include <string>
#include <utility>

#include "boundary/bridge.hpp"
#include "boundary/export_registry.hpp"
#include "boundary/metadata/metadata_values.hpp"
#include "operations/metadata.hpp"

namespace tagsmith {

namespace {

// The shared end of both reads: a failure becomes a ModuleError that carries the path, a success
// is moved into the record that crosses to JavaScript.
ModuleResult<MetadataRecord> recordOf(MetadataResult<FileMetadata> result, std::string_view path) {
  if (!result) return fail(metadataError(std::move(result).error(), path));
  return metadataRecordOf(std::move(result).value());
}

ModuleResult<MetadataRecord> read_metadata(const FilePath& path, PictureDataWanted pictures) {
  return recordOf(readMetadata(PathSource{path.text}, MetadataReadOptions{pictures.wanted}),
                  path.text);
}

ModuleResult<MetadataRecord> read_metadata_from_buffer(BufferHandle file,
                                                       PictureDataWanted pictures) {
  // Bytes have no path, so the empty one keeps a path out of the error message.
  return recordOf(readMetadata(BytesSource{file.bytes()}, MetadataReadOptions{pictures.wanted}),
                  {});
}

ModuleResult<Nothing> write_metadata(const FilePath& path, Incoming<MetadataChangeRecord> change) {
  // The record is moved out of `change` and turned into the engine's own type first, so the write
  // works on plain C++ data.
  const MetadataChange plain = metadataChangeOf(std::move(change).takeRecord());
  auto written = writeMetadata(PathSource{path.text}, plain);
  if (!written) return fail(metadataError(std::move(written).error(), path.text));
  return Nothing{};
}

ModuleResult<BufferHandle> write_metadata_to_buffer(BufferHandle file,
                                                    Incoming<MetadataChangeRecord> change) {
  const MetadataChange plain = metadataChangeOf(std::move(change).takeRecord());
  auto written = writeMetadata(BytesSource{file.bytes()}, plain);
  if (!written) return fail(metadataError(std::move(written).error(), {}));
  // The result may hold no bytes even on success; a default FileBytes then stands in, so the call
  // still returns a buffer handle.
  return BufferHandle::own(std::move(written).value().value_or(FileBytes()));
}

// The table functionsObject builds the exported object from. entryCallback takes the function as a
// template argument, so its signature is fixed at compile time, and a new entry point needs a row
// here to be reachable.
constexpr FunctionExport kMetadataFunctions[] = {
    {"readMetadata", "read_metadata", entryCallback<&read_metadata>},
    {"readMetadataFromBuffer", "read_metadata_from_buffer",
     entryCallback<&read_metadata_from_buffer>},
    {"writeMetadata", "write_metadata", entryCallback<&write_metadata>},
    {"writeMetadataToBuffer", "write_metadata_to_buffer",
     entryCallback<&write_metadata_to_buffer>},
};

// Runs while the addon's static objects are initialized; the constant exists just to give the
// registration a place to run. The lambda registered here captures nothing and receives the
// environment as an argument, so it is not tied to the one that loaded the addon first.
[[maybe_unused]] const bool kMetadataRegistered = [] {
  registerSymbolExport("tagsmith.metadata",
                       [](napi_env env) { return functionsObject(env, kMetadataFunctions); });
  return true;
}();

}  // namespace

}  // namespace tagsmith
