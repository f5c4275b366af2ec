#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/result.hpp"

namespace tagsmith {

// Whole-file access for the cover operations. Errors are the I/O error text:
// "<strerror> (os error N)", "file name contained an unexpected NUL byte" or
// "failed to write whole buffer".
using IoResultBytes = Result<std::vector<uint8_t>, std::string>;
using IoResultVoid = Result<void, std::string>;

// Reads a file to its end (a directory fails on the first read, with EISDIR).
IoResultBytes readWholeFile(const std::string& path);

// Makes the file hold exactly these bytes. The target is opened for writing first (created when
// missing, never truncated), so a file the process may not write is refused untouched. The bytes
// then go to a new file beside the target, which is synced, given the target's mode and owner and
// renamed over it: a failure before the rename leaves the old content in place. A symbolic link
// has its target replaced, not itself. Where a rename would not do (the directory takes no new
// file, the file has other hard links, is a mount point or is not a regular file, or the new file
// cannot be given its owner) the file is truncated and rewritten in place through the descriptor
// already open.
IoResultVoid replaceFileContents(const std::string& path, std::span<const uint8_t> bytes);

}  // namespace tagsmith
