#pragma once

#include <node_api.h>

#include <functional>
#include <span>
#include <string>

#include "boundary/module_error.hpp"

namespace tagsmith {

// Makes the JavaScript value of one export in an environment.
using ExportDefiner = std::function<ModuleResult<napi_value>(napi_env)>;

// One exported function: its JavaScript name, the native name its registration failures
// name, and its entry callback.
struct FunctionExport {
  const char* jsName;
  const char* nativeName;
  napi_callback callback;
};

// Appends an export to the process-wide registry; called by static initialisers while the
// library loads, in export order.
void registerExport(std::string jsName, ExportDefiner definer);
void registerFunctionExports(std::span<const FunctionExport> functions);
// Appends an export that stays out of the module's own exports: it is defined under the symbol
// Symbol.for(symbolName), neither enumerable nor writable, for another entry point of the package
// to take.
void registerSymbolExport(std::string symbolName, ExportDefiner definer);
// The functions as one plain object, for registerSymbolExport.
ModuleResult<napi_value> functionsObject(napi_env env, std::span<const FunctionExport> functions);

// Defines every registered export on `exports`, in registry order. Failures are thrown into
// JavaScript and the loop goes on.
void defineExports(napi_env env, napi_value exports);

}  // namespace tagsmith
