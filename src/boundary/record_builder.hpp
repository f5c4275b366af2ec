#pragma once

#include <node_api.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "boundary/buffer_handle.hpp"
#include "boundary/js_values.hpp"
#include "boundary/module_error.hpp"
#include "boundary/record_shape.hpp"

// Result objects are built by a small JavaScript function per record type, made from the record
// type's table and compiled once per environment: it sets the fields of fresh objects in
// compiled code, where setting them one by one through Node-API walks the objects' shape
// transitions for every field of every record.
//
// Its arguments, by position: a word of flags, then one argument for each value of the record
// and of the records it holds directly (undefined when absent); a held record that may be absent
// is present by flag. A collection's argument is its count, and its values come behind the fixed
// arguments, in the order the function reads them: each list element's values in turn, each
// entry's key and then its value, depth first. A record inside a collection goes as its values,
// one that may be absent behind a marker (true, or undefined when absent); a value of an entry
// that may be null behind a marker (true, or null). Every argument takes room on the JavaScript
// stack, so past kMaxListArguments collection values they go instead as one array, the only
// argument after the fixed ones, with kListsInArray set.

namespace tagsmith {

namespace record_builder {

inline constexpr uint32_t kListsInArray = 1;
inline constexpr size_t kMaxListArguments = 1024;
// Room for the arguments of most records, taken at once.
inline constexpr size_t kArgumentsReserved = 64;

// The source of a builder, written while its record type's table is walked.
class Source {
 public:
  std::string argument();
  // The test of the next flag bit.
  std::string flag();
  std::string variable();
  // The name of a constant array holding `names`, one per enumeration.
  std::string enumTable(std::span<const std::string_view> names);
  template <class... Parts>
  void line(const Parts&... parts) {
    (body_.append(parts), ...);
    body_.push_back('\n');
  }
  // The whole program, whose value is the builder; `result` is what the body builds.
  std::string text(std::string_view result) const;

 private:
  std::string body_;
  std::vector<std::string> tables_;
  std::vector<const std::string_view*> tableKeys_;
  size_t arguments_ = 0;
  size_t variables_ = 0;
  uint32_t nextFlag_ = kListsInArray << 1;
};

// A JavaScript string literal of `text`.
std::string quoted(std::string_view text);
// ".name", or ["name"] where the name is no identifier.
std::string propertyAccess(std::string_view name);

template <class T>
std::string valueExpression(Source& source, const std::string& value) {
  if constexpr (NamedEnum<T>) {
    return source.enumTable(EnumNames<T>::kNames) + "[" + value + "]";
  } else {
    return value;
  }
}

// Where the values of an object come from: the fixed arguments, or the collection values.
enum class Place { Arguments, Rest };

template <Place From>
std::string nextValue(Source& source) {
  if constexpr (From == Place::Arguments) {
    return source.argument();
  } else {
    std::string value = source.variable();
    source.line("const ", value, " = rest[at++];");
    return value;
  }
}

template <class T>
std::string restValueSource(Source& source);

// Writes the statements that read a collection of `count` values and returns its name.
template <class T>
std::string collectionSource(Source& source, const std::string& count) {
  std::string out = source.variable();
  const std::string index = source.variable();
  if constexpr (IsList<T>::value) {
    source.line("const ", out, " = [];");
    source.line("for (let ", index, " = 0; ", index, " < ", count, "; ", index, "++) {");
    const std::string element = restValueSource<typename IsList<T>::Element>(source);
    source.line(out, "[", index, "] = ", element, ";");
  } else {
    using Value = typename IsEntries<T>::Value;
    source.line("const ", out, " = {};");
    source.line("for (let ", index, " = 0; ", index, " < ", count, "; ", index, "++) {");
    const std::string key = nextValue<Place::Rest>(source);
    if constexpr (IsOptional<Value>::value) {
      const std::string value = source.variable();
      source.line("let ", value, " = null;");
      source.line("if (rest[at++] !== null) {");
      source.line(value, " = ", restValueSource<Unwrapped<Value>>(source), ";");
      source.line("}");
      source.line("put(", out, ", ", key, ", ", value, ");");
    } else {
      const std::string value = restValueSource<Value>(source);
      source.line("put(", out, ", ", key, ", ", value, ");");
    }
  }
  source.line("}");
  return out;
}

// Writes the statements that build one object of `Record` from the values at `From` and
// returns its name. A record it holds is built from the same place.
template <RecordType Record, Place From>
std::string objectSource(Source& source) {
  std::string object = source.variable();
  // The leading required values go into the literal, the rest one by one.
  std::string literal;
  bool open = true;
  auto close = [&] {
    if (!open) return;
    open = false;
    source.line("const ", object, " = {", literal, "};");
  };
  visitFields<Record>([&](const auto& field, auto) {
    using Member = typename std::decay_t<decltype(field)>::Type;
    using T = Unwrapped<Member>;
    constexpr bool kOptional = IsOptional<Member>::value;
    const std::string target = object + propertyAccess(field.name);
    if constexpr (RecordType<T>) {
      close();
      if constexpr (kOptional) {
        if constexpr (From == Place::Arguments) {
          source.line("if (", source.flag(), ") {");
        } else {
          source.line("if (rest[at++] !== undefined) {");
        }
      }
      source.line(target, " = ", objectSource<T, From>(source), ";");
      if constexpr (kOptional) source.line("}");
    } else if constexpr (kIsCollection<T>) {
      close();
      const std::string count = nextValue<From>(source);
      if constexpr (kOptional) source.line("if (", count, " !== undefined) {");
      source.line(target, " = ", collectionSource<T>(source, count), ";");
      if constexpr (kOptional) source.line("}");
    } else if (!kOptional && open) {
      if (!literal.empty()) literal.append(", ");
      const std::string value = nextValue<From>(source);
      literal.append(quoted(field.name)).append(": ").append(valueExpression<T>(source, value));
    } else {
      close();
      const std::string value = nextValue<From>(source);
      const std::string expression = valueExpression<T>(source, value);
      if constexpr (kOptional) {
        source.line("if (", value, " !== undefined) ", target, " = ", expression, ";");
      } else {
        source.line(target, " = ", expression, ";");
      }
    }
    return true;
  });
  close();
  return object;
}

template <class T>
std::string restValueSource(Source& source) {
  if constexpr (RecordType<T>) {
    return objectSource<T, Place::Rest>(source);
  } else if constexpr (kIsCollection<T>) {
    const std::string count = nextValue<Place::Rest>(source);
    return collectionSource<T>(source, count);
  } else {
    return valueExpression<T>(source, nextValue<Place::Rest>(source));
  }
}

// The number of flags a builder of `Record` uses beside kListsInArray: one for each record held
// directly that may be absent.
template <RecordType Record>
constexpr uint32_t heldFlagCount() {
  uint32_t count = 0;
  visitFields<Record>([&](const auto& field, auto) {
    using Member = typename std::decay_t<decltype(field)>::Type;
    if constexpr (RecordType<Unwrapped<Member>>) {
      count += (IsOptional<Member>::value ? 1 : 0) + heldFlagCount<Unwrapped<Member>>();
    }
    return true;
  });
  return count;
}

// The program whose value is the builder of `Record`.
template <RecordType Record>
const std::string& builderSource() {
  static const std::string text = [] {
    Source source;
    const std::string result = objectSource<Record, Place::Arguments>(source);
    return source.text(result);
  }();
  return text;
}

// The values behind the fixed arguments go to a sink: counted first, then made.
struct CountingSink {
  size_t count = 0;
  template <class Make>
  ModuleResult<void> add(Make&&) {
    ++count;
    return {};
  }
};

// The collection values of a result record, behind the fixed arguments of the builder: as
// arguments while they are few, else set one by one into an array that follows the fixed
// arguments. The values set into the array are made in handle scopes of a bounded size, so a
// collection of any length holds a bounded number of handles at a time.
class ListValues {
 public:
  static ModuleResult<ListValues> make(napi_env env, std::vector<napi_value>& arguments,
                                       size_t count);

  ListValues(ListValues&& other) noexcept
      : env_(other.env_),
        arguments_(other.arguments_),
        array_(other.array_),
        next_(other.next_),
        scope_(std::exchange(other.scope_, nullptr)) {}
  ListValues(const ListValues&) = delete;
  ListValues& operator=(const ListValues&) = delete;
  ListValues& operator=(ListValues&&) = delete;
  ~ListValues() { std::ignore = closeScope(); }

  bool inArray() const { return array_ != nullptr; }

  template <class Make>
  ModuleResult<void> add(Make&& make) {
    if (array_ == nullptr) {
      TRY_ASSIGN(napi_value value, make());
      arguments_.push_back(value);
      return {};
    }
    if (scope_ == nullptr) TRY(openScope());
    TRY_ASSIGN(napi_value value, make());
    TRY(append(value));
    return {};
  }

  ModuleResult<void> finish() { return closeScope(); }

 private:
  static constexpr uint32_t kValuesPerScope = 1024;

  ListValues(napi_env env, std::vector<napi_value>& arguments) : env_(env), arguments_(arguments) {}

  ModuleResult<void> openScope();
  ModuleResult<void> append(napi_value value);
  ModuleResult<void> closeScope();

  napi_env env_;
  std::vector<napi_value>& arguments_;
  napi_value array_ = nullptr;
  uint32_t next_ = 0;
  napi_handle_scope scope_ = nullptr;
};

ModuleResult<napi_value> undefinedValue(napi_env env);
ModuleResult<napi_value> nullValue(napi_env env);

template <class T>
ModuleResult<napi_value> scalarToJs(napi_env env, T& value) {
  if constexpr (std::is_same_v<T, std::string>) {
    return stringToJs(env, value);
  } else if constexpr (std::is_same_v<T, uint32_t>) {
    return uint32ToJs(env, value);
  } else if constexpr (std::is_same_v<T, double>) {
    return doubleToJs(env, value);
  } else if constexpr (std::is_same_v<T, bool>) {
    return booleanToJs(env, value);
  } else if constexpr (NamedEnum<T>) {
    return uint32ToJs(env, static_cast<uint32_t>(value));
  } else {
    static_assert(std::is_same_v<T, std::vector<uint8_t>>, "a field of a kind with no value");
    return BufferHandle::own(std::move(value)).toJs(env);
  }
}

template <class T>
size_t countOf(const T& collection) {
  if constexpr (IsList<T>::value) {
    return collection.size();
  } else {
    return collection.entries.size();
  }
}

// The fixed arguments of a record and of the records it holds directly (`record` is null when
// absent: its arguments are undefined).
struct FixedArguments {
  napi_env env;
  napi_value undefined;
  std::vector<napi_value>& values;
  uint32_t flags = 0;
  uint32_t nextFlag = kListsInArray << 1;
};

template <RecordType Record>
ModuleResult<void> fixedValues(FixedArguments& out, Record* record) {
  return eachField<Record>([&](const auto& field, auto) -> ModuleResult<void> {
    using Member = typename std::decay_t<decltype(field)>::Type;
    using T = Unwrapped<Member>;
    T* const value = record == nullptr ? nullptr : present(member(*record, field));
    if constexpr (RecordType<T>) {
      if constexpr (IsOptional<Member>::value) {
        if (value != nullptr) out.flags |= out.nextFlag;
        out.nextFlag <<= 1;
      }
      return fixedValues<T>(out, value);
    } else {
      napi_value made = out.undefined;
      if constexpr (kIsCollection<T>) {
        if (value != nullptr) {
          TRY_ASSIGN(made, uint32ToJs(out.env, static_cast<uint32_t>(countOf(*value))));
        }
      } else {
        if (value != nullptr) {
          TRY_ASSIGN(made, scalarToJs(out.env, *value));
        }
      }
      out.values.push_back(made);
      return {};
    }
  });
}

template <class Sink, class T>
ModuleResult<void> restValues(Sink& sink, napi_env env, T& value);

template <class Sink, class T>
ModuleResult<void> collectionValues(Sink& sink, napi_env env, T& collection) {
  if constexpr (IsList<T>::value) {
    for (auto& element : collection) TRY(restValues(sink, env, element));
  } else {
    using Value = typename IsEntries<T>::Value;
    for (auto& entry : collection.entries) {
      auto& value = entry.second;
      TRY(sink.add([&] { return stringToJs(env, entry.first); }));
      if constexpr (IsOptional<Value>::value) {
        TRY(sink.add([&] { return value ? booleanToJs(env, true) : nullValue(env); }));
        if (value) TRY(restValues(sink, env, *value));
      } else {
        TRY(restValues(sink, env, value));
      }
    }
  }
  return {};
}

// The collection values of a record whose values are fixed arguments: those of its collections
// and of the records it holds, in the order of the table.
template <class Sink, RecordType Record>
ModuleResult<void> fixedCollectionValues(Sink& sink, napi_env env, Record& record) {
  return eachField<Record>([&](const auto& field, auto) -> ModuleResult<void> {
    using T = Unwrapped<typename std::decay_t<decltype(field)>::Type>;
    T* const value = present(member(record, field));
    if (value == nullptr) return {};
    if constexpr (RecordType<T>) {
      return fixedCollectionValues(sink, env, *value);
    } else if constexpr (kIsCollection<T>) {
      return collectionValues(sink, env, *value);
    } else {
      return {};
    }
  });
}

// All values of one collection element or entry value, in the order the builder reads them.
template <class Sink, class T>
ModuleResult<void> restValues(Sink& sink, napi_env env, T& value) {
  if constexpr (RecordType<T>) {
    return eachField<T>([&](const auto& field, auto) -> ModuleResult<void> {
      using Member = typename std::decay_t<decltype(field)>::Type;
      using Inner = Unwrapped<Member>;
      Inner* const inner = present(member(value, field));
      if constexpr (RecordType<Inner> && IsOptional<Member>::value) {
        TRY(sink.add([&] { return inner ? booleanToJs(env, true) : undefinedValue(env); }));
        if (inner != nullptr) TRY(restValues(sink, env, *inner));
        return {};
      } else if constexpr (RecordType<Inner>) {
        return restValues(sink, env, *inner);
      } else if constexpr (kIsCollection<Inner>) {
        TRY(sink.add([&]() -> ModuleResult<napi_value> {
          if (inner == nullptr) return undefinedValue(env);
          return uint32ToJs(env, static_cast<uint32_t>(countOf(*inner)));
        }));
        if (inner != nullptr) TRY(collectionValues(sink, env, *inner));
        return {};
      } else {
        return sink.add([&]() -> ModuleResult<napi_value> {
          if (inner == nullptr) return undefinedValue(env);
          return scalarToJs(env, *inner);
        });
      }
    });
  } else if constexpr (kIsCollection<T>) {
    TRY(sink.add([&] { return uint32ToJs(env, static_cast<uint32_t>(countOf(value))); }));
    return collectionValues(sink, env, value);
  } else {
    return sink.add([&] { return scalarToJs(env, value); });
  }
}

// The environment's builder of the record type numbered `index`, compiled from `source` the
// first time; `builders` is the environment's array of them.
ModuleResult<napi_value> builderAt(napi_env env, napi_value builders, size_t index,
                                   const std::string& source);
size_t nextBuilderIndex();

template <RecordType Record>
size_t builderIndexOf() {
  static const size_t index = nextBuilderIndex();
  return index;
}

}  // namespace record_builder

// A new object of `record`, by the builder of its type; its byte sequences move into new
// Buffers.
// `builders` is what createRecordBuilder made for the environment.
template <RecordType Record>
ModuleResult<napi_value> recordToJs(napi_env env, napi_value builders, Record& record) {
  namespace rb = record_builder;
  static_assert(rb::heldFlagCount<Record>() < 31, "more held records than flag bits");
  TRY_ASSIGN(napi_value builder, rb::builderAt(env, builders, rb::builderIndexOf<Record>(),
                                               rb::builderSource<Record>()));
  TRY_ASSIGN(napi_value undefined, rb::undefinedValue(env));
  std::vector<napi_value> arguments;
  arguments.reserve(rb::kArgumentsReserved);
  arguments.push_back(undefined);
  rb::FixedArguments fixed{env, undefined, arguments};
  TRY(rb::fixedValues(fixed, &record));
  // The fixed arguments are all made by now: what follows may be made in handle scopes that
  // close before the builder is called.
  rb::CountingSink counted;
  TRY(rb::fixedCollectionValues(counted, env, record));
  TRY_ASSIGN(rb::ListValues lists, rb::ListValues::make(env, arguments, counted.count));
  TRY(rb::fixedCollectionValues(lists, env, record));
  if (lists.inArray()) fixed.flags |= rb::kListsInArray;
  TRY(lists.finish());
  TRY_ASSIGN(arguments[0], uint32ToJs(env, fixed.flags));
  napi_value object = nullptr;
  NAPI_TRY(napi_call_function(env, undefined, builder, arguments.size(), arguments.data(), &object),
           "Failed to create napi Object");
  return object;
}

// The array that holds an environment's builders, one per record type, each compiled the first
// time a record of its type is converted.
ModuleResult<napi_value> createRecordBuilder(napi_env env);

}  // namespace tagsmith
