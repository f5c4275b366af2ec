/*
 * Keeps a process-wide list of named exports and replays it onto an environment's exports object.
 * Registration stores only a name and a definer, because a napi_value belongs to one environment
 * and so must be made anew in each. Defining walks the list in the order of registration, runs
 * each definer in the given environment and attaches the result, either as a plain named property
 * or under a registered symbol. One mutex guards the list for both phases.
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
  std::string jsName;  // c_str() is the Node-API property name, or the symbol's key
  ExportDefiner definer;
  // Entries built from two values keep this false and become named properties;
  // registerSymbolExport passes true as the third.
  bool underSymbol = false;
};

struct ExportRegistry {
  std::shared_mutex mutex;
  std::vector<ExportEntry> entries;
};

// Never destroyed: it is filled by static initialisers of other files and read until exit.
ExportRegistry& exportRegistry() {
  // Built on first use, so a static initialiser in another file can register before this file's
  // own statics have been set up.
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

// Symbol.for(key) of the environment.
ModuleResult<napi_value> registeredSymbol(napi_env env, const std::string& key) {
  // Goes through the JavaScript function because Symbol.for returns the same symbol for the same
  // key, so other code can find the export by its key; a freshly created symbol would equal no
  // other.
  napi_value global = nullptr;
  napi_value symbolClass = nullptr;
  napi_value symbolFor = nullptr;
  napi_value keyValue = nullptr;
  napi_value symbol = nullptr;
  NAPI_TRY(napi_get_global(env, &global), "Failed to get the global object");
  NAPI_TRY(napi_get_named_property(env, global, "Symbol", &symbolClass), "Failed to get Symbol");
  NAPI_TRY(napi_get_named_property(env, symbolClass, "for", &symbolFor),
           "Failed to get Symbol.for");
  NAPI_TRY(napi_create_string_utf8(env, key.data(), key.size(), &keyValue),
           "Failed to create a symbol key");
  NAPI_TRY(napi_call_function(env, symbolClass, symbolFor, 1, &keyValue, &symbol),
           "Failed to call Symbol.for");
  return symbol;
}

ModuleResult<void> defineEntry(napi_env env, napi_value exports, const ExportEntry& entry,
                               napi_value value) {
  if (!entry.underSymbol) {
    return napiCheck(napi_set_named_property(env, exports, entry.jsName.c_str(), value),
                     [&] { return "Failed to register export `" + entry.jsName + "`"; });
  }
  TRY_ASSIGN(napi_value symbol, registeredSymbol(env, entry.jsName));
  // The fields are positional: the null name string makes Node-API take the symbol as the key, and
  // with no method, getter or setter the value makes it a data property. napi_default also leaves
  // it non-configurable.
  const napi_property_descriptor field{nullptr, symbol,  nullptr,     nullptr,
                                       nullptr, value,   napi_default, nullptr};
  return napiCheck(napi_define_properties(env, exports, 1, &field),
                   [&] { return "Failed to register export `" + entry.jsName + "`"; });
}

}  // namespace

void registerExport(std::string jsName, ExportDefiner definer) {
  auto& registry = exportRegistry();
  std::unique_lock lock(registry.mutex);
  registry.entries.push_back(ExportEntry{std::move(jsName), std::move(definer)});
}

void registerFunctionExports(std::span<const FunctionExport> functions) {
  for (const FunctionExport& function : functions) {
    // The lambda copies the struct, so the span may end after this call, but the strings its
    // pointers name must live as long as the registry. registerExport takes the lock for each
    // function, so it must not be held here.
    registerExport(function.jsName,
                   [function](napi_env env) { return defineFunction(env, function); });
  }
}

void registerSymbolExport(std::string symbolName, ExportDefiner definer) {
  auto& registry = exportRegistry();
  std::unique_lock lock(registry.mutex);
  registry.entries.push_back(ExportEntry{std::move(symbolName), std::move(definer), true});
}

// Stops at the first failure and returns it, so a caller never gets an object with functions
// missing; defineExports skips the failed entry instead.
ModuleResult<napi_value> functionsObject(napi_env env, std::span<const FunctionExport> functions) {
  napi_value object = nullptr;
  NAPI_TRY(napi_create_object(env, &object), "Failed to create napi object");
  for (const FunctionExport& function : functions) {
    TRY_ASSIGN(napi_value value, defineFunction(env, function));
    NAPI_TRY(napi_set_named_property(env, object, function.jsName, value),
             [&] { return "Failed to register function `" + std::string(function.nativeName) + "`"; });
  }
  return object;
}

void defineExports(napi_env env, napi_value exports) {
  auto& registry = exportRegistry();
  // Held while the definers run, so a definer must not register an export: that would lock the
  // same non-recursive mutex again.
  std::unique_lock lock(registry.mutex);
  for (const ExportEntry& entry : registry.entries) {
    auto value = entry.definer(env);
    if (!value) {
      throwError(env, value.error());
      continue;
    }
    auto set = defineEntry(env, exports, entry, *value);
    if (!set) throwError(env, set.error());
  }
}

}  // namespace tagsmith
