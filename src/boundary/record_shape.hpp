#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "boundary/module_error.hpp"

// A record type exchanged with JavaScript is described by one table of its fields, and that
// table drives both directions (a JavaScript object into the record, the record into a new
// object) and the source of the function that builds its objects. A record type declares it by
// specialising RecordShape:
//
//   template <> struct RecordShape<ApiPosition> {
//     static constexpr std::string_view kName = "ApiPosition";  // names it in messages
//     static constexpr std::tuple kFields{Field<&ApiPosition::no>{"no"},
//                                         Field<&ApiPosition::of>{"of"}};
//   };
//
// The fields are read and set in the order of the table. A member's type gives its kind of
// JavaScript value:
//   std::string           a string
//   uint32_t              a number (read as napi_get_value_uint32 reads it)
//   double                a number
//   bool                  a boolean
//   an enum with EnumNames  one of its names, a string
//   std::vector<uint8_t>  a Buffer (read in place while the call runs, a new Buffer on the way out)
//   a record type         a plain object, by that type's own table
//   std::vector<T>        an array of T
//   ObjectEntries<T>      a plain object of any keys, each value a T (std::optional<T>: or null)
// A member wrapped in std::optional is a field that may be absent (undefined in JavaScript;
// absent is not null); any other member is a field the object must have.

namespace tagsmith {

template <class Record>
struct RecordShape;

// An enumeration exchanged as the names of its values, indexed by value:
//   template <> struct EnumNames<ApiAudioImageType> {
//     static constexpr std::string_view kName = "ApiAudioImageType";
//     static constexpr const auto& kNames = kAudioImageTypeNames;
//   };
template <class Enum>
struct EnumNames;

// The own enumerable properties of an object whose keys are data, in their order.
template <class Value>
struct ObjectEntries {
  std::vector<std::pair<std::string, Value>> entries;
  bool operator==(const ObjectEntries&) const = default;
};

template <class>
struct MemberTraits;
template <class Record, class Member>
struct MemberTraits<Member Record::*> {
  using Type = Member;
};

template <auto Member>
struct Field {
  using Type = typename MemberTraits<decltype(Member)>::Type;
  static constexpr auto kMember = Member;
  std::string_view name;
};

template <class T>
concept RecordType = requires {
  RecordShape<T>::kFields;
};

template <class T>
concept NamedEnum = std::is_enum_v<T> && requires {
  EnumNames<T>::kNames;
};

template <class T>
struct IsOptional : std::false_type {
  using Value = T;
};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {
  using Value = T;
};
template <class T>
using Unwrapped = typename IsOptional<T>::Value;

template <class T>
struct IsList : std::false_type {};
template <class T>
struct IsList<std::vector<T>> : std::bool_constant<!std::is_same_v<T, uint8_t>> {
  using Element = T;
};

template <class T>
struct IsEntries : std::false_type {};
template <class T>
struct IsEntries<ObjectEntries<T>> : std::true_type {
  using Value = T;
};

// A value made of other values, whose count goes ahead of them.
template <class T>
inline constexpr bool kIsCollection = IsList<T>::value || IsEntries<T>::value;

template <class T>
inline constexpr bool kIsScalar =
    std::is_same_v<T, std::string> || std::is_same_v<T, uint32_t> || std::is_same_v<T, double> ||
    std::is_same_v<T, bool> || std::is_same_v<T, std::vector<uint8_t>> || NamedEnum<T>;

template <RecordType Record>
inline constexpr size_t kFieldCount =
    std::tuple_size_v<std::decay_t<decltype(RecordShape<Record>::kFields)>>;

// Calls `visit(field, index)` for each field of the table in order, while it returns true;
// returns whether every call did.
template <RecordType Record, class Visit>
constexpr bool visitFields(Visit&& visit) {
  return [&]<size_t... Index>(std::index_sequence<Index...>) {
    return (visit(std::get<Index>(RecordShape<Record>::kFields),
                  std::integral_constant<size_t, Index>()) &&
            ...);
  }
  (std::make_index_sequence<kFieldCount<Record>>());
}

// Calls `visit(field, index)` for each field of the table in order until one fails; returns
// that failure.
template <RecordType Record, class Visit>
ModuleResult<void> eachField(Visit&& visit) {
  std::optional<ModuleError> failure;
  visitFields<Record>([&](const auto& field, auto index) {
    ModuleResult<void> done = visit(field, index);
    if (done) return true;
    failure = std::move(done).error();
    return false;
  });
  if (failure) return fail(std::move(*failure));
  return {};
}

// The member of `record` that `field` names.
template <class Record, auto Member>
constexpr auto& member(Record& record, const Field<Member>&) {
  return record.*Member;
}

// Whether a field's value is there, and a pointer to it (null when it is not).
template <class T>
auto* present(T& value) {
  if constexpr (IsOptional<std::remove_const_t<T>>::value) {
    return value ? &*value : nullptr;
  } else {
    return &value;
  }
}

// Calls `visit(bytes)` for every byte-sequence value in `value`, in the order of the tables,
// depth first: the order in which the values are read from JavaScript.
template <class T, class Visit>
void forEachBytes(T& value, Visit&& visit) {
  using Plain = std::remove_const_t<T>;
  if constexpr (std::is_same_v<Plain, std::vector<uint8_t>>) {
    visit(value);
  } else if constexpr (IsOptional<Plain>::value) {
    if (value) forEachBytes(*value, visit);
  } else if constexpr (RecordType<Plain>) {
    visitFields<Plain>([&](const auto& field, auto) {
      forEachBytes(member(value, field), visit);
      return true;
    });
  } else if constexpr (IsList<Plain>::value) {
    for (auto& element : value) forEachBytes(element, visit);
  } else if constexpr (IsEntries<Plain>::value) {
    for (auto& entry : value.entries) forEachBytes(entry.second, visit);
  }
}

}  // namespace tagsmith
