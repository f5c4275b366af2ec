#pragma once

#include <node_api.h>

#include "boundary/module_error.hpp"

namespace tagsmith {

// A JavaScript value an environment makes once and keeps (the records' property names, the
// function that builds records), held by a strong reference; made again should it be gone.
class KeptValue {
 public:
  using Create = ModuleResult<napi_value> (*)(napi_env);

  // The value, made by `create` the first time.
  ModuleResult<napi_value> get(napi_env env, Create create);
  // Lets the value go; the environment is closing.
  void drop(napi_env env);

 private:
  napi_ref reference_ = nullptr;
};

}  // namespace tagsmith
