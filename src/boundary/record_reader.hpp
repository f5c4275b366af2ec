#pragma once

#include <node_api.h>

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "boundary/buffer_handle.hpp"
#include "boundary/env_context.hpp"
#include "boundary/js_values.hpp"
#include "boundary/module_error.hpp"
#include "boundary/property_keys.hpp"
#include "boundary/record_shape.hpp"

namespace tagsmith {

// A record converted from JavaScript whose byte sequences still are the caller's Buffers: they
// are empty in `record` until takeRecord() copies the bytes in.
template <RecordType Record>
struct Incoming {
  Record record;
  std::vector<BufferHandle> bytes;  // one per byte sequence of `record`, in forEachBytes order

  // The plain record, with the bytes copied out of the Buffers, whose references are released.
  // Runs on the worker, so the JavaScript thread never copies them.
  Record takeRecord() && {
    Record plain = std::move(record);
    size_t next = 0;
    forEachBytes(plain, [&](std::vector<uint8_t>& data) {
      if (next >= bytes.size()) return;
      const auto view = bytes[next].bytes();
      data.assign(view.begin(), view.end());
      bytes[next++].reset();
    });
    bytes.clear();
    return plain;
  }
};

template <class T>
inline constexpr bool kIsIncoming = false;
template <class Record>
inline constexpr bool kIsIncoming<Incoming<Record>> = true;

namespace record_reader {

// What the conversion of one record shares: the byte sequences it borrowed, in order.
struct Reader {
  napi_env env;
  const std::shared_ptr<EnvContext>& context;
  PropertyKeys keys;
  std::vector<BufferHandle>& bytes;
};

ModuleResult<uint32_t> arrayLength(napi_env env, napi_value value);
ModuleResult<napi_value> elementOf(napi_env env, napi_value array, uint32_t index);
// The own enumerable string keys of an object, as an array.
ModuleResult<napi_value> ownKeys(napi_env env, napi_value object);
ModuleResult<bool> isNull(napi_env env, napi_value value);
// The value's index in `names`, or the failure that names `enumName`.
ModuleResult<size_t> enumIndex(napi_env env, napi_value value, std::string_view enumName,
                               std::span<const std::string_view> names);

template <class T>
ModuleResult<T> valueFromJs(Reader& in, napi_value value);

template <RecordType Record>
ModuleResult<Record> recordFromJs(Reader& in, napi_value object) {
  Record record;
  const size_t firstKey = firstKeyOf<Record>();
  TRY(eachField<Record>([&](const auto& field, auto index) -> ModuleResult<void> {
    using Member = typename std::decay_t<decltype(field)>::Type;
    auto suffixed = [&](ModuleError error) {
      error.message.append(" on ")
          .append(RecordShape<Record>::kName)
          .append(".")
          .append(field.name);
      return fail(std::move(error));
    };
    auto name = in.keys[firstKey + index];
    if (!name) return suffixed(std::move(name).error());
    auto property = readProperty(in.env, object, *name, field.name);
    if (!property) return suffixed(std::move(property).error());
    if (!property->has_value()) {
      if constexpr (IsOptional<Member>::value) {
        return {};
      } else {
        return fail(ModuleError{ErrorStatus::InvalidArg,
                                "Missing field `" + std::string(field.name) + "`"});
      }
    }
    auto converted = valueFromJs<Unwrapped<Member>>(in, **property);
    if (!converted) return suffixed(std::move(converted).error());
    member(record, field) = std::move(converted).value();
    return {};
  }));
  return record;
}

template <class Element>
ModuleResult<std::vector<Element>> listFromJs(Reader& in, napi_value value) {
  TRY_ASSIGN(const uint32_t length, arrayLength(in.env, value));
  // No reserve: the length of a sparse array says nothing about what it holds.
  std::vector<Element> items;
  for (uint32_t index = 0; index < length; ++index) {
    TRY_ASSIGN(napi_value element, elementOf(in.env, value, index));
    TRY_ASSIGN(Element item, valueFromJs<Element>(in, element));
    items.push_back(std::move(item));
  }
  return items;
}

template <class Value>
ModuleResult<ObjectEntries<Value>> entriesFromJs(Reader& in, napi_value object) {
  TRY_ASSIGN(napi_value keys, ownKeys(in.env, object));
  TRY_ASSIGN(const uint32_t length, arrayLength(in.env, keys));
  ObjectEntries<Value> out;
  for (uint32_t index = 0; index < length; ++index) {
    TRY_ASSIGN(napi_value key, elementOf(in.env, keys, index));
    TRY_ASSIGN(std::string name, stringFromJs(in.env, key));
    napi_value value = nullptr;
    NAPI_TRY(napi_get_property(in.env, object, key, &value),
             [&] { return "Failed to get property with key `" + name + "`"; });
    if constexpr (IsOptional<Value>::value) {
      TRY_ASSIGN(const bool null, isNull(in.env, value));
      if (null) {
        out.entries.emplace_back(std::move(name), std::nullopt);
        continue;
      }
    }
    TRY_ASSIGN(Unwrapped<Value> converted, valueFromJs<Unwrapped<Value>>(in, value));
    out.entries.emplace_back(std::move(name), std::move(converted));
  }
  return out;
}

template <class T>
ModuleResult<T> valueFromJs(Reader& in, napi_value value) {
  if constexpr (std::is_same_v<T, std::string>) {
    return stringFromJs(in.env, value);
  } else if constexpr (std::is_same_v<T, uint32_t>) {
    return uint32FromJs(in.env, value);
  } else if constexpr (std::is_same_v<T, double>) {
    return doubleFromJs(in.env, value);
  } else if constexpr (std::is_same_v<T, bool>) {
    return booleanFromJs(in.env, value);
  } else if constexpr (NamedEnum<T>) {
    TRY_ASSIGN(const size_t index,
               enumIndex(in.env, value, EnumNames<T>::kName, EnumNames<T>::kNames));
    return static_cast<T>(index);
  } else if constexpr (std::is_same_v<T, std::vector<uint8_t>>) {
    TRY_ASSIGN(BufferHandle handle, BufferHandle::borrow(in.env, in.context, value));
    in.bytes.push_back(std::move(handle));
    return std::vector<uint8_t>();
  } else if constexpr (RecordType<T>) {
    return recordFromJs<T>(in, value);
  } else if constexpr (IsList<T>::value) {
    return listFromJs<typename IsList<T>::Element>(in, value);
  } else {
    static_assert(IsEntries<T>::value, "a field of a kind that has no conversion");
    return entriesFromJs<typename IsEntries<T>::Value>(in, value);
  }
}

}  // namespace record_reader

// The JavaScript object `value` as a `Record`, by the record type's table.
template <RecordType Record>
ModuleResult<Incoming<Record>> recordFromJs(napi_env env,
                                            const std::shared_ptr<EnvContext>& context,
                                            napi_value value) {
  TRY_ASSIGN(PropertyKeys keys, context->propertyKeys(env));
  Incoming<Record> incoming;
  record_reader::Reader in{env, context, std::move(keys), incoming.bytes};
  TRY_ASSIGN(incoming.record, record_reader::recordFromJs<Record>(in, value));
  return incoming;
}

}  // namespace tagsmith
