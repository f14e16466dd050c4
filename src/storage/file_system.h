#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace tavik {

// The system calls the data-file module makes, one function each, so that
// tests can put a fault-injecting wrapper between the module and the disk.
// Each behaves like the POSIX call it is named after: on failure it returns
// -1 with errno set. Paths are as the module builds them (the data
// directory's path, a slash, a name).
class FileSystem {
 public:
  virtual ~FileSystem() = default;

  virtual int Open(const std::string& path, int flags, mode_t mode) = 0;
  virtual ssize_t Read(int fd, void* buffer, size_t size) = 0;
  virtual ssize_t ReadAt(int fd, void* buffer, size_t size, off_t offset) = 0;
  virtual ssize_t Write(int fd, const void* data, size_t size) = 0;
  virtual int Sync(int fd) = 0;
  virtual int Truncate(int fd, off_t length) = 0;
  virtual int ChangeMode(int fd, mode_t mode) = 0;
  virtual int FileStatus(int fd, struct stat* info) = 0;
  virtual int Lock(int fd, int operation) = 0;  // flock
  virtual int Close(int fd) = 0;

  virtual int Status(const std::string& path, struct stat* info) = 0;      // stat
  virtual int LinkStatus(const std::string& path, struct stat* info) = 0;  // lstat
  virtual ssize_t ReadLink(const std::string& path, char* buffer, size_t size) = 0;
  virtual int Rename(const std::string& from, const std::string& to) = 0;
  virtual int Link(const std::string& from, const std::string& to) = 0;
  virtual int Unlink(const std::string& path) = 0;
  virtual int MakeDirectory(const std::string& path, mode_t mode) = 0;  // mkdir
  // The names in a directory, "." and ".." left out (opendir, readdir, closedir).
  virtual int ListDirectory(const std::string& path, std::vector<std::string>& names) = 0;
};

// The real file system; one instance for the whole program.
FileSystem& PosixFileSystem();

}  // namespace tavik
