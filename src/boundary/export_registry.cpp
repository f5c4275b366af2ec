/*
 * Collects exports as pairs of a name and a definer in one process-wide list, then turns that list
 * into properties on an exports object. Static initialisers append while the library loads; each
 * later defineExports call runs the stored definers with its own napi_env, so the list holds
 * recipes and no JavaScript values. One mutex guards both the appending and the walk.
 */
#include "boundary/export_registry.hpp"

#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <utility>
#include <vector>

namespace tagsmith {

namespace {

struct ExportEntry {
  std::string jsName;  // c_str() is the Node-API property name
  ExportDefiner definer;
};

struct ExportRegistry {
  std::shared_mutex mutex;
  std::vector<ExportEntry> entries;
};

// Never destroyed: it is filled by static initialisers of other files and read until exit.
ExportRegistry& exportRegistry() {
  static auto* registry = new ExportRegistry();
  return *registry;
}

ModuleResult<napi_value> defineFunction(napi_env env, const FunctionExport& function) {
  napi_value value = nullptr;
  NAPI_TRY(
      napi_create_function(env, function.jsName, std::strlen(function.jsName), function.callback,
                           nullptr, &value),
      [&] { return "Failed to register function `" + std::string(function.nativeName) + "`"; });
  return value;
}

}  // namespace

void registerExport(std::string jsName, ExportDefiner definer) {
  auto& registry = exportRegistry();
  std::unique_lock lock(registry.mutex);
  registry.entries.push_back(ExportEntry{std::move(jsName), std::move(definer)});
}

void registerFunctionExports(std::span<const FunctionExport> functions) {
  for (const FunctionExport& function : functions) {
    // The entry is captured by copy, since the span is only borrowed for this call. Its char
    // pointers are copied as pointers, so the names must live as long as the registry.
    registerExport(function.jsName,
                   [function](napi_env env) { return defineFunction(env, function); });
  }
}

void defineExports(napi_env env, napi_value exports) {
  auto& registry = exportRegistry();
  // The lock stays held while the definers run, so a definer must not call registerExport.
  std::unique_lock lock(registry.mutex);
  for (const ExportEntry& entry : registry.entries) {
    auto value = entry.definer(env);
    if (!value) {
      throwError(env, value.error());
      continue;
    }
    auto set = napiCheck(napi_set_named_property(env, exports, entry.jsName.c_str(), *value),
                         [&] { return "Failed to register export `" + entry.jsName + "`"; });
    if (!set) throwError(env, set.error());
  }
}

}  // namespace tagsmith
