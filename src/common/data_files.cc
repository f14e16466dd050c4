/*
 * Reads, appends to, rewrites, creates and locks data files through the FileSystem that a DataDir
 * carries. Reading goes from LineReader through Fill to FileSource, which hands over the file
 * chunk by chunk. A rewrite finds the real file with ResolveTarget, writes a synced scratch file
 * beside it and renames that into place, so the data file's name shows either the old content or
 * the new. Appends go straight to the end of the open file. Failures are mostly thrown by Fail as
 * a FileError built from errno, so errno has to survive any cleanup done on the way.
 */
#include "common/data_files.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "common/data_files_internal.h"
#include "common/utf8.h"
#include "common/write_all.h"

namespace tavik {

namespace data_files_internal {

// The default for `error` is errno as it stands at the call, so nothing that may change errno can
// come between the failed operation and this call.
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
  // Ownership ends before the close, so when Fail throws, the destructor does not close the same
  // number a second time.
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

Descriptor OpenRegular(FileSystem& fs, const std::string& path, int flags, std::string_view name,
                       std::string_view not_regular_op, struct stat& info) {
  // O_NONBLOCK keeps the open from waiting on a FIFO with no partner. The type is then checked on
  // the descriptor, not the path, so the file checked is the file used.
  Descriptor fd = OpenOrFail(fs, path, flags | O_NONBLOCK, name);
  if (fs.FileStatus(fd.get(), &info) != 0) Fail("open", name);
  if (!S_ISREG(info.st_mode)) Fail(not_regular_op, name, S_ISDIR(info.st_mode) ? EISDIR : EINVAL);
  return fd;
}

FileSource::FileSource(FileSystem& fs, const std::string& path, int flags, std::string_view name,
                       std::string_view not_regular_op)
    : fs_(fs), name_(name), fd_(OpenRegular(fs, path, flags, name, not_regular_op, info_)) {
  if (info_.st_size > kMaxReadBytes) Fail("read", name, EFBIG);
}

// Appends at most one chunk to `out`: with 10 bytes there and 5 read, it grows to 10 + kChunkBytes
// and is trimmed to 15. False means the end of the file; errors throw.
bool FileSource::ReadChunk(std::string& out) {
  const size_t old_size = out.size();
  out.resize(old_size + kChunkBytes);
  ssize_t n;
  do {
    n = fs_.Read(fd_.get(), out.data() + old_size, kChunkBytes);
  } while (n < 0 && errno == EINTR);
  out.resize(old_size + (n > 0 ? static_cast<size_t>(n) : 0));
  if (n < 0) Fail("read", name_);
  read_ += n;
  // The size checked at opening may be out of date if the file grows, so the bytes actually read
  // are held to the same limit.
  if (read_ > kMaxReadBytes) Fail("read", name_, EFBIG);
  return n > 0;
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
  int raw;
  do {
    raw = fs.Open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  } while (raw < 0 && errno == EINTR);
  // A directory that cannot be opened is passed over without an error; only a failing sync or
  // close throws.
  if (raw < 0) return;
  Descriptor fd(fs, raw);
  SyncOrFail(fs, fd.get(), name);
  fd.Close(name);
}

std::string ResolvePath(const DataDir& dir, std::string_view path) {
  if (path.starts_with('/')) return std::string(path);
  return dir.PathOf(path);
}

// Keeps the slash, so a base name can be added directly: "sub/br.TVK" gives "sub/" and "br.TVK"
// gives an empty part.
std::string_view DirectoryPart(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1);
}

// Follows links by hand because a rename onto a link would replace the link, not the file it
// points to. A link to a missing file yields that missing path with `exists` false, so a rewrite
// creates the file there.
Target ResolveTarget(const DataDir& dir, std::string_view name) {
  FileSystem& fs = dir.fs();
  std::string path(name);
  for (int links = 0;; ++links) {
    struct stat info;
    if (fs.LinkStatus(ResolvePath(dir, path), &info) != 0) {
      if (errno == ENOENT) return {path, false, 0};
      Fail("open", name);
    }
    if (!S_ISLNK(info.st_mode)) {
      if (!S_ISREG(info.st_mode)) Fail("write", name, S_ISDIR(info.st_mode) ? EISDIR : EINVAL);
      return {path, true, static_cast<mode_t>(info.st_mode & 0777)};
    }
    // Checked only when another link is found: 40 links are followed and the 41st fails, which
    // also ends a loop of links.
    if (links == 40) Fail("open", name, ELOOP);
    char link[PATH_MAX];
    const ssize_t n = fs.ReadLink(ResolvePath(dir, path), link, sizeof link);
    if (n < 0) Fail("open", name);
    // A link text that fills the whole buffer may have been cut short, so it is refused rather
    // than followed.
    if (n == 0 || static_cast<size_t>(n) == sizeof link) Fail("open", name, ENAMETOOLONG);
    const std::string_view to(link, static_cast<size_t>(n));
    // A relative link counts from the directory of the link itself: "sub/br.TVK" pointing to
    // "old/br.TVK" becomes "sub/old/br.TVK".
    path =
        to.starts_with('/') ? std::string(to) : std::string(DirectoryPart(path)) + std::string(to);
  }
}

std::string ScratchPathFor(std::string_view target) {
  std::string scratch(DirectoryPart(target));
  scratch.append(kScratchPrefix);
  // The difference is the length of the directory part. For "sub/br.TVK" it is 15 - 11 = 4, which
  // leaves "br.TVK" and gives "sub/.tavik-new~br.TVK". The name depends on the target alone, so
  // recovery can work it out again.
  scratch.append(target.substr(scratch.size() - kScratchPrefix.size()));
  return scratch;
}

std::string WriteScratch(const DataDir& dir, const Target& target, std::string_view content,
                         std::string_view name) {
  FileSystem& fs = dir.fs();
  const std::string scratch = ScratchPathFor(target.path);
  const std::string path = ResolvePath(dir, scratch);
  // Whatever has the scratch name is a leftover (or planted): it goes, and
  // the scratch file is made new, never through a link.
  fs.Unlink(path);
  // If the unlink did not clear the name, O_EXCL makes this open fail instead of writing into what
  // is there.
  Descriptor fd = OpenOrFail(fs, path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, name,
                             target.exists ? target.mode : 0644);
  try {
    // The mode given to open is narrowed by the umask; the file's own is kept.
    if (target.exists && fs.ChangeMode(fd.get(), target.mode) != 0) Fail("write", name);
    WriteAllOrFail(fs, fd.get(), content, name);
    SyncOrFail(fs, fd.get(), name);
    // Closed inside the try, so an error reported only at the close also removes the scratch file.
    fd.Close(name);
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

// An empty path becomes ".", which also gives PathOf a last character to look at.
DataDir::DataDir(std::string path, FileSystem& fs)
    : path_(path.empty() ? std::string(".") : std::move(path)), fs_(&fs) {}

std::string DataDir::PathOf(std::string_view name) const {
  std::string full = path_;
  if (full.back() != '/') full += '/';
  full.append(name);
  return full;
}

// ---- Reading ----

LineReader::LineReader(const DataDir& dir, std::string_view name)
    : source_(std::make_unique<FileSource>(dir.fs(), dir.PathOf(name), O_RDONLY, name)) {}

// Defined here, where FileSource is a complete type, as destroying the unique_ptr requires.
LineReader::~LineReader() = default;

bool LineReader::Fill() {
  if (!source_) return false;
  // Drop what was read; keep what is still unread.
  buffer_.erase(0, pos_);
  pos_ = 0;
  if (source_->ReadChunk(buffer_)) return true;
  // The source is given up before it is closed, so even if Close throws, later calls see the end
  // of the file and leave the buffer alone.
  std::unique_ptr<FileSource> done = std::move(source_);
  done->Close();
  return false;
}

bool LineReader::AtEnd() {
  return pos_ >= buffer_.size() && !Fill();
}

// Consumes the whole line but keeps only its start: with max_bytes 80, a 200-byte line stores 84
// bytes, counts 200 and is then cut to at most 80. At the end of the file it returns an empty
// string, just as for an empty line; AtEnd tells them apart.
std::string LineReader::ReadLine(size_t max_bytes) {
  // Enough of the line to cut it where a whole read would have: the cut
  // looks at up to three bytes beyond the limit, and one more may be a CR.
  const size_t keep =
      max_bytes > std::numeric_limits<size_t>::max() - 4 ? max_bytes : max_bytes + 4;
  std::string line;
  size_t length = 0;  // of the whole line
  while (pos_ < buffer_.size() || Fill()) {
    const char* start = buffer_.data() + pos_;
    const size_t available = buffer_.size() - pos_;
    const auto* end = static_cast<const char*>(std::memchr(start, '\n', available));
    const size_t take = end != nullptr ? static_cast<size_t>(end - start) : available;
    if (line.size() < keep) line.append(start, std::min(take, keep - line.size()));
    length += take;
    pos_ += take;
    if (end != nullptr) {
      ++pos_;
      break;
    }
  }
  // A CR is a line end only if the whole line was kept; in a longer line, the last byte stored is
  // just content.
  if (length == line.size() && !line.empty() && line.back() == '\r') line.pop_back();
  line.resize(Utf8SafePrefix(line, max_bytes));
  return line;
}

// Loads all that is left without consuming it; Skip moves past what the caller used. The source is
// finished by then, so further reading does not shift the buffer under the view.
std::string_view LineReader::Rest() {
  while (Fill()) {
  }
  return std::string_view(buffer_).substr(pos_);
}

void LineReader::Skip(size_t n) {
  while (n > 0 && (pos_ < buffer_.size() || Fill())) {
    const size_t step = std::min(n, buffer_.size() - pos_);
    pos_ += step;
    n -= step;
  }
}

std::vector<std::string> ReadLines(const DataDir& dir, std::string_view name, size_t max_bytes,
                                   ReadStyle style, size_t max_lines) {
  LineReader reader(dir, name);
  std::vector<std::string> lines;
  // With kReadFirst a line is read before the end is tested, so an empty file gives one empty
  // line; otherwise it gives none.
  if (style == ReadStyle::kReadFirst && max_lines > 0) {
    lines.push_back(reader.ReadLine(max_bytes));
  }
  while (lines.size() < max_lines && !reader.AtEnd()) {
    lines.push_back(reader.ReadLine(max_bytes));
  }
  return lines;
}

// ---- Writing ----

std::string ScratchNameFor(std::string_view name) {
  return ScratchPathFor(name);
}

// The rename comes only after the scratch file is complete and synced; a failure before it leaves
// the old file untouched.
void RewriteFile(const DataDir& dir, std::string_view name, const std::vector<std::string>& lines) {
  const Target target = ResolveTarget(dir, name);
  const std::string scratch = WriteScratch(dir, target, JoinCrLf(lines), name);
  if (dir.fs().Rename(ResolvePath(dir, scratch), ResolvePath(dir, target.path)) != 0) {
    const int saved = errno;
    dir.fs().Unlink(ResolvePath(dir, scratch));
    Fail("rename", name, saved);
  }
}

// The content is finished under the scratch name first, so the file never appears half written.
// The scratch name is removed whether or not the link succeeded.
bool CreateFileIfMissing(const DataDir& dir, std::string_view name, std::string_view content) {
  const std::string scratch = WriteScratch(dir, {std::string(name), false, 0}, content, name);
  // link() never replaces an existing file (nor follows a link), unlike
  // rename().
  const int linked = dir.fs().Link(dir.PathOf(scratch), dir.PathOf(name));
  const int saved = errno;
  dir.fs().Unlink(dir.PathOf(scratch));
  if (linked == 0) return true;
  if (saved == EEXIST) return false;
  Fail("create", name, saved);
}

AppendFile::AppendFile(const DataDir& dir, std::string_view name) : fs_(&dir.fs()), name_(name) {
  struct stat info;
  // Reading is needed as well as writing, to look at the last byte. Without O_CREAT, a missing
  // file is an error.
  Descriptor fd = OpenRegular(*fs_, dir.PathOf(name), O_RDWR | O_APPEND, name, "write", info);
  if (info.st_size > 0) {
    char last = '\n';
    ssize_t n;
    do {
      n = fs_->ReadAt(fd.get(), &last, 1, info.st_size - 1);
    } while (n < 0 && errno == EINTR);
    if (n < 0) Fail("read", name);
    needs_line_end_ = n == 1 && last != '\n';
  }
  // Handed over last: if the constructor throws earlier, this class's destructor does not run and
  // the local Descriptor closes the file.
  fd_ = fd.Release();
}

AppendFile::~AppendFile() {
  if (fd_ >= 0) fs_->Close(fd_);
}

void AppendFile::WriteAll(std::string_view bytes) {
  WriteAllOrFail(*fs_, fd_, bytes, name_);
}

// After a file ending in "abc" without a line end, the first line written is preceded by CR LF, so
// it does not run on from "abc".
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
  // Closed explicitly so that a failure is thrown; the destructor would drop it.
  file.Close();
}

// ---- The directory ----

DataDirLock::~DataDirLock() {
  if (fd_ >= 0) fs_->Close(fd_);
}

// Returns nullopt when the lock is held elsewhere and throws on other failures. The lock lasts
// while the returned object keeps the descriptor open.
std::optional<DataDirLock> LockDataDir(const DataDir& dir) {
  FileSystem& fs = dir.fs();
  const std::string path = dir.PathOf(kLockName);
  int raw;
  do {
    raw = fs.Open(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    // A lock file that exists but cannot be written (another user's) still
    // takes a lock when opened for reading.
    // Without such a file, the directory refused its creation: that is the
    // error to report.
    if (raw < 0 && errno == EACCES) {
      raw = fs.Open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
      if (raw < 0 && errno == ENOENT) errno = EACCES;
    }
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

void SyncDataDir(const DataDir& dir) {
  SyncDirectory(dir.fs(), dir.path(), dir.path());
}

void RemoveFile(const DataDir& dir, std::string_view name) {
  if (dir.fs().Unlink(dir.PathOf(name)) != 0) Fail("remove", name);
}

void RenameFile(const DataDir& dir, std::string_view from, std::string_view to) {
  if (dir.fs().Rename(dir.PathOf(from), dir.PathOf(to)) != 0) Fail("rename", from);
}

bool FileExists(const DataDir& dir, std::string_view name) {
  struct stat info;
  // Any failure to get the status counts as absent, not only a missing file.
  return dir.fs().Status(dir.PathOf(name), &info) == 0;
}

}  // namespace tavik
