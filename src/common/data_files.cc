#include "common/data_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <utility>

#include "common/data_files_internal.h"
#include "common/utf8.h"
#include "common/write_all.h"

namespace tavik {

namespace data_files_internal {

void Fail(std::string_view operation, std::string_view name, int error) {
  throw FileError(std::string(operation), std::string(name), error);
}

Descriptor::~Descriptor() {
  if (fd_ < 0) return;
  const int saved = errno;
  fs_->Close(fd_);
  errno = saved;
}

void Descriptor::Close(std::string_view name) {
  const int fd = fd_;
  fd_ = -1;
  if (fs_->Close(fd) != 0 && errno != EINTR) Fail("close", name);
}

Descriptor OpenOrFail(FileSystem& fs, const std::string& path, int flags, std::string_view name,
                      mode_t mode) {
  int fd;
  do {
    fd = fs.Open(path, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) Fail("open", name);
  return Descriptor(fs, fd);
}

void WriteAllOrFail(FileSystem& fs, int fd, std::string_view bytes, std::string_view name) {
  const int error =
      WriteAllWith([&](const char* data, size_t size) { return fs.Write(fd, data, size); },
                   bytes.data(), bytes.size());
  if (error != 0) Fail("write", name, error);
}

void SyncOrFail(FileSystem& fs, int fd, std::string_view name) {
  if (fs.Sync(fd) != 0 && errno != EINVAL) Fail("sync", name);
}

void SyncDirectory(FileSystem& fs, const std::string& path, std::string_view name) {
  Descriptor d = OpenOrFail(fs, path, O_RDONLY | O_DIRECTORY, name);
  SyncOrFail(fs, d.get(), name);
  d.Close(name);
}

std::string ResolvePath(const DataDir& dir, std::string_view path) {
  if (path.starts_with('/')) return std::string(path);
  return dir.PathOf(path);
}

namespace {

// The scratch file beside `target`: the same directory, the scratch prefix
// before the base name.
std::string ScratchPathFor(std::string_view target) {
  const size_t slash = target.rfind('/');
  const size_t base = slash == std::string_view::npos ? 0 : slash + 1;
  std::string scratch(target.substr(0, base));
  scratch.append(kScratchPrefix);
  scratch.append(target.substr(base));
  return scratch;
}

}  // namespace

std::string WriteScratch(const DataDir& dir, const std::string& target, std::string_view content,
                         std::string_view name) {
  FileSystem& fs = dir.fs();
  const std::string scratch = ScratchPathFor(target);
  const std::string path = ResolvePath(dir, scratch);
  try {
    // Errors still name the scratch file and report a failed sync as a
    // failed write.
    const std::string_view scratch_name = std::string_view(scratch).substr(scratch.rfind('/') + 1);
    (void)name;
    Descriptor fd = OpenOrFail(fs, path, O_WRONLY | O_CREAT | O_TRUNC, scratch_name);
    WriteAllOrFail(fs, fd.get(), content, scratch_name);
    if (fs.Sync(fd.get()) != 0 && errno != EINVAL) Fail("write", scratch_name);
    fd.Close(scratch_name);
  } catch (const FileError&) {
    const int saved = errno;
    fs.Unlink(path);
    errno = saved;
    throw;
  }
  return scratch;
}

std::string JoinCrLf(const std::vector<std::string>& lines) {
  std::string content;
  for (const std::string& line : lines) {
    content += line;
    content += "\r\n";
  }
  return content;
}

}  // namespace data_files_internal

using namespace data_files_internal;

DataDir::DataDir(std::string path, FileSystem& fs) : path_(std::move(path)), fs_(&fs) {
  if (path_.empty()) path_ = ".";
}

std::string DataDir::PathOf(std::string_view name) const {
  std::string full = path_;
  if (full.back() != '/') full += '/';
  full.append(name);
  return full;
}

LineReader::LineReader(const DataDir& dir, std::string_view name) {
  FileSystem& fs = dir.fs();
  Descriptor fd = OpenOrFail(fs, dir.PathOf(name), O_RDONLY, name);
  char buffer[8192];
  for (;;) {
    const ssize_t n = fs.Read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail("read", name);
    }
    if (n == 0) break;
    content_.append(buffer, static_cast<size_t>(n));
  }
  fd.Close(name);
}

std::string LineReader::ReadLine(size_t max_bytes) {
  if (AtEnd()) return std::string();
  const std::string_view rest = Rest();
  size_t end = rest.find('\n');
  size_t next = end == std::string_view::npos ? rest.size() : end + 1;
  if (end == std::string_view::npos) end = rest.size();
  std::string_view line = rest.substr(0, end);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  pos_ += next;
  return std::string(line.substr(0, Utf8SafePrefix(line, max_bytes)));
}

std::vector<std::string> ReadLines(const DataDir& dir, std::string_view name, size_t max_bytes,
                                   ReadStyle style, size_t max_lines) {
  LineReader reader(dir, name);
  std::vector<std::string> lines;
  if (style == ReadStyle::kReadFirst && max_lines > 0) {
    lines.push_back(reader.ReadLine(max_bytes));
  }
  while (!reader.AtEnd() && lines.size() < max_lines) {
    lines.push_back(reader.ReadLine(max_bytes));
  }
  return lines;
}

std::string ScratchNameFor(std::string_view name) {
  std::string scratch(kScratchPrefix);
  scratch.append(name);
  return scratch;
}

void RewriteFile(const DataDir& dir, std::string_view name, const std::vector<std::string>& lines) {
  const std::string target(name);
  const std::string scratch = WriteScratch(dir, target, JoinCrLf(lines), name);
  if (dir.fs().Rename(dir.PathOf(scratch), dir.PathOf(name)) != 0) {
    const int saved = errno;
    dir.fs().Unlink(dir.PathOf(scratch));
    Fail("rename", name, saved);
  }
}

bool CreateFileIfMissing(const DataDir& dir, std::string_view name, std::string_view content) {
  const std::string scratch = WriteScratch(dir, std::string(name), content, name);
  // link() never replaces an existing file, unlike rename().
  const int linked = dir.fs().Link(dir.PathOf(scratch), dir.PathOf(name));
  const int saved = errno;
  dir.fs().Unlink(dir.PathOf(scratch));
  if (linked == 0) return true;
  if (saved == EEXIST) return false;
  Fail("create", name, saved);
}

AppendFile::AppendFile(const DataDir& dir, std::string_view name) : fs_(&dir.fs()), name_(name) {
  Descriptor fd = OpenOrFail(*fs_, dir.PathOf(name), O_RDWR | O_APPEND, name);
  struct stat info;
  if (fs_->FileStatus(fd.get(), &info) != 0) Fail("open", name);
  if (info.st_size > 0) {
    char last = '\n';
    ssize_t n;
    do {
      n = fs_->ReadAt(fd.get(), &last, 1, info.st_size - 1);
    } while (n < 0 && errno == EINTR);
    if (n < 0) Fail("read", name);
    needs_line_end_ = n == 1 && last != '\n';
  }
  fd_ = fd.Release();
}

AppendFile::~AppendFile() {
  if (fd_ >= 0) fs_->Close(fd_);
}

void AppendFile::WriteAll(std::string_view bytes) {
  WriteAllOrFail(*fs_, fd_, bytes, name_);
}

void AppendFile::WriteLine(std::string_view line) {
  std::string bytes;
  if (needs_line_end_) bytes = "\r\n";
  bytes.append(line);
  bytes.append("\r\n");
  WriteAll(bytes);
  needs_line_end_ = false;
}

void AppendFile::Close() {
  if (fd_ < 0) return;
  Descriptor(*fs_, std::exchange(fd_, -1)).Close(name_);
}

void AppendLine(const DataDir& dir, std::string_view name, std::string_view line) {
  AppendFile file(dir, name);
  file.WriteLine(line);
  file.Close();
}

DataDirLock::~DataDirLock() {
  if (fd_ >= 0) fs_->Close(fd_);
}

std::optional<DataDirLock> LockDataDir(const DataDir& dir) {
  FileSystem& fs = dir.fs();
  const std::string path = dir.PathOf(kLockName);
  int raw;
  do {
    raw = fs.Open(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    // A lock file that exists but cannot be written (another user's) still
    // takes a lock when opened for reading.
    if (raw < 0 && errno == EACCES) raw = fs.Open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC, 0);
  } while (raw < 0 && errno == EINTR);
  if (raw < 0) Fail("open", kLockName);
  Descriptor fd(fs, raw);
  int locked;
  do {
    locked = fs.Lock(fd.get(), LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    if (errno == EWOULDBLOCK) return std::nullopt;
    Fail("lock", kLockName);
  }
  return DataDirLock(fs, fd.Release());
}

void RemoveFile(const DataDir& dir, std::string_view name) {
  if (dir.fs().Unlink(dir.PathOf(name)) != 0) Fail("remove", name);
}

void RenameFile(const DataDir& dir, std::string_view from, std::string_view to) {
  if (dir.fs().Rename(dir.PathOf(from), dir.PathOf(to)) != 0) Fail("rename", from);
}

bool FileExists(const DataDir& dir, std::string_view name) {
  struct stat info;
  return dir.fs().Status(dir.PathOf(name), &info) == 0;
}

}  // namespace tavik
