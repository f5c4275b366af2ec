#pragma once

#include <string>
#include <string_view>

namespace tagsmith {

// The name Node.js gives a system error number as an error's code ("ENOENT"), or "UNKNOWN".
std::string_view systemErrorName(int osError);

// "<code>: <the system's description>, '<path>'", without the path where there is none.
std::string systemErrorMessage(std::string_view code, int osError, std::string_view path);

}  // namespace tagsmith
