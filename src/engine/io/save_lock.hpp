#pragma once

#include <string>

#include "engine/io/file_io.hpp"
#include "engine/io/stream.hpp"

namespace tagsmith {

// Takes an exclusive advisory lock (flock) on an open file, waiting while another save holds it.
// Every save by path takes it, in this process and in any other using the module, from before it
// parses the file until its commit is done, so that two saves of one file never interleave.
// 0, or the error where the file system keeps no such locks (ENOLCK; EBADF where, as on NFS, an
// exclusive lock wants a descriptor open for writing): the save then goes on unlocked.
int lockForSave(FileIo& io, int fd);

// Whether the path (followed through symbolic links, as opening it does) still names the file.
// A path that names nothing any more does not name it.
EngineResult<bool> pathNamesFile(const std::string& path, const FileIdentity& file);

// Whether a save failed because its file changed under it, and may start over from the file as
// it is now.
bool isFileChanged(const EngineError& error);

}  // namespace tagsmith
