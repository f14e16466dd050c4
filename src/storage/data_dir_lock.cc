// The lock that keeps a second program out of a data directory.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <utility>

#include "storage/data_files.h"
#include "storage/data_files_internal.h"

namespace tavik {

using namespace data_files_internal;

DataDirLock::~DataDirLock() {
  if (fd_ >= 0) fs_->Close(fd_);
}

void DataDirLock::ReleaseAndRemoveIfCreated() {
  if (fd_ < 0) return;
  if (created_) fs_->Unlink(path_);
  fs_->Close(std::exchange(fd_, -1));
}

namespace {

// Opens the lock file, creating it when it is missing; `created` tells
// whether this open made it. A lock file that exists but cannot be written
// (another user's) still takes a lock when opened for reading.
int OpenLockFile(FileSystem& fs, const std::string& path, bool& created) {
  constexpr int kFlags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  int raw;
  do {
    created = true;
    raw = fs.Open(path, O_RDWR | O_CREAT | O_EXCL | kFlags, 0644);
    if (raw < 0 && errno == EEXIST) {
      created = false;
      raw = fs.Open(path, O_RDWR | kFlags, 0);
      if (raw < 0 && errno == ENOENT) continue;  // removed in between: create it
    }
    if (raw < 0 && errno == EACCES) {
      created = false;
      raw = fs.Open(path, O_RDONLY | kFlags, 0);
      // Without such a file, the directory refused its creation: that is
      // the error to report.
      if (raw < 0 && errno == ENOENT) errno = EACCES;
    }
  } while (raw < 0 && errno == EINTR);
  return raw;
}

}  // namespace

std::optional<DataDirLock> LockDataDir(const DataDir& dir) {
  FileSystem& fs = dir.fs();
  const std::string path = dir.PathOf(kLockName);
  for (;;) {
    bool created = false;
    const int raw = OpenLockFile(fs, path, created);
    if (raw < 0) Fail("open", kLockName, errno);
    Descriptor fd(fs, raw);
    int locked;
    do {
      locked = fs.Lock(fd.get(), LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
      if (errno == EWOULDBLOCK) return std::nullopt;
      Fail("lock", kLockName, errno);
    }
    // The holder before may have removed the file before it let go.
    struct stat held;
    struct stat named;
    if (fs.FileStatus(fd.get(), &held) != 0) Fail("lock", kLockName, errno);
    if (fs.LinkStatus(path, &named) != 0) {
      if (errno != ENOENT) Fail("lock", kLockName, errno);
    } else if (named.st_dev == held.st_dev && named.st_ino == held.st_ino) {
      return DataDirLock(fs, fd.Release(), path, created);
    }
  }
}

}  // namespace tavik
