#pragma once

#include <string>

#include "engine/io/edit_overlay.hpp"
#include "engine/io/file_io.hpp"
#include "engine/io/stream.hpp"

namespace tagsmith {

// A file a save was made for: the path it was opened by, the read-only descriptor the edits were
// laid over, a read-write descriptor on the same file and what the file was when it was parsed.
struct CommitTarget {
  std::string path;
  int source = -1;
  int writable = -1;
  FileIdentity parsed;
};

// Makes the file hold the overlay's content, or leaves it byte for byte as it was:
// - nothing is written when the content is unchanged;
// - when every source range keeps its offset (only tag bytes and the file's end differ) and at
//   most a few MiB of old bytes are overwritten, the changed ranges are written in place after
//   the space is reserved, not synced, and written back from a copy of the old bytes if a write
//   fails;
// - otherwise the new file is written beside the old one, given its owner, mode and extended
//   attributes (ACLs among them), synced and renamed over it (the directory is not synced: a
//   power cut soon after can bring back the old file, never a file that is neither);
// - where no such file can take its place (other hard links, a directory that takes no new file,
//   an owner or attribute that cannot be given, a mount point), the file is rewritten in place,
//   the tail moved in blocks, after a journal of the bytes it overwrites is synced and the final
//   size reserved (by writing it out where the file system cannot reserve ahead): a failure part
//   way rolls the file back from the journal, and a kill or crash leaves the journal for the next
//   call (recoverInterruptedRewrite).
// A file that is no longer the one parsed (replaced, grown, cut, written or given another mode
// since), or that the path no longer names, fails with fileChangedError() before anything is
// written.
EngineResult<void> commitEdits(const CommitTarget& target, const EditOverlay& edits,
                               FileIo& io = systemFileIo());

}  // namespace tagsmith
