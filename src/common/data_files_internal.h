#pragma once

// Pieces shared by the files of the data-file module (data_files.cc,
// joint_updates.cc); not for use outside it.

#include <cerrno>
#include <string>
#include <string_view>

#include "common/data_files.h"
#include "common/file_system.h"

namespace tavik::data_files_internal {

// Every scratch file's name starts with this; no data file's does.
inline constexpr std::string_view kScratchPrefix = ".tavik-new~";
// The journal of a multi-file replacement, in the data directory.
inline constexpr std::string_view kJournalName = ".tavik-journal";

[[noreturn]] void Fail(std::string_view operation, std::string_view name, int error = errno);

// An open descriptor, closed quietly (errno kept) when it goes out of scope
// unless Close() reported on it first.
class Descriptor {
 public:
  Descriptor(FileSystem& fs, int fd) : fs_(&fs), fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept : fs_(other.fs_), fd_(other.fd_) { other.fd_ = -1; }
  Descriptor& operator=(Descriptor&&) = delete;
  ~Descriptor();

  int get() const { return fd_; }
  // Closes; a failure (other than EINTR, after which the descriptor is gone
  // all the same) throws FileError("close", name).
  void Close(std::string_view name);
  // Gives up ownership: the caller closes the descriptor.
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  FileSystem* fs_;
  int fd_;
};

// Opens `path`, retrying when interrupted; throws FileError("open", name).
Descriptor OpenOrFail(FileSystem& fs, const std::string& path, int flags, std::string_view name,
                      mode_t mode = 0644);

// Writes every byte; throws FileError("write", name).
void WriteAllOrFail(FileSystem& fs, int fd, std::string_view bytes, std::string_view name);

// Flushes the file to the disk; throws FileError("sync", name). A file
// system that cannot sync (EINVAL) counts as synced.
void SyncOrFail(FileSystem& fs, int fd, std::string_view name);

// Flushes the directory's entries (creations, renames, removals) to the disk;
// throws FileError("sync", name).
void SyncDirectory(FileSystem& fs, const std::string& path, std::string_view name);

// A path given relative to the data directory (or absolute) as the file
// system takes it.
std::string ResolvePath(const DataDir& dir, std::string_view path);

// Writes `content` to a new scratch file beside `target` (a path relative to
// the data directory), flushed to the disk, and returns the scratch path.
// Errors name `name`, the data file. On failure nothing of the scratch file
// is left.
std::string WriteScratch(const DataDir& dir, const std::string& target, std::string_view content,
                         std::string_view name);

// `lines`, each followed by CR LF.
std::string JoinCrLf(const std::vector<std::string>& lines);

}  // namespace tavik::data_files_internal
