/*
 * Turns an operating system error number into its symbolic name and into a message in the style of
 * Node.js. The caller looks up the name first and passes it back in as the code that starts the
 * message.
 */
#include "boundary/metadata/system_error_names.hpp"

#include <array>
#include <cerrno>
#include <cstring>

#include "engine/platform/platform.hpp"

namespace tagsmith {

namespace {

struct SystemErrorName {
  int number;
  std::string_view name;
};

// The errors a file can be opened, read, written or renamed with.
constexpr auto kSystemErrorNames = std::to_array<SystemErrorName>({
    {EPERM, "EPERM"},
    {ENOENT, "ENOENT"},
    {EINTR, "EINTR"},
    {EIO, "EIO"},
    {ENXIO, "ENXIO"},
    {EBADF, "EBADF"},
    {EAGAIN, "EAGAIN"},
    {ENOMEM, "ENOMEM"},
    {EACCES, "EACCES"},
    {EFAULT, "EFAULT"},
    {EBUSY, "EBUSY"},
    {EEXIST, "EEXIST"},
    {EXDEV, "EXDEV"},
    {ENODEV, "ENODEV"},
    {ENOTDIR, "ENOTDIR"},
    {EISDIR, "EISDIR"},
    {EINVAL, "EINVAL"},
    {ENFILE, "ENFILE"},
    {EMFILE, "EMFILE"},
    {ETXTBSY, "ETXTBSY"},
    {EFBIG, "EFBIG"},
    {ENOSPC, "ENOSPC"},
    {ESPIPE, "ESPIPE"},
    {EROFS, "EROFS"},
    {EMLINK, "EMLINK"},
    {EPIPE, "EPIPE"},
    {ENAMETOOLONG, "ENAMETOOLONG"},
    {ENOLCK, "ENOLCK"},
    {ENOSYS, "ENOSYS"},
    {ENOTEMPTY, "ENOTEMPTY"},
    {ELOOP, "ELOOP"},
    {EOVERFLOW, "EOVERFLOW"},
    {ENOTSUP, "ENOTSUP"},
    {ETIMEDOUT, "ETIMEDOUT"},
#ifdef ESTALE
    {ESTALE, "ESTALE"},
#endif
#ifdef EDQUOT
    {EDQUOT, "EDQUOT"},
#endif
    {ECANCELED, "ECANCELED"},
});

}  // namespace

// A linear search, as the table is short and in no order to rely on. A number not listed gives
// "UNKNOWN", never an empty name.
std::string_view systemErrorName(int osError) {
  for (const SystemErrorName& entry : kSystemErrorNames) {
    if (entry.number == osError) return entry.name;
  }
  return "UNKNOWN";
}

// For ENOENT described as "No such file or directory" and the path a.mp3, the result is "ENOENT:
// no such file or directory, 'a.mp3'".
std::string systemErrorMessage(std::string_view code, int osError, std::string_view path) {
  std::string message(code);
  message.append(": ");
  char buffer[256];
  std::string description = platform::errorText(osError, buffer, sizeof buffer);
  // Node.js describes system errors in lower case ("no such file or directory").
  if (!description.empty() && description[0] >= 'A' && description[0] <= 'Z') {
    // 'N' is 78, so 78 - 65 + 97 gives 110, which is 'n'.
    description[0] = char(description[0] - 'A' + 'a');
  }
  message.append(description);
  // Calls on bytes pass an empty path, and their message ends with the description.
  if (!path.empty()) message.append(", '").append(path).append("'");
  return message;
}

}  // namespace tagsmith
