#ifdef _WIN32

#include "engine/io/rewrite_journal.hpp"

#include <cerrno>

// On Windows a file is never rewritten over itself: a save that cannot put a new file in its
// place (a file with other hard links, a directory that takes no new file) fails with the file
// untouched (replaceByNewFile never answers NotPossible there), and there is no journal to
// recover from.
namespace tagsmith {

EngineResult<RewriteJournal> RewriteJournal::begin(FileIo&, const std::string&, int,
                                                   const struct stat&, uint64_t, uint64_t) {
  return fail(EngineError::io(ENOSYS));
}

void RewriteJournal::finish() {}

EngineResult<void> RewriteJournal::rollBack(int) {
  return fail(EngineError::io(ENOSYS));
}

EngineResult<void> RewriteJournal::cutBack(int) {
  return fail(EngineError::io(ENOSYS));
}

EngineResult<bool> recoverInterruptedRewrite(FileIo&, const std::string&, const FileIdentity&,
                                             bool) {
  return false;
}

}  // namespace tagsmith

#endif
