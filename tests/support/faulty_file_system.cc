/*
 * Wraps a real file system for tests and decides, call by call, whether an operation goes through.
 * Apart from a close once the wrapper is dead, an operation first passes Admit, which counts it,
 * logs it and compares the count with the one armed fault. On a match the call returns -1 with
 * errno set, or a kill marks the wrapper dead until Revive. Interruptions and short writes come
 * after admission, so such calls are counted and logged too. Descriptors opened here are tracked,
 * because a kill can unwind past the code that would have closed them.
 */
#include "support/faulty_file_system.h"

#include <cerrno>
#include <utility>

namespace tavik::testing {

const char* NameOf(FsOp op) {
  switch (op) {
    case FsOp::kOpen:
      return "open";
    case FsOp::kRead:
      return "read";
    case FsOp::kReadAt:
      return "read-at";
    case FsOp::kWrite:
      return "write";
    case FsOp::kSync:
      return "sync";
    case FsOp::kTruncate:
      return "truncate";
    case FsOp::kChangeMode:
      return "chmod";
    case FsOp::kFileStatus:
      return "fstat";
    case FsOp::kLock:
      return "lock";
    case FsOp::kClose:
      return "close";
    case FsOp::kStatus:
      return "stat";
    case FsOp::kLinkStatus:
      return "lstat";
    case FsOp::kReadLink:
      return "readlink";
    case FsOp::kRename:
      return "rename";
    case FsOp::kLink:
      return "link";
    case FsOp::kUnlink:
      return "unlink";
    case FsOp::kListDirectory:
      return "list";
    case FsOp::kMakeDirectory:
      return "mkdir";
  }
  // Reached only by a value that is none of the enumerators above.
  return "?";
}

// Goes straight to real_ rather than through Close, so the cleanup is neither counted nor able to
// set off an armed fault. real_ must therefore outlive the wrapper.
FaultyFileSystem::~FaultyFileSystem() {
  for (int fd : open_fds_) real_.Close(fd);
}

// The target is stored as an absolute count: after 3 writes, FailAt(2, ENOSPC, FsOp::kWrite)
// strikes when the write count reaches 5. An n of 0 never strikes, since Admit counts before it
// compares. The error must not be 0, which marks a kill.
void FaultyFileSystem::FailAt(size_t n, int error, std::optional<FsOp> kind) {
  fault_ = Fault{Count(kind) + n, kind, error};
}

void FaultyFileSystem::KillAt(size_t n, std::optional<FsOp> kind) {
  fault_ = Fault{Count(kind) + n, kind, 0};
}

// The counts restart at zero, so a fault armed before would have a meaningless target and is
// dropped. The write limit and the interruption setting stay as they were.
void FaultyFileSystem::Revive() {
  for (int fd : open_fds_) real_.Close(fd);
  open_fds_.clear();
  fault_.reset();
  dead_ = false;
  total_ = 0;
  for (size_t& count : counts_) count = 0;
  log_.clear();
}

size_t FaultyFileSystem::Count(std::optional<FsOp> kind) const {
  return kind ? counts_[static_cast<size_t>(*kind)] : total_;
}

// The dead check precedes the counting, so Count and Log end with the operation that was killed.
bool FaultyFileSystem::Admit(FsOp op, std::string detail) {
  // Nothing happens after a kill: every later operation stops the program.
  if (dead_) throw SimulatedKill{};
  ++total_;
  ++counts_[static_cast<size_t>(op)];
  log_.push_back(std::string(NameOf(op)) + " " + detail);
  if (fault_ && (!fault_->kind || *fault_->kind == op) && Count(fault_->kind) == fault_->at) {
    // Copied because the fault is disarmed before its error is used. Disarming makes it strike
    // once: a caller that retries the failed operation gets through.
    const Fault fault = *fault_;
    fault_.reset();
    if (fault.error == 0) {
      dead_ = true;
      // A close is often made by a destructor, which must not throw: the
      // descriptor is released as the end of the process would, and the
      // program stops at its next operation instead.
      if (op == FsOp::kClose) return true;
      throw SimulatedKill{};
    }
    errno = fault.error;
    return false;
  }
  return true;
}

// Reads and writes share one toggle. It starts true and is flipped before the test, so with
// interruptions on, the first call is interrupted, the second passes, the third is interrupted. A
// caller that simply retries on EINTR makes progress.
bool FaultyFileSystem::Interrupted() {
  if (!interrupt_) return false;
  interrupt_next_ = !interrupt_next_;
  if (interrupt_next_) return false;
  errno = EINTR;
  return true;
}

int FaultyFileSystem::Open(const std::string& path, int flags, mode_t mode) {
  if (!Admit(FsOp::kOpen, path)) return -1;
  const int fd = real_.Open(path, flags, mode);
  // Only descriptors that were really opened are tracked; a failed open leaves nothing to release.
  if (fd >= 0) open_fds_.insert(fd);
  return fd;
}

ssize_t FaultyFileSystem::Read(int fd, void* buffer, size_t size) {
  if (!Admit(FsOp::kRead, std::to_string(size))) return -1;
  if (Interrupted()) return -1;
  return real_.Read(fd, buffer, size);
}

ssize_t FaultyFileSystem::ReadAt(int fd, void* buffer, size_t size, off_t offset) {
  if (!Admit(FsOp::kReadAt, std::to_string(size) + "@" + std::to_string(offset))) return -1;
  return real_.ReadAt(fd, buffer, size, offset);
}

ssize_t FaultyFileSystem::Write(int fd, const void* data, size_t size) {
  if (!Admit(FsOp::kWrite, std::to_string(size))) return -1;
  if (Interrupted()) return -1;
  // Shortened after Admit has logged the requested size: with a limit of 3, a write of 10 is
  // logged as "write 10" but passes on 3 bytes.
  if (write_limit_ != 0 && size > write_limit_) size = write_limit_;
  return real_.Write(fd, data, size);
}

int FaultyFileSystem::Sync(int fd) {
  return Admit(FsOp::kSync, "") ? real_.Sync(fd) : -1;
}
int FaultyFileSystem::Truncate(int fd, off_t length) {
  return Admit(FsOp::kTruncate, std::to_string(length)) ? real_.Truncate(fd, length) : -1;
}
int FaultyFileSystem::ChangeMode(int fd, mode_t mode) {
  return Admit(FsOp::kChangeMode, std::to_string(mode)) ? real_.ChangeMode(fd, mode) : -1;
}
int FaultyFileSystem::FileStatus(int fd, struct stat* info) {
  return Admit(FsOp::kFileStatus, "") ? real_.FileStatus(fd, info) : -1;
}
int FaultyFileSystem::Lock(int fd, int operation) {
  return Admit(FsOp::kLock, std::to_string(operation)) ? real_.Lock(fd, operation) : -1;
}

int FaultyFileSystem::Close(int fd) {
  // Even a dead program's descriptors are closed, as by the end of a process.
  if (dead_) {
    // The erase result guards the real close: a descriptor already released here is not closed
    // twice, which could hit an unrelated file that has since been given the same number.
    if (open_fds_.erase(fd) != 0) real_.Close(fd);
    return 0;
  }
  if (!Admit(FsOp::kClose, "")) {
    // A failed close still releases the descriptor, as on Linux.
    if (open_fds_.erase(fd) != 0) real_.Close(fd);
    return -1;
  }
  // A kill that falls on this close also arrives here, with dead_ already set, so the descriptor
  // is really released. Untracking it keeps Revive and the destructor from closing the number
  // again.
  open_fds_.erase(fd);
  return real_.Close(fd);
}

int FaultyFileSystem::Status(const std::string& path, struct stat* info) {
  return Admit(FsOp::kStatus, path) ? real_.Status(path, info) : -1;
}
int FaultyFileSystem::LinkStatus(const std::string& path, struct stat* info) {
  return Admit(FsOp::kLinkStatus, path) ? real_.LinkStatus(path, info) : -1;
}
ssize_t FaultyFileSystem::ReadLink(const std::string& path, char* buffer, size_t size) {
  return Admit(FsOp::kReadLink, path) ? real_.ReadLink(path, buffer, size) : -1;
}
int FaultyFileSystem::Rename(const std::string& from, const std::string& to) {
  return Admit(FsOp::kRename, from + " " + to) ? real_.Rename(from, to) : -1;
}
int FaultyFileSystem::Link(const std::string& from, const std::string& to) {
  return Admit(FsOp::kLink, from + " " + to) ? real_.Link(from, to) : -1;
}
int FaultyFileSystem::Unlink(const std::string& path) {
  return Admit(FsOp::kUnlink, path) ? real_.Unlink(path) : -1;
}
int FaultyFileSystem::ListDirectory(const std::string& path, std::vector<std::string>& names) {
  return Admit(FsOp::kListDirectory, path) ? real_.ListDirectory(path, names) : -1;
}

int FaultyFileSystem::MakeDirectory(const std::string& path, mode_t mode) {
  return Admit(FsOp::kMakeDirectory, path) ? real_.MakeDirectory(path, mode) : -1;
}

}  // namespace tavik::testing
