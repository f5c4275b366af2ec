// A test-only addon: the same registration and bridge as the shipped one, with functions of
// every result kind and functions that fault, so the JavaScript tests can drive the bridge
// without audio files.
#include <sys/xattr.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "boundary/bridge.hpp"
#include "boundary/export_registry.hpp"
#include "boundary/module_state.hpp"
#include "boundary/record_values.hpp"

namespace tagsmith {

namespace {

void sleepMilliseconds(const std::string& text) {
  unsigned milliseconds = 0;
  std::from_chars(text.data(), text.data() + text.size(), milliseconds);
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

ModuleResult<ApiAudioTags> echo_tags(IncomingAudioTags tags) {
  return std::move(tags).takeRecord();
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
