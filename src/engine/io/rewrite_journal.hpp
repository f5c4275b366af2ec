#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "engine/io/file_io.hpp"
#include "engine/io/stream.hpp"

namespace tagsmith {

// A rewrite in place moves the tail of a file over itself, where a kill or a crash part way
// would leave the file neither old nor new. Before it changes anything it keeps a journal: the
// file's device, inode and old length, and its old bytes from the first one the rewrite
// overwrites to its old end, synced. The journal lies beside the file (".<name>.tagsmith-journal")
// or, where that directory takes no new file, in the temporary directory
// ("tagsmith-journal-<device>-<inode>"), and goes once the rewrite is synced. A later call that
// finds one while no save holds the file's lock puts the old bytes back.
class RewriteJournal {
 public:
  // Writes and syncs the journal of a rewrite of `file` (read through `source`, found by `path`)
  // that overwrites its bytes from `start` on and leaves it `newLength` bytes long.
  static EngineResult<RewriteJournal> begin(FileIo& io, const std::string& path, int source,
                                            const struct stat& file, uint64_t start,
                                            uint64_t newLength);

  // The rewrite is done and synced: the journal goes.
  void finish();
  // Puts the old bytes back through `writable`, cuts the file to its old length and syncs it,
  // then removes the journal. On failure the journal stays for the next call.
  EngineResult<void> rollBack(int writable);
  // Only cuts the file back to its old length (nothing of it was overwritten yet), then removes
  // the journal.
  EngineResult<void> cutBack(int writable);

  struct Header {
    uint64_t device = 0;
    uint64_t inode = 0;
    uint64_t start = 0;
    uint64_t oldLength = 0;
    uint64_t newLength = 0;
  };

 private:
  RewriteJournal(FileIo& io, Descriptor directory, std::string name, Descriptor fd,
                 const Header& header)
      : io_(&io),
        directory_(std::move(directory)),
        name_(std::move(name)),
        fd_(std::move(fd)),
        header_(header) {}
  friend EngineResult<bool> recoverInterruptedRewrite(FileIo& io, const std::string& path,
                                                      const FileIdentity& file, bool lockHeld);

  FileIo* io_;
  Descriptor directory_;
  std::string name_;
  Descriptor fd_;
  Header header_;
};

// Puts a file back as it was before a rewrite in place that a kill or a crash cut short, when a
// journal of it is found. `lockHeld`: the caller holds the file's save lock; otherwise it is
// taken here first, so that a rewrite still going on is waited for rather than undone. True when
// a journal was found: the file may then have been put back, or a rewrite waited for, and its
// content and identity may differ from what the caller saw.
EngineResult<bool> recoverInterruptedRewrite(FileIo& io, const std::string& path,
                                             const FileIdentity& file, bool lockHeld);

}  // namespace tagsmith
