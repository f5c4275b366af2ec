#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/result.hpp"

namespace tagsmith {

// Whole-file access for the cover read. Errors are the I/O error text:
// "<strerror> (os error N)" or "file name contained an unexpected NUL byte".
using IoResultBytes = Result<std::vector<uint8_t>, std::string>;

// Reads a regular file whole: as many bytes as the file had when it was opened, fewer if it ends
// sooner. The open never waits; a directory fails with EISDIR, a FIFO, socket or device (which may
// never end) with ENXIO.
IoResultBytes readWholeFile(const std::string& path);

}  // namespace tagsmith
