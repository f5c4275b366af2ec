#include "engine/io/file_commit.hpp"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <span>
#include <utility>
#include <vector>

#include "engine/io/file_replacement.hpp"
#include "engine/io/rewrite_journal.hpp"
#include "engine/io/save_lock.hpp"
#include "engine/platform/platform.hpp"

namespace tagsmith {
namespace {

using Extent = EditOverlay::Extent;
using ExtentKind = EditOverlay::ExtentKind;

// An extent with the offset it has in the new content.
struct Placed {
  const Extent* extent;
  uint64_t at;
};

std::vector<Placed> placed(const EditOverlay& edits) {
  std::vector<Placed> out;
  uint64_t at = 0;
  for (const Extent& extent : edits.extents()) {
    out.push_back({&extent, at});
    at += extent.length;
  }
  return out;
}

// An in-place save keeps every old byte it overwrites in memory, to put it back on failure, and a
// kill part way leaves those bytes mixed. That is fine for a tag region, and only for a tag
// region: a save that rewrites what lies behind the tags (every later page of an Ogg stream,
// renumbered) goes to a new file, and so does one that overwrites more than this.
constexpr uint64_t kMostOverwrittenInPlace = uint64_t(8) << 20;

bool overwritesLittle(const EditOverlay& edits) {
  const uint64_t oldLength = edits.sourceLength();
  uint64_t overwritten = oldLength > edits.size() ? oldLength - edits.size() : 0;
  for (const Placed& piece : placed(edits)) {
    if (piece.extent->kind == ExtentKind::Source || piece.at >= oldLength) continue;
    overwritten += std::min(piece.at + piece.extent->length, oldLength) - piece.at;
  }
  return overwritten <= kMostOverwrittenInPlace;
}

// The file behind both descriptors is still the one parsed, and the path still names it.
EngineResult<struct stat> checkUnchanged(FileIo& io, const CommitTarget& target) {
  struct stat current;
  if (io.fstat(target.source, &current) != 0) return fail(EngineError::io(errno));
  if (!(FileIdentity::of(target.source, current) == target.parsed)) return fail(fileChangedError());
  struct stat writable;
  if (io.fstat(target.writable, &writable) != 0) return fail(EngineError::io(errno));
  if (!FileIdentity::of(target.writable, writable).sameFileAs(target.parsed)) {
    return fail(fileChangedError());
  }
  TRY_ASSIGN(bool named, pathNamesFile(target.path, target.parsed));
  if (!named) return fail(fileChangedError());
  return current;
}

int syncFile(FileIo& io, int fd) {
  int rc;
  do {
    rc = io.fsync(fd);
  } while (rc != 0 && errno == EINTR);
  return rc == 0 ? 0 : errno;
}

int truncateFile(FileIo& io, int fd, uint64_t length) {
  int rc;
  do {
    rc = io.ftruncate(fd, length);
  } while (rc != 0 && errno == EINTR);
  return rc == 0 ? 0 : errno;
}

// Bytes of the old file saved before they are overwritten, to put back when the save fails.
struct SavedRange {
  uint64_t at;
  std::vector<uint8_t> bytes;
};

// What an in-place save writes of an extent: `length` bytes from `within` it.
struct Write {
  const Extent* extent;
  uint64_t at;
  uint64_t within;
  uint64_t length;
};

// The unit in which an in-place save compares new bytes with the old ones: a page of the file.
constexpr uint64_t kPageSize = 4096;

// The runs of the file's pages (by file offset) where new bytes at `at` differ from those they
// replace. Only these are written, so that what a save leaves as it was (the sample tables of an
// MP4 `moov`, a FLAC stream's STREAMINFO) is never in the middle of a write.
std::vector<std::pair<uint64_t, uint64_t>> differingRuns(std::span<const uint8_t> now,
                                                         std::span<const uint8_t> before,
                                                         uint64_t at) {
  std::vector<std::pair<uint64_t, uint64_t>> runs;
  for (uint64_t within = 0; within < now.size();) {
    const uint64_t end =
        std::min<uint64_t>(now.size(), ((at + within) / kPageSize + 1) * kPageSize - at);
    if (!std::equal(now.begin() + ptrdiff_t(within), now.begin() + ptrdiff_t(end),
                    before.begin() + ptrdiff_t(within))) {
      if (!runs.empty() && runs.back().first + runs.back().second == within) {
        runs.back().second += end - within;
      } else {
        runs.emplace_back(within, end - within);
      }
    }
    within = end;
  }
  return runs;
}

void restore(FileIo& io, const CommitTarget& target, const std::vector<SavedRange>& saved,
             uint64_t oldLength, bool lengthChanged) {
  if (lengthChanged) truncateFile(io, target.writable, oldLength);
  for (const SavedRange& range : saved) {
    (void)writeAllAt(io, target.writable, range.bytes, range.at);
  }
}

// Every source range is at its own offset: only the pages where the other ranges differ from the
// old bytes are written, and the file's length set. A save that writes anything first clears what
// a killed save left beside the file. Nothing is synced: a power cut soon after can cost the edit
// of the tag region, as it can of any write, but never the audio, which is not written.
EngineResult<void> commitInPlace(FileIo& io, const CommitTarget& target, const EditOverlay& edits,
                                 const struct stat& current) {
  const uint64_t oldLength = edits.sourceLength();
  const uint64_t newLength = edits.size();
  std::vector<SavedRange> saved;
  std::vector<Write> writes;
  for (const Placed& piece : placed(edits)) {
    const Extent& extent = *piece.extent;
    if (extent.kind == ExtentKind::Source) continue;
    const uint64_t end = piece.at + extent.length;
    bool differs = end > oldLength;
    if (piece.at < oldLength) {
      SavedRange old{piece.at, std::vector<uint8_t>(size_t(std::min(end, oldLength) - piece.at))};
      TRY(readAllAt(io, target.source, old.bytes, old.at));
      if (!differs && extent.kind == ExtentKind::Bytes) {
        for (const auto& [within, length] :
             differingRuns(edits.bytesOf(extent), old.bytes, piece.at)) {
          const auto from = old.bytes.begin() + ptrdiff_t(within);
          saved.push_back(
              {piece.at + within, std::vector<uint8_t>(from, from + ptrdiff_t(length))});
          writes.push_back({&extent, piece.at, within, length});
        }
        continue;
      }
      if (!differs) {
        if (extent.kind == ExtentKind::Zeros) {
          differs = std::any_of(old.bytes.begin(), old.bytes.end(), [](uint8_t b) { return b; });
        } else {
          differs = true;
        }
      }
      if (differs) saved.push_back(std::move(old));
    }
    if (differs) writes.push_back({&extent, piece.at, 0, extent.length});
  }
  if (newLength < oldLength) {
    SavedRange tail{newLength, std::vector<uint8_t>(size_t(oldLength - newLength))};
    TRY(readAllAt(io, target.source, tail.bytes, tail.at));
    saved.push_back(std::move(tail));
  }
  if (writes.empty() && newLength == oldLength) return {};
  removeStaleTempsOf(io, target.path, current);

  if (newLength > oldLength) {
    TRY(checkFileSizeLimit(newLength));
    TRY(reserveSpace(io, target.writable, platform::kReserveKeepSize, oldLength,
                     newLength - oldLength));
  }
  auto failed = [&](EngineError error) -> EngineResult<void> {
    restore(io, target, saved, oldLength, newLength != oldLength);
    return fail(std::move(error));
  };
  for (const Write& write : writes) {
    auto written =
        write.extent->kind == ExtentKind::Bytes
            ? writeAllAt(
                  io, target.writable,
                  edits.bytesOf(*write.extent).subspan(size_t(write.within), size_t(write.length)),
                  write.at + write.within)
            : writeExtentAt(io, target.writable, edits, *write.extent, write.at);
    if (!written) return failed(std::move(written).error());
  }
  if (newLength < oldLength) {
    if (int error = truncateFile(io, target.writable, newLength); error != 0) {
      return failed(EngineError::io(error));
    }
  }
  return {};
}

// Copies a source range to another offset of the same file in blocks, from the end when it moves
// back, so that no byte is overwritten before it is read. A block that does not overlap the place
// it goes to is copied in the kernel.
EngineResult<void> moveWithinFile(FileIo& io, const CommitTarget& target, uint64_t from,
                                  uint64_t to, uint64_t count) {
  const uint64_t blockSize = std::min<uint64_t>(count, kShiftBlockSize);
  const uint64_t distance = to > from ? to - from : from - to;
  std::vector<uint8_t> block(distance >= blockSize ? 0 : size_t(blockSize));
  const bool backwards = to > from;
  for (uint64_t done = 0; done < count;) {
    uint64_t size = std::min<uint64_t>(count - done, blockSize);
    uint64_t offset = backwards ? count - done - size : done;
    if (block.empty()) {
      TRY(copyAllAt(io, target.source, from + offset, target.writable, to + offset, size));
    } else {
      std::span<uint8_t> chunk(block.data(), size_t(size));
      TRY(readAllAt(io, target.source, chunk, from + offset));
      TRY(writeAllAt(io, target.writable, chunk, to + offset));
    }
    done += size;
  }
  return {};
}

// The first offset a rewrite of the file over itself writes at.
uint64_t firstOverwritten(const std::vector<Placed>& pieces, uint64_t oldLength) {
  for (const Placed& piece : pieces) {
    if (piece.extent->kind != ExtentKind::Source || piece.at != piece.extent->offset) {
      return std::min(piece.at, oldLength);
    }
  }
  return oldLength;
}

// The fallback: the file itself is rewritten. Source ranges keep their order, so moving those
// that go forward from the first and those that go back from the last never overwrites a range
// before it has moved; the new bytes follow. The old bytes from the first one overwritten on are
// kept in a journal first, so that a failure, a kill or a crash part way can be rolled back; a
// growth the file system cannot reserve ahead is reserved by writing it out.
EngineResult<void> commitByShifting(FileIo& io, const CommitTarget& target,
                                    const EditOverlay& edits, const struct stat& current) {
  const uint64_t oldLength = edits.sourceLength();
  const uint64_t newLength = edits.size();
  std::vector<Placed> pieces = placed(edits);
  uint64_t lastEnd = 0;
  for (const Placed& piece : pieces) {
    if (piece.extent->kind != ExtentKind::Source) continue;
    if (piece.extent->offset < lastEnd) return fail(EngineError::sizeMismatch());
    lastEnd = piece.extent->offset + piece.extent->length;
  }
  if (newLength > oldLength) TRY(checkFileSizeLimit(newLength));
  TRY_ASSIGN(RewriteJournal journal,
             RewriteJournal::begin(io, target.path, target.source, current,
                                   firstOverwritten(pieces, oldLength), newLength));
  if (newLength > oldLength) {
    auto reserved = reserveSpace(io, target.writable, platform::kReserveKeepSize, oldLength,
                                 newLength - oldLength);
    EngineResult<void> held;
    if (!reserved) {
      held = fail(std::move(reserved).error());
    } else if (!*reserved) {
      // Written out and synced, so that a file system that allocates late (NFS) says now.
      held = writeZerosAt(io, target.writable, newLength - oldLength, oldLength);
      if (held) {
        if (int error = syncFile(io, target.writable); error != 0) {
          held = fail(EngineError::io(error));
        }
      }
    }
    if (!held) {
      (void)journal.cutBack(target.writable);
      return held;
    }
  }
  auto rewritten = [&]() -> EngineResult<void> {
    for (const Placed& piece : pieces) {
      const Extent& extent = *piece.extent;
      if (extent.kind == ExtentKind::Source && piece.at < extent.offset) {
        TRY(moveWithinFile(io, target, extent.offset, piece.at, extent.length));
      }
    }
    for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) {
      const Extent& extent = *it->extent;
      if (extent.kind == ExtentKind::Source && it->at > extent.offset) {
        TRY(moveWithinFile(io, target, extent.offset, it->at, extent.length));
      }
    }
    for (const Placed& piece : pieces) {
      if (piece.extent->kind == ExtentKind::Source) continue;
      TRY(writeExtentAt(io, target.writable, edits, *piece.extent, piece.at));
    }
    if (newLength < oldLength) {
      if (int error = truncateFile(io, target.writable, newLength); error != 0) {
        return fail(EngineError::io(error));
      }
    }
    if (int error = syncFile(io, target.writable); error != 0) return fail(EngineError::io(error));
    return {};
  }();
  if (!rewritten) {
    // What cannot be rolled back now is rolled back by the next call that finds the journal.
    (void)journal.rollBack(target.writable);
    return rewritten;
  }
  journal.finish();
  return {};
}

}  // namespace

EngineResult<void> writeExtentAt(FileIo& io, int fd, const EditOverlay& edits,
                                 const EditOverlay::Extent& extent, uint64_t offset) {
  switch (extent.kind) {
    case ExtentKind::Zeros:
      return writeZerosAt(io, fd, extent.length, offset);
    case ExtentKind::Spilled:
      return copyAllAt(io, edits.spillDescriptor(), extent.offset, fd, offset, extent.length);
    default:
      return writeAllAt(io, fd, edits.bytesOf(extent), offset);
  }
}

EngineResult<void> writeContentTo(FileIo& io, const CommitTarget& target, const EditOverlay& edits,
                                  int to) {
  uint64_t at = 0;
  for (const Extent& extent : edits.extents()) {
    if (extent.kind == ExtentKind::Source) {
      TRY(copyAllAt(io, target.source, extent.offset, to, at, extent.length));
    } else {
      TRY(writeExtentAt(io, to, edits, extent, at));
    }
    at += extent.length;
  }
  return {};
}

EngineResult<void> checkFileSizeLimit(uint64_t length) {
  if (length > platform::largestFileAllowed()) return fail(EngineError::io(EFBIG));
  return {};
}

EngineResult<bool> reserveSpace(FileIo& io, int fd, int mode, uint64_t offset, uint64_t length) {
  if (length == 0) return true;
  int rc;
  do {
    rc = io.fallocate(fd, mode, offset, length);
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) return true;
  if (errno == EOPNOTSUPP || errno == ENOSYS) return false;
  return fail(EngineError::io(errno));
}

EngineResult<void> commitEdits(const CommitTarget& target, const EditOverlay& edits, FileIo& io) {
  if (edits.unchanged()) return {};
  TRY_ASSIGN(struct stat current, checkUnchanged(io, target));
  if (edits.keepsSourceOffsets() && !edits.rewritesContent() && overwritesLittle(edits)) {
    return commitInPlace(io, target, edits, current);
  }
  TRY_ASSIGN(Replacement replaced, replaceByNewFile(io, target, edits, current));
  if (replaced == Replacement::Done) return {};
  return commitByShifting(io, target, edits, current);
}

}  // namespace tagsmith
