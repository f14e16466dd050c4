#pragma once

// A file system for tests that passes every call to the real one, except the
// one it was told to break: that call fails with a chosen error number, or the
// program "dies" there (a simulated kill).

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "storage/file_system.h"

namespace tavik::testing {

// Thrown where a simulated kill stops the program. Not a std::exception, so
// that no handler of the program takes it for an error it can report; tests
// catch it by name.
struct SimulatedKill {};

enum class FsOp {
  kOpen,
  kRead,
  kReadAt,
  kWrite,
  kSync,
  kTruncate,
  kChangeMode,
  kFileStatus,
  kLock,
  kClose,
  kStatus,
  kLinkStatus,
  kReadLink,
  kRename,
  kLink,
  kUnlink,
  kListDirectory,
  kMakeDirectory,
};

const char* NameOf(FsOp op);

class FaultyFileSystem : public FileSystem {
 public:
  explicit FaultyFileSystem(FileSystem& real = PosixFileSystem()) : real_(real) {}
  ~FaultyFileSystem() override;

  // The n-th operation from now (counting from 1), of `kind` or of any kind,
  // fails with `error` and has no effect. Replaces an armed fault.
  void FailAt(size_t n, int error, std::optional<FsOp> kind = std::nullopt);
  // The n-th operation from now, of `kind` or of any kind, does not happen:
  // it throws SimulatedKill. From then on the program is dead: every
  // operation fails with EIO and has no effect, except that closing releases
  // the descriptor, as the end of a process does. What was written stays.
  void KillAt(size_t n, std::optional<FsOp> kind = std::nullopt);
  // A new process on the same disk: clears the fault, closes whatever the
  // dead one left open and starts counting again. The new process has a
  // DataDir of its own: the old one's kept descriptors are closed.
  void Revive();

  // Every write passes at most `bytes` bytes (0: no limit), so callers must
  // handle short writes.
  void LimitWrites(size_t bytes) { write_limit_ = bytes; }
  // Every other read and write is interrupted (EINTR) before it starts.
  void InterruptEveryOther(bool on) { interrupt_ = on; }

  bool killed() const { return dead_; }
  // Operations seen since construction or the last Revive, of `kind` or all.
  size_t Count(std::optional<FsOp> kind = std::nullopt) const;
  // The operations in order, as "open /tmp/x/is1.TVK", "write 5", ...
  const std::vector<std::string>& Log() const { return log_; }

  int Open(const std::string& path, int flags, mode_t mode) override;
  ssize_t Read(int fd, void* buffer, size_t size) override;
  ssize_t ReadAt(int fd, void* buffer, size_t size, off_t offset) override;
  ssize_t Write(int fd, const void* data, size_t size) override;
  int Sync(int fd) override;
  int Truncate(int fd, off_t length) override;
  int ChangeMode(int fd, mode_t mode) override;
  int FileStatus(int fd, struct stat* info) override;
  int Lock(int fd, int operation) override;
  int Close(int fd) override;
  int Status(const std::string& path, struct stat* info) override;
  int LinkStatus(const std::string& path, struct stat* info) override;
  ssize_t ReadLink(const std::string& path, char* buffer, size_t size) override;
  int Rename(const std::string& from, const std::string& to) override;
  int Link(const std::string& from, const std::string& to) override;
  int Unlink(const std::string& path) override;
  int ListDirectory(const std::string& path, std::vector<std::string>& names) override;
  int MakeDirectory(const std::string& path, mode_t mode) override;

 private:
  // Counts the operation and decides its fate: true when it may go to the
  // real file system; false with errno set when it fails; throws on a kill.
  bool Admit(FsOp op, std::string detail);
  bool Interrupted();

  FileSystem& real_;
  std::vector<size_t> counts_ = std::vector<size_t>(static_cast<size_t>(FsOp::kMakeDirectory) + 1);
  size_t total_ = 0;
  std::vector<std::string> log_;

  struct Fault {
    size_t at;  // in the count of `kind` (or of all) at which it strikes
    std::optional<FsOp> kind;
    int error;  // 0: a kill
  };
  std::optional<Fault> fault_;
  bool dead_ = false;
  size_t write_limit_ = 0;
  bool interrupt_ = false;
  bool interrupt_next_ = true;
  std::set<int> open_fds_;
};

// Runs `operation` with a kill armed at step n: it stops there with
// SimulatedKill, or, when the kill falls on its last close, runs to the end.
// Either way the wrapper must have seen the kill.
template <typename Operation>
void RunUntilKilled(FaultyFileSystem& fs, Operation operation, size_t n) {
  try {
    operation();
  } catch (const SimulatedKill&) {
  }
  EXPECT_TRUE(fs.killed()) << "no kill at step " << n;
}

}  // namespace tavik::testing
