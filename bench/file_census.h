#pragma once

// What a turn did to the files of a data directory, seen from outside
// (which files were replaced, which appended to), and the floor of those
// operations: the same writes done the cheapest safe way, timed on the same
// disk right after the turn.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"

namespace tavik::bench {

// ---- files a turn replaced and appended to ----

bool IsScratch(const std::string& name) {
  return name.starts_with(".tavik-new~");
}

struct HeldFile {
  std::string name;
  int fd = -1;
  ino_t inode = 0;
  off_t size = 0;
};

std::vector<HeldFile> HoldFiles(const std::string& dir) {
  std::vector<HeldFile> held;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (!entry.is_regular_file() || IsScratch(name)) continue;
    HeldFile file;
    file.name = name;
    file.fd = ::open(entry.path().c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    if (file.fd < 0 || ::fstat(file.fd, &info) != 0) Die("hold " + name);
    file.inode = info.st_ino;
    file.size = info.st_size;
    held.push_back(file);
  }
  return held;
}

std::string ReadFd(int fd, off_t size) {
  std::string bytes(static_cast<size_t>(size), '\0');
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n =
        ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  bytes.resize(done);
  return bytes;
}

std::string ReadPath(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

struct FileOp {
  bool replace;  // else append
  size_t bytes;  // new size of a replaced file, grown bytes of an append
};

struct TurnFiles {
  int replaced = 0;
  int appended = 0;
  int identical = 0;  // replaced with the bytes it had
  std::vector<std::string> identical_names;
  std::vector<FileOp> ops;
};

TurnFiles CompareFiles(const std::string& dir, std::vector<HeldFile>& held) {
  TurnFiles result;
  std::map<std::string, bool> seen;
  for (HeldFile& file : held) {
    seen[file.name] = true;
    const std::string path = dir + "/" + file.name;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) continue;  // removed: not a replace or an append
    if (info.st_ino != file.inode) {
      ++result.replaced;
      result.ops.push_back({true, static_cast<size_t>(info.st_size)});
      if (info.st_size == file.size && ReadFd(file.fd, file.size) == ReadPath(path)) {
        ++result.identical;
        result.identical_names.push_back(file.name);
      }
    } else if (info.st_size > file.size) {
      ++result.appended;
      result.ops.push_back({false, static_cast<size_t>(info.st_size - file.size)});
    }
  }
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_regular_file() && !IsScratch(name) && !seen.count(name)) {
      ++result.replaced;  // a new file appears by the same write, fsync and rename
      result.ops.push_back({true, static_cast<size_t>(entry.file_size())});
    }
  }
  for (HeldFile& file : held) ::close(file.fd);
  held.clear();
  return result;
}

// Times the turn's file operations done the cheapest safe way.
class Floor {
 public:
  explicit Floor(std::string dir) : dir_(std::move(dir)) {
    std::filesystem::create_directories(dir_);
  }
  double Replay(const std::vector<FileOp>& ops) {
    size_t largest = 0;
    for (const FileOp& op : ops) largest = std::max(largest, op.bytes);
    if (payload_.size() < largest) payload_.assign(largest, 'x');
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    int k = 0;
    for (const FileOp& op : ops) {
      const std::string target = dir_ + "/file" + std::to_string(k++);
      if (op.replace) {
        const std::string scratch = dir_ + "/.scratch";
        const int fd = ::open(scratch.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) Die("floor open");
        WriteAll(fd, op.bytes);
        if (::fsync(fd) != 0) Die("floor fsync");
        ::close(fd);
        if (::rename(scratch.c_str(), target.c_str()) != 0) Die("floor rename");
      } else {
        const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd < 0) Die("floor open");
        WriteAll(fd, op.bytes);
        ::close(fd);
      }
    }
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  }

 private:
  void WriteAll(int fd, size_t bytes) {
    size_t done = 0;
    while (done < bytes) {
      const ssize_t n = ::write(fd, payload_.data(), bytes - done);
      if (n <= 0) Die("floor write");
      done += static_cast<size_t>(n);
    }
  }
  std::string dir_;
  std::string payload_;
};

}  // namespace tavik::bench
