#pragma once

#include <node_api.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "boundary/module_error.hpp"
#include "boundary/record_shape.hpp"

namespace tagsmith {

// The property names of every record type, numbered across all of them in the order of each
// table; a record type's names are numbered the first time it is converted.
class PropertyNames {
 public:
  // The number of the first of `names`, which must outlive the process (a table's).
  static size_t add(const std::string_view* names, size_t count);
  static std::string_view name(size_t key);
};

template <RecordType Record>
size_t firstKeyOf() {
  static const auto names = [] {
    std::array<std::string_view, kFieldCount<Record>> out{};
    visitFields<Record>([&](const auto& field, auto index) {
      out[index] = field.name;
      return true;
    });
    return out;
  }();
  static const size_t first = PropertyNames::add(names.data(), names.size());
  return first;
}

// The key strings of one environment, held in one JavaScript array, by number, that lives as
// long as the environment; each is made the first time a conversion needs it (or a later
// number), and fetched from the array once per conversion.
class PropertyKeys {
 public:
  PropertyKeys(napi_env env, napi_value names) : env_(env), names_(names) {}
  ModuleResult<napi_value> operator[](size_t key) const;

 private:
  static constexpr uint32_t kUnknownLength = UINT32_MAX;

  napi_env env_;
  napi_value names_;
  mutable uint32_t length_ = kUnknownLength;
  mutable std::vector<napi_value> fetched_;
};

// The array that PropertyKeys reads from and fills.
ModuleResult<napi_value> createKeyNames(napi_env env);

}  // namespace tagsmith
