#include "engine/io/rewrite_journal.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/base/endian.hpp"
#include "engine/io/save_lock.hpp"

namespace tagsmith {
namespace {

constexpr std::string_view kMagic = "tagsmith-journal";
// The magic, five numbers and a checksum of them.
constexpr size_t kHeaderSize = 64;
// Leaves room for the prefix and suffix of the journal's name within NAME_MAX.
constexpr size_t kBaseLength = 200;

// A directory a journal may lie in and its name there.
struct Place {
  std::string directory;
  std::string name;
};

std::vector<Place> placesFor(const std::string& path, uint64_t device, uint64_t inode) {
  std::vector<Place> places;
  const size_t last = path.rfind('/');
  const std::string name = last == std::string::npos ? path : path.substr(last + 1);
  if (!name.empty() && name != "." && name != "..") {
    std::string directory = last == std::string::npos ? std::string(".")
                            : last == 0               ? std::string("/")
                                                      : path.substr(0, last);
    std::string journal(1, '.');
    journal.append(name, 0, std::min(name.size(), kBaseLength));
    journal.append(".tagsmith-journal");
    places.push_back({std::move(directory), std::move(journal)});
  }
  const char* configured = std::getenv("TMPDIR");
  places.push_back({configured != nullptr && *configured != '\0' ? configured : "/tmp",
                    "tagsmith-journal-" + std::to_string(device) + "-" + std::to_string(inode)});
  return places;
}

uint64_t checksumOf(std::span<const uint8_t> bytes) {
  uint64_t hash = 0xcbf29ce484222325ULL;
  for (uint8_t byte : bytes) hash = (hash ^ byte) * 0x100000001b3ULL;
  return hash;
}

std::vector<uint8_t> encode(const RewriteJournal::Header& header) {
  std::vector<uint8_t> out(kMagic.begin(), kMagic.end());
  for (uint64_t value :
       {header.device, header.inode, header.start, header.oldLength, header.newLength}) {
    appendLe64(out, value);
  }
  appendLe64(out, checksumOf(out));
  return out;
}

// The header of a journal, or nothing when it is incomplete: the header is written last, after
// the old bytes are synced, so a journal without one was cut short before its file was changed.
std::optional<RewriteJournal::Header> readHeader(FileIo& io, int fd) {
  std::array<uint8_t, kHeaderSize> bytes{};
  if (!readAllAt(io, fd, bytes, 0)) return std::nullopt;
  const std::span<const uint8_t> all(bytes);
  if (!std::equal(kMagic.begin(), kMagic.end(), bytes.begin())) return std::nullopt;
  if (loadLe64(all.subspan<56, 8>()) != checksumOf(all.first(56))) return std::nullopt;
  RewriteJournal::Header header{loadLe64(all.subspan<16, 8>()), loadLe64(all.subspan<24, 8>()),
                                loadLe64(all.subspan<32, 8>()), loadLe64(all.subspan<40, 8>()),
                                loadLe64(all.subspan<48, 8>())};
  if (header.start > header.oldLength) return std::nullopt;
  return header;
}

int retried(int rc) {
  return rc == 0 ? 0 : errno;
}

int syncFile(FileIo& io, int fd) {
  int rc;
  do {
    rc = io.fsync(fd);
  } while (rc != 0 && errno == EINTR);
  return retried(rc);
}

EngineResult<void> synced(FileIo& io, int fd) {
  if (int error = syncFile(io, fd); error != 0) return fail(EngineError::io(error));
  return {};
}

bool refusesNewFiles(int error) {
  return error == EACCES || error == EPERM || error == EROFS;
}

Descriptor openDirectory(const std::string& directory) {
  return Descriptor(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

}  // namespace

EngineResult<RewriteJournal> RewriteJournal::begin(FileIo& io, const std::string& path, int source,
                                                   const struct stat& file, uint64_t start,
                                                   uint64_t newLength) {
  const Header header{uint64_t(file.st_dev), uint64_t(file.st_ino), start, uint64_t(file.st_size),
                      newLength};
  int lastError = EACCES;
  for (const Place& place : placesFor(path, header.device, header.inode)) {
    Descriptor directory = openDirectory(place.directory);
    if (!directory.valid()) {
      lastError = errno;
      continue;
    }
    for (int attempt = 0; attempt < 2; ++attempt) {
      Descriptor journal(io.openAt(directory.get(), place.name.c_str(),
                                   O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
      if (!journal.valid()) {
        lastError = errno;
        if (lastError != EEXIST) break;
        Descriptor existing(io.openAt(directory.get(), place.name.c_str(),
                                      O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0));
        std::optional<Header> found =
            existing.valid() ? readHeader(io, existing.get()) : std::nullopt;
        // A journal of this file that a call could not roll back: it is kept, and so is the file.
        if (found && found->device == header.device && found->inode == header.inode) {
          return fail(EngineError::io(EEXIST));
        }
        if (found) break;
        io.unlinkAt(directory.get(), place.name.c_str());
        continue;
      }
      auto written = [&]() -> EngineResult<void> {
        TRY(copyAllAt(io, source, start, journal.get(), kHeaderSize, header.oldLength - start));
        TRY(synced(io, journal.get()));
        TRY(writeAllAt(io, journal.get(), encode(header), 0));
        TRY(synced(io, journal.get()));
        // The journal's name must last as long as its content before the file is touched.
        syncFile(io, directory.get());
        return {};
      }();
      if (!written) {
        io.unlinkAt(directory.get(), place.name.c_str());
        return fail(std::move(written).error());
      }
      return RewriteJournal(io, std::move(directory), place.name, std::move(journal), header);
    }
    if (!refusesNewFiles(lastError) && lastError != EEXIST) return fail(EngineError::io(lastError));
  }
  return fail(EngineError::io(lastError));
}

void RewriteJournal::finish() {
  if (!directory_.valid()) return;
  io_->unlinkAt(directory_.get(), name_.c_str());
  // Otherwise a crash could bring the journal back and undo a save that had finished.
  syncFile(*io_, directory_.get());
  directory_ = Descriptor();
}

EngineResult<void> RewriteJournal::rollBack(int writable) {
  TRY(copyAllAt(*io_, fd_.get(), kHeaderSize, writable, header_.start,
                header_.oldLength - header_.start));
  return cutBack(writable);
}

EngineResult<void> RewriteJournal::cutBack(int writable) {
  int rc;
  do {
    rc = io_->ftruncate(writable, header_.oldLength);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return fail(EngineError::io(errno));
  TRY(synced(*io_, writable));
  finish();
  return {};
}

EngineResult<bool> recoverInterruptedRewrite(FileIo& io, const std::string& path,
                                             const FileIdentity& file, bool lockHeld) {
  const std::vector<Place> places = placesFor(path, file.device, file.inode);
  // Mostly there is none, which costs a look at each place's name.
  const bool any = std::any_of(places.begin(), places.end(), [](const Place& place) {
    struct stat found;
    return ::stat((place.directory + "/" + place.name).c_str(), &found) == 0;
  });
  if (!any) return false;
  // A file this process may not write is left as it is.
  Descriptor writable(::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  struct stat current;
  if (!writable.valid() || io.fstat(writable.get(), &current) != 0 ||
      uint64_t(current.st_dev) != file.device || uint64_t(current.st_ino) != file.inode) {
    return false;
  }
  // A rewrite that is still going on holds the lock: it is waited for, and then its journal has
  // gone. Without locks a journal cannot be told from a live rewrite's, and is left alone.
  if (!lockHeld && lockForSave(io, writable.get()) != 0) return false;
  if (io.fstat(writable.get(), &current) != 0) return fail(EngineError::io(errno));
  for (const Place& place : places) {
    Descriptor directory = openDirectory(place.directory);
    if (!directory.valid()) continue;
    Descriptor journal(io.openAt(directory.get(), place.name.c_str(),
                                 O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0));
    struct stat held;
    if (!journal.valid() || io.fstat(journal.get(), &held) != 0 || !S_ISREG(held.st_mode)) continue;
    // Only this process's user or the file's owner can have written a journal of it.
    if (held.st_uid != ::geteuid() && held.st_uid != current.st_uid) continue;
    std::optional<RewriteJournal::Header> header = readHeader(io, journal.get());
    if (header && (header->device != file.device || header->inode != file.inode)) continue;
    const uint64_t size = uint64_t(current.st_size);
    // A journal cut short was written before its file changed; one whose file has since taken a
    // length no rewrite passes through was overtaken by someone else's change. Neither applies.
    if (!header || uint64_t(held.st_size) != kHeaderSize + header->oldLength - header->start ||
        size < std::min(header->oldLength, header->newLength) ||
        size > std::max(header->oldLength, header->newLength)) {
      io.unlinkAt(directory.get(), place.name.c_str());
      continue;
    }
    RewriteJournal found(io, std::move(directory), place.name, std::move(journal), *header);
    TRY(found.rollBack(writable.get()));
    return true;
  }
  return true;
}

}  // namespace tagsmith
