/*
 * Forwards file operations to the matching POSIX calls through one stateless object, which
 * PosixFileSystem hands out as a FileSystem. Results and errno reach the caller unchanged, so
 * short reads and writes and EINTR are the caller's to handle. ListDirectory differs: it combines
 * several calls and arranges errno itself.
 */
#include "storage/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

namespace tavik {

namespace {

class Posix final : public FileSystem {
 public:
  int Open(const std::string& path, int flags, mode_t mode) override {
    return ::open(path.c_str(), flags, mode);
  }
  ssize_t Read(int fd, void* buffer, size_t size) override { return ::read(fd, buffer, size); }
  // Leaves the descriptor's own offset alone, so it does not disturb a run of Read calls.
  ssize_t ReadAt(int fd, void* buffer, size_t size, off_t offset) override {
    return ::pread(fd, buffer, size, offset);
  }
  ssize_t Write(int fd, const void* data, size_t size) override { return ::write(fd, data, size); }
  int Sync(int fd) override { return ::fsync(fd); }
  int Truncate(int fd, off_t length) override { return ::ftruncate(fd, length); }
  int ChangeMode(int fd, mode_t mode) override { return ::fchmod(fd, mode); }
  int FileStatus(int fd, struct stat* info) override { return ::fstat(fd, info); }
  int Lock(int fd, int operation) override { return ::flock(fd, operation); }
  int Close(int fd) override { return ::close(fd); }

  int Status(const std::string& path, struct stat* info) override {
    return ::stat(path.c_str(), info);
  }
  // Does not follow a final symbolic link, so a caller can tell a link from the file it points to.
  int LinkStatus(const std::string& path, struct stat* info) override {
    return ::lstat(path.c_str(), info);
  }
  // No terminating zero is added: the returned length alone marks the end of the target.
  ssize_t ReadLink(const std::string& path, char* buffer, size_t size) override {
    return ::readlink(path.c_str(), buffer, size);
  }
  int Rename(const std::string& from, const std::string& to) override {
    return ::rename(from.c_str(), to.c_str());
  }
  int Link(const std::string& from, const std::string& to) override {
    return ::link(from.c_str(), to.c_str());
  }
  int Unlink(const std::string& path) override { return ::unlink(path.c_str()); }
  int MakeDirectory(const std::string& path, mode_t mode) override {
    return ::mkdir(path.c_str(), mode);
  }

  // The old names are dropped only once the directory is open; a failure midway returns -1 with
  // the names read so far.
  int ListDirectory(const std::string& path, std::vector<std::string>& names) override {
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr) return -1;
    names.clear();
    // readdir returns null both at the end and on failure; errno, cleared beforehand, tells them
    // apart.
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
      const std::string_view name(entry->d_name);
      if (name != "." && name != "..") names.emplace_back(name);
    }
    // Saved because closedir may change errno.
    const int read_error = errno;
    ::closedir(dir);
    errno = read_error;
    return read_error == 0 ? 0 : -1;
  }
};

}  // namespace

FileSystem& PosixFileSystem() {
  // Built on the first call, so it is ready even for callers that run during static
  // initialisation.
  static Posix posix;
  return posix;
}

}  // namespace tavik
