#include "common/data_files.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "common/utf8.h"

namespace tavik {

namespace {

constexpr std::string_view kScratchPrefix = ".tavik-new~";

[[noreturn]] void Fail(std::string_view operation, std::string_view name, int error = errno) {
  throw FileError(std::string(operation), std::string(name), error);
}

int OpenOrFail(const DataDir& dir, std::string_view name, int flags, mode_t mode = 0644) {
  int fd;
  do {
    fd = dir.fs().Open(dir.PathOf(name), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) Fail("open", name);
  return fd;
}

void CloseOrFail(FileSystem& fs, int fd, std::string_view name) {
  if (fs.Close(fd) != 0 && errno != EINTR) Fail("close", name);
}

// Closes without reporting, keeping errno for the report of the failure that
// made the close necessary.
void CloseQuietly(FileSystem& fs, int fd) {
  const int saved = errno;
  fs.Close(fd);
  errno = saved;
}

void WriteAllOrFail(FileSystem& fs, int fd, std::string_view bytes, std::string_view name) {
  while (!bytes.empty()) {
    const ssize_t n = fs.Write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail("write", name);
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace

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
  const int fd = OpenOrFail(dir, name, O_RDONLY);
  char buffer[8192];
  for (;;) {
    const ssize_t n = fs.Read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      CloseQuietly(fs, fd);
      Fail("read", name);
    }
    if (n == 0) break;
    content_.append(buffer, static_cast<size_t>(n));
  }
  CloseOrFail(fs, fd, name);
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

namespace {

// Writes `content` to the scratch file of `name`, flushed to the disk, and
// returns the scratch name. On failure nothing of the scratch file is left.
std::string WriteScratch(const DataDir& dir, std::string_view name, std::string_view content) {
  FileSystem& fs = dir.fs();
  const std::string scratch = ScratchNameFor(name);
  const int fd = OpenOrFail(dir, scratch, O_WRONLY | O_CREAT | O_TRUNC);
  try {
    WriteAllOrFail(fs, fd, content, scratch);
    if (fs.Sync(fd) != 0 && errno != EINVAL) Fail("write", scratch);
  } catch (const FileError&) {
    CloseQuietly(fs, fd);
    fs.Unlink(dir.PathOf(scratch));
    throw;
  }
  if (fs.Close(fd) != 0 && errno != EINTR) {
    const int saved = errno;
    fs.Unlink(dir.PathOf(scratch));
    Fail("close", scratch, saved);
  }
  return scratch;
}

}  // namespace

void RewriteFile(const DataDir& dir, std::string_view name, const std::vector<std::string>& lines) {
  std::string content;
  for (const std::string& line : lines) {
    content += line;
    content += "\r\n";
  }
  const std::string scratch = WriteScratch(dir, name, content);
  if (dir.fs().Rename(dir.PathOf(scratch), dir.PathOf(name)) != 0) {
    const int saved = errno;
    dir.fs().Unlink(dir.PathOf(scratch));
    Fail("rename", name, saved);
  }
}

bool CreateFileIfMissing(const DataDir& dir, std::string_view name, std::string_view content) {
  const std::string scratch = WriteScratch(dir, name, content);
  // link() never replaces an existing file, unlike rename().
  const int linked = dir.fs().Link(dir.PathOf(scratch), dir.PathOf(name));
  const int saved = errno;
  dir.fs().Unlink(dir.PathOf(scratch));
  if (linked == 0) return true;
  if (saved == EEXIST) return false;
  Fail("create", name, saved);
}

void RemoveLeftoverScratchFiles(const DataDir& dir) {
  std::vector<std::string> names;
  // Nothing to clean when the directory cannot be listed; the data files'
  // own opens report the problem.
  if (dir.fs().ListDirectory(dir.path(), names) != 0) return;
  for (const std::string& name : names) {
    if (name.starts_with(kScratchPrefix)) dir.fs().Unlink(dir.PathOf(name));
  }
}

AppendFile::AppendFile(const DataDir& dir, std::string_view name) : fs_(&dir.fs()), name_(name) {
  fd_ = OpenOrFail(dir, name, O_RDWR | O_APPEND);
  struct stat info;
  if (fs_->FileStatus(fd_, &info) != 0) {
    CloseQuietly(*fs_, fd_);
    fd_ = -1;
    Fail("open", name);
  }
  if (info.st_size > 0) {
    char last = '\n';
    ssize_t n;
    do {
      n = fs_->ReadAt(fd_, &last, 1, info.st_size - 1);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
      CloseQuietly(*fs_, fd_);
      fd_ = -1;
      Fail("read", name);
    }
    needs_line_end_ = n == 1 && last != '\n';
  }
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
  const int fd = fd_;
  fd_ = -1;
  CloseOrFail(*fs_, fd, name_);
}

void AppendLine(const DataDir& dir, std::string_view name, std::string_view line) {
  AppendFile file(dir, name);
  file.WriteLine(line);
  file.Close();
}

// Interim: one file after the other, not yet as one step.
void AppendLinesTogether(const DataDir& dir, const std::vector<LineFor>& lines) {
  for (const LineFor& l : lines) AppendLine(dir, l.name, l.line);
}

// Interim: one file after the other, not yet as one step.
void ReplaceFilesTogether(const DataDir& dir, const std::vector<ContentFor>& files) {
  for (const ContentFor& f : files) RewriteFile(dir, f.name, f.lines);
}

void RecoverDataFiles(const DataDir& dir) {
  RemoveLeftoverScratchFiles(dir);
}

// Interim: appends are not yet torn-proof, so there is nothing to align.
void AlignLineCounts(const DataDir&, const std::vector<std::string>&) {}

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
