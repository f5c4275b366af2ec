#pragma once

#include <sys/stat.h>

#include "engine/io/file_commit.hpp"

namespace tagsmith {

enum class Replacement { Done, NotPossible };

// Writes the overlay's content to a new file beside the target and renames it over the target,
// keeping its owner, mode and extended attributes. NotPossible (with the target untouched and no
// new file left) where a rename would not keep the file as it was: other hard links, a directory
// that takes no new file, an owner or attribute the new file cannot be given, a mount point.
EngineResult<Replacement> replaceByNewFile(FileIo& io, const CommitTarget& target,
                                           const EditOverlay& edits, const struct stat& current);

// Removes the temporary files of our naming beside the file that no save holds any more: what a
// save killed between naming its new file and renaming it left behind.
void removeStaleTempsOf(FileIo& io, const std::string& path, const struct stat& current);

// The bytes of an extent that is not a source range, written at an offset.
EngineResult<void> writeExtentAt(FileIo& io, int fd, const EditOverlay& edits,
                                 const EditOverlay::Extent& extent, uint64_t offset);

// The overlay's whole content, written to another file from its start.
EngineResult<void> writeContentTo(FileIo& io, const CommitTarget& target, const EditOverlay& edits,
                                  int to);

// Fails with EFBIG when the process may not make a file this long.
EngineResult<void> checkFileSizeLimit(uint64_t length);

// Reserves [offset, offset + length) of the file's space. False where the file system cannot
// reserve space ahead: the writes that follow may then still find the disk full.
EngineResult<bool> reserveSpace(FileIo& io, int fd, int mode, uint64_t offset, uint64_t length);

}  // namespace tagsmith
