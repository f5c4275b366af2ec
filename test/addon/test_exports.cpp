// A test-only addon: the same registration and bridge as the shipped one, with functions of
// every result kind and functions that fault, so the JavaScript tests can drive the bridge
// without audio files.
#include <sys/xattr.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "boundary/bridge.hpp"
#include "boundary/export_registry.hpp"
#include "boundary/module_state.hpp"
#include "boundary/record_values.hpp"

namespace tagsmith {

namespace {

// A record of every kind of field, for the tests of the record tables.
enum class Shade : uint8_t { Light, Dark };
constexpr std::array<std::string_view, 2> kShadeNames = {"Light", "Dark"};

struct Inner {
  std::string name;
  std::optional<uint32_t> count;
};

struct Element {
  std::optional<Inner> inner;
  ObjectEntries<std::vector<std::string>> fields;
  std::vector<uint8_t> data;
  double real = 0;
};

struct Sample {
  std::string name;
  std::optional<std::string> text;
  std::optional<uint32_t> number;
  std::optional<double> real;
  std::optional<bool> flag;
  std::optional<Shade> shade;
  std::optional<std::vector<uint8_t>> bytes;
  std::optional<Inner> inner;
  Inner held;
  std::optional<std::vector<Inner>> inners;
  std::optional<std::vector<std::vector<std::string>>> nested;
  std::optional<ObjectEntries<std::vector<std::string>>> fields;
  std::optional<ObjectEntries<std::optional<std::vector<std::string>>>> changes;
  std::optional<std::vector<Element>> elements;
};

}  // namespace

template <>
struct EnumNames<Shade> {
  static constexpr std::string_view kName = "Shade";
  static constexpr const auto& kNames = kShadeNames;
};

template <>
struct RecordShape<Inner> {
  static constexpr std::string_view kName = "Inner";
  static constexpr std::tuple kFields{Field<&Inner::name>{"name"}, Field<&Inner::count>{"count"}};
};

template <>
struct RecordShape<Element> {
  static constexpr std::string_view kName = "Element";
  static constexpr std::tuple kFields{
      Field<&Element::inner>{"inner"},
      Field<&Element::fields>{"fields"},
      Field<&Element::data>{"data"},
      Field<&Element::real>{"real"},
  };
};

template <>
struct RecordShape<Sample> {
  static constexpr std::string_view kName = "Sample";
  static constexpr std::tuple kFields{
      Field<&Sample::name>{"name"},       Field<&Sample::text>{"text"},
      Field<&Sample::number>{"number"},   Field<&Sample::real>{"real"},
      Field<&Sample::flag>{"flag"},       Field<&Sample::shade>{"shade"},
      Field<&Sample::bytes>{"bytes"},     Field<&Sample::inner>{"inner"},
      Field<&Sample::held>{"held"},       Field<&Sample::inners>{"inners"},
      Field<&Sample::nested>{"nested"},   Field<&Sample::fields>{"fields"},
      Field<&Sample::changes>{"changes"}, Field<&Sample::elements>{"elements"},
  };
};

namespace {

void sleepMilliseconds(const std::string& text) {
  unsigned milliseconds = 0;
  std::from_chars(text.data(), text.data() + text.size(), milliseconds);
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

ModuleResult<ApiAudioTags> echo_tags(IncomingAudioTags tags) {
  return std::move(tags).takeRecord();
}

ModuleResult<Sample> echo_sample(Incoming<Sample> sample) {
  return std::move(sample).takeRecord();
}

ModuleResult<Nothing> sleep_for(std::string milliseconds) {
  sleepMilliseconds(milliseconds);
  return Nothing{};
}

// Holds the Buffer for the given time, then answers a copy of its bytes.
ModuleResult<BufferHandle> copy_bytes(BufferHandle bytes, std::string milliseconds) {
  sleepMilliseconds(milliseconds);
  const auto view = bytes.bytes();
  return BufferHandle::own(std::vector<uint8_t>(view.begin(), view.end()));
}

ModuleResult<std::optional<BufferHandle>> copy_bytes_if_any(BufferHandle bytes) {
  const auto view = bytes.bytes();
  if (view.empty()) return std::optional<BufferHandle>();
  return std::optional<BufferHandle>(
      BufferHandle::own(std::vector<uint8_t>(view.begin(), view.end())));
}

ModuleResult<Nothing> fail_with(std::string message) {
  return fail(ModuleError{ErrorStatus::GenericFailure, std::move(message)});
}

ModuleResult<Nothing> throw_std(std::string message) {
  throw std::runtime_error(message);
}

ModuleResult<Nothing> throw_other(std::string) {
  struct NotAnException {};
  throw NotAnException{};
}

// Extended attributes for the save tests, which cannot count on setfattr and getfattr (Node has
// no call for them).
ModuleResult<Nothing> set_xattr(std::string path, std::string name, std::string value) {
  if (::setxattr(path.c_str(), name.c_str(), value.data(), value.size(), 0) != 0) {
    return fail(ModuleError{ErrorStatus::GenericFailure, std::strerror(errno)});
  }
  return Nothing{};
}

ModuleResult<std::optional<BufferHandle>> get_xattr(std::string path, std::string name) {
  const ssize_t size = ::getxattr(path.c_str(), name.c_str(), nullptr, 0);
  std::vector<uint8_t> value(size > 0 ? size_t(size) : 0);
  if (size < 0 || ::getxattr(path.c_str(), name.c_str(), value.data(), value.size()) != size) {
    if (errno == ENODATA) return std::optional<BufferHandle>();
    return fail(ModuleError{ErrorStatus::GenericFailure, std::strerror(errno)});
  }
  return std::optional<BufferHandle>(BufferHandle::own(std::move(value)));
}

constexpr FunctionExport kLeadingExports[] = {
    {"echoTags", "echo_tags", entryCallback<&echo_tags>},
    {"sleep", "sleep_for", entryCallback<&sleep_for>},
};

// Node-API refuses to create a function without a callback, so these fail to register.
constexpr FunctionExport kBrokenExports[] = {
    {"brokenFirst", "broken_first", nullptr},
    {"brokenSecond", "broken_second", nullptr},
};

constexpr FunctionExport kTrailingExports[] = {
    {"echoSample", "echo_sample", entryCallback<&echo_sample>},
    {"copyBytes", "copy_bytes", entryCallback<&copy_bytes>},
    {"copyBytesIfAny", "copy_bytes_if_any", entryCallback<&copy_bytes_if_any>},
    {"failWith", "fail_with", entryCallback<&fail_with>},
    {"throwStd", "throw_std", entryCallback<&throw_std>},
    {"throwOther", "throw_other", entryCallback<&throw_other>},
    {"setXattr", "set_xattr", entryCallback<&set_xattr>},
    {"getXattr", "get_xattr", entryCallback<&get_xattr>},
};

// With TAGSMITH_TEST_BROKEN_EXPORTS set when the library loads, two exports that cannot be
// defined sit in the middle of the table, so a test can watch a registration fail.
[[maybe_unused]] const bool kExportsRegistered = [] {
  registerExport("AudioImageType", defineAudioImageType);
  registerFunctionExports(kLeadingExports);
  if (std::getenv("TAGSMITH_TEST_BROKEN_EXPORTS") != nullptr)
    registerFunctionExports(kBrokenExports);
  registerFunctionExports(kTrailingExports);
  return true;
}();

[[maybe_unused]] const bool kExitHandlerRegistered = registerExitHandler();

}  // namespace

}  // namespace tagsmith
