/*
 * Writes the JavaScript source of the record builders, compiles it per environment and passes on
 * the collection values the builders read. While a record type's table is walked, Source hands out
 * argument, flag and variable names and gathers enum tables and body lines; text() then joins them
 * into one program. builderAt runs that program once and keeps the resulting function in the
 * environment's array. The order in which Source gives out arguments and flags must match the
 * order in which the native side pushes values and sets bits.
 */
#include "boundary/record_builder.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>

namespace tagsmith {

namespace record_builder {

namespace {

// Entries are set as own data properties whatever their key: "__proto__" set by assignment
// would replace the object's prototype instead.
constexpr std::string_view kPrelude = R"JS((function () {
  'use strict';
  const define = Object.defineProperty;
  function put(object, key, value) {
    if (key === '__proto__') {
      define(object, key,
             { __proto__: null, value: value, writable: true, enumerable: true, configurable: true });
    } else {
      object[key] = value;
    }
  }
)JS";

// Reserved words pass too, which is fine because the name is only used after a dot: "class"
// becomes ".class".
bool isIdentifier(std::string_view name) {
  auto letter = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$';
  };
  return !name.empty() && letter(name.front()) &&
         std::all_of(name.begin(), name.end(),
                     [&](char c) { return letter(c) || (c >= '0' && c <= '9'); });
}

// A name made of a letter and a number.
std::string numbered(char letter, size_t number) {
  std::string out(1, letter);
  return out.append(std::to_string(number));
}

}  // namespace

// Quotes, backslashes and control characters become \xNN, so "it's" gives 'it\x27s'. Bytes from
// 0x80 up go through unchanged, which keeps UTF-8 sequences whole.
std::string quoted(std::string_view text) {
  std::string out = "'";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\'' || c == '\\' || byte < 0x20) {
      std::array<char, 8> escaped{};
      std::snprintf(escaped.data(), escaped.size(), "\\x%02x", byte);
      out.append(escaped.data());
    } else {
      out.push_back(c);
    }
  }
  out.push_back('\'');
  return out;
}

std::string propertyAccess(std::string_view name) {
  std::string out;
  if (isIdentifier(name)) return out.append(".").append(name);
  return out.append("[").append(quoted(name)).append("]");
}

// Counts from 1, so the first name is a1; text() declares a1 up to the last number given out, and
// slot 0 of the native arguments holds the flags.
std::string Source::argument() {
  return numbered('a', ++arguments_);
}

std::string Source::flag() {
  // Starts at 2, since bit 1 is kListsInArray: the tests run "flags & 2", "flags & 4" and so on.
  // fixedValues shifts its own bit in the same steps, even for absent records.
  const uint32_t bit = nextFlag_;
  nextFlag_ <<= 1;
  std::string out = "flags & ";
  return out.append(std::to_string(bit));
}

std::string Source::variable() {
  return numbered('v', ++variables_);
}

std::string Source::enumTable(std::span<const std::string_view> names) {
  // Tables are matched by the address of their names, not by content. For a new one the index
  // equals the number of tables so far, so the first is e0.
  const auto found = std::find(tableKeys_.begin(), tableKeys_.end(), names.data());
  const size_t index = static_cast<size_t>(found - tableKeys_.begin());
  if (found == tableKeys_.end()) {
    std::string table = "  const ";
    table.append(numbered('e', index)).append(" = [");
    for (size_t each = 0; each < names.size(); ++each) {
      if (each > 0) table.append(", ");
      table.append(quoted(names[each]));
    }
    table.append("];\n");
    tables_.push_back(std::move(table));
    tableKeys_.push_back(names.data());
  }
  return numbered('e', index);
}

std::string Source::text(std::string_view result) const {
  std::string out(kPrelude);
  for (const std::string& table : tables_) out.append(table);
  out.append("  return function build(flags");
  for (size_t index = 1; index <= arguments_; ++index)
    out.append(", a").append(std::to_string(index));
  out.append(", ...spread) {\n");
  // `rest` hides from the body how the collection values came: as the spread arguments themselves
  // or as the single array among them. `at` is the one cursor that all reads in the body share.
  out.append("    const rest = flags & ").append(std::to_string(kListsInArray));
  out.append(" ? spread[0] : spread;\n    let at = 0;\n");
  out.append(body_);
  out.append("    return ").append(result).append(";\n  };\n})()");
  return out;
}

ModuleResult<ListValues> ListValues::make(napi_env env, std::vector<napi_value>& arguments,
                                          size_t count) {
  ListValues values(env, arguments);
  // 1024 values still go as arguments; 1025 go into an array.
  if (count <= kMaxListArguments) {
    arguments.reserve(arguments.size() + count);
    return values;
  }
  // Made before any handle scope is opened, so the array's handle stays valid when the scopes of
  // its values close.
  NAPI_TRY(napi_create_array(env, &values.array_), "Failed to create napi Array");
  arguments.push_back(values.array_);
  return values;
}

ModuleResult<void> ListValues::openScope() {
  NAPI_TRY(napi_open_handle_scope(env_, &scope_), "Failed to open a napi handle scope");
  return {};
}

ModuleResult<void> ListValues::append(napi_value value) {
  NAPI_TRY(napi_set_element(env_, array_, next_, value),
           [&] { return "Failed to set element with index `" + std::to_string(next_) + "`"; });
  ++next_;
  // The array keeps the values alive once their handles are gone. 2500 values take scopes of 1024,
  // 1024 and 452; add() opens the next one when needed, and finish() closes the last.
  if (next_ % kValuesPerScope == 0) TRY(closeScope());
  return {};
}

ModuleResult<void> ListValues::closeScope() {
  if (scope_ == nullptr) return {};
  // The member is cleared before the call, so the destructor does not close the same scope again,
  // even after a failure.
  NAPI_TRY(napi_close_handle_scope(env_, std::exchange(scope_, nullptr)),
           "Failed to close a napi handle scope");
  return {};
}

ModuleResult<napi_value> undefinedValue(napi_env env) {
  napi_value undefined = nullptr;
  NAPI_TRY(napi_get_undefined(env, &undefined), "Failed to create napi undefined value");
  return undefined;
}

ModuleResult<napi_value> nullValue(napi_env env) {
  napi_value null = nullptr;
  NAPI_TRY(napi_get_null(env, &null), "Failed to create napi null value");
  return null;
}

size_t nextBuilderIndex() {
  // Shared by all environments, whose threads may ask at the same time for different record types,
  // hence the atomic.
  static std::atomic<size_t> next{0};
  return next.fetch_add(1);
}

ModuleResult<napi_value> builderAt(napi_env env, napi_value builders, size_t index,
                                   const std::string& source) {
  const auto position = static_cast<uint32_t>(index);
  uint32_t length = 0;
  NAPI_TRY(napi_get_array_length(env, builders, &length), "Failed to get the record builders");
  if (position < length) {
    napi_value builder = nullptr;
    NAPI_TRY(napi_get_element(env, builders, position, &builder),
             "Failed to get the record builder");
    // A slot may hold undefined, put there as filler when a builder with a higher index was
    // compiled first; it then counts as not compiled.
    napi_valuetype type = napi_undefined;
    NAPI_TRY(napi_typeof(env, builder, &type), "");
    if (type == napi_function) return builder;
  }
  // The array has no holes, so a read never reaches Array.prototype.
  TRY_ASSIGN(napi_value undefined, undefinedValue(env));
  // With length 1 and position 3, slots 1 and 2 are filled and the builder goes into slot 3 below.
  for (; length < position; ++length) {
    NAPI_TRY(napi_set_element(env, builders, length, undefined),
             "Failed to create the record builders");
  }
  napi_value script = nullptr;
  NAPI_TRY(napi_create_string_utf8(env, source.data(), source.size(), &script),
           "Failed to create the record builder");
  napi_value builder = nullptr;
  // The program calls its own outer function, so its value is the builder itself. If it fails,
  // nothing is stored and the next conversion compiles again.
  NAPI_TRY(napi_run_script(env, script, &builder), "Failed to create the record builder");
  NAPI_TRY(napi_set_element(env, builders, position, builder),
           "Failed to create the record builder");
  return builder;
}

}  // namespace record_builder

ModuleResult<napi_value> createRecordBuilder(napi_env env) {
  napi_value builders = nullptr;
  NAPI_TRY(napi_create_array(env, &builders), "Failed to create the record builders");
  return builders;
}

}  // namespace tagsmith
