/*
 * Creates a JavaScript value on first use and returns it through a reference afterwards, until
 * drop deletes that reference.
 */
#include "boundary/kept_value.hpp"

#include <tuple>
#include <utility>

namespace tagsmith {

ModuleResult<napi_value> KeptValue::get(napi_env env, Create create) {
  napi_value value = nullptr;
  if (reference_ != nullptr) {
    NAPI_TRY(napi_get_reference_value(env, reference_, &value), "Failed to get a kept value");
  }
  if (value == nullptr) {
    TRY_ASSIGN(value, create(env));
    napi_ref reference = nullptr;
    NAPI_TRY(napi_create_reference(env, value, 1, &reference), "Failed to keep a value");
    // The old reference goes only once its replacement exists, so a failure above leaves
    // `reference_` valid for drop.
    if (reference_ != nullptr) std::ignore = napi_delete_reference(env, reference_);
    reference_ = reference;
  }
  return value;
}

void KeptValue::drop(napi_env env) {
  if (reference_ != nullptr)
    std::ignore = napi_delete_reference(env, std::exchange(reference_, nullptr));
}

}  // namespace tagsmith
