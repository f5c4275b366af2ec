/*
 * Numbers property names in one process-wide list that only grows, and turns a number into a
 * JavaScript string per environment on demand. A lookup tries the handles this PropertyKeys has
 * already fetched, then the environment's array, and fills that array from the shared list only as
 * far as the wanted number. A name has the same index in the list and in every such array.
 */
#include "boundary/property_keys.hpp"

#include <deque>
#include <mutex>
#include <string>

namespace tagsmith {

namespace {

struct NameTable {
  std::mutex mutex;
  std::deque<std::string_view> names;
};

NameTable& nameTable() {
  // Never deleted, so a thread that still looks up names while static objects are destroyed finds
  // the table intact.
  static auto* instance = new NameTable();
  return *instance;
}

}  // namespace

size_t PropertyNames::add(const std::string_view* names, size_t count) {
  auto& table = nameTable();
  std::lock_guard lock(table.mutex);
  const size_t first = table.names.size();
  table.names.insert(table.names.end(), names, names + count);
  return first;
}

std::string_view PropertyNames::name(size_t key) {
  auto& table = nameTable();
  std::lock_guard lock(table.mutex);
  return key < table.names.size() ? table.names[key] : std::string_view();
}

ModuleResult<napi_value> PropertyKeys::operator[](size_t key) const {
  if (key >= fetched_.size()) fetched_.resize(key + 1, nullptr);
  if (fetched_[key] != nullptr) return fetched_[key];
  // The length is read once and then tracked here. With length 3 and key 5, the loop creates names
  // 3, 4 and 5; it advances only after an element is set, so a failed fill resumes at the same
  // index.
  if (length_ == kUnknownLength) {
    NAPI_TRY(napi_get_array_length(env_, names_, &length_), "Failed to get the property names");
  }
  // The array has no holes, so a read never reaches Array.prototype.
  for (; length_ <= key; ++length_) {
    const std::string_view text = PropertyNames::name(length_);
    napi_value name = nullptr;
    NAPI_TRY(napi_create_string_utf8(env_, text.data(), text.size(), &name),
             [&] { return "Failed to create property key with `" + std::string(text) + "`"; });
    NAPI_TRY(napi_set_element(env_, names_, length_, name), "Failed to create the property names");
  }
  NAPI_TRY(napi_get_element(env_, names_, static_cast<uint32_t>(key), &fetched_[key]), [&] {
    return "Failed to get the property name `" + std::string(PropertyNames::name(key)) + "`";
  });
  return fetched_[key];
}

ModuleResult<napi_value> createKeyNames(napi_env env) {
  napi_value names = nullptr;
  NAPI_TRY(napi_create_array(env, &names), "Failed to create the property names");
  return names;
}

}  // namespace tagsmith
