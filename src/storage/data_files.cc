#include "storage/data_files.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

#include "storage/cached_file.h"
#include "storage/data_files_internal.h"
#include "storage/file_cache.h"
#include "storage/write_all.h"
#include "text/utf8.h"

namespace tavik {

namespace data_files_internal {

void Fail(std::string_view operation, std::string_view name, int error) {
  throw FileError(std::string(operation), std::string(name), error);
}

void FailNotRegular(std::string_view operation, std::string_view name, mode_t mode) {
  if (S_ISDIR(mode)) Fail(operation, name, EISDIR);
  throw FileError(std::string(operation), std::string(name), EINVAL, "not a regular file");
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

Descriptor CreateExclusive(FileSystem& fs, const std::string& path, mode_t mode,
                           std::string_view name) {
  const auto create = [&] {
    int fd;
    do {
      fd = fs.Open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
  };
  int fd = create();
  if (fd < 0 && errno == EEXIST) {
    fs.Unlink(path);
    fd = create();
  }
  if (fd < 0) Fail("open", name);
  return Descriptor(fs, fd);
}

Descriptor OpenRegular(FileSystem& fs, const std::string& path, int flags, std::string_view name,
                       std::string_view not_regular_op, struct stat& info) {
  Descriptor fd = OpenOrFail(fs, path, flags | O_NONBLOCK, name);
  if (fs.FileStatus(fd.get(), &info) != 0) Fail("open", name);
  if (!S_ISREG(info.st_mode)) FailNotRegular(not_regular_op, name, info.st_mode);
  return fd;
}

FileSource::FileSource(FileSystem& fs, const std::string& path, int flags, std::string_view name,
                       std::string_view not_regular_op)
    : fs_(fs), name_(name), fd_(OpenRegular(fs, path, flags, name, not_regular_op, info_)) {
  if (info_.st_size > kMaxReadBytes) Fail("read", name, EFBIG);
}

bool FileSource::ReadChunk(std::string& out, size_t want) {
  const size_t old_size = out.size();
  out.resize(old_size + want);
  ssize_t n;
  do {
    n = fs_.Read(fd_.get(), out.data() + old_size, want);
  } while (n < 0 && errno == EINTR);
  out.resize(old_size + (n > 0 ? static_cast<size_t>(n) : 0));
  if (n < 0) Fail("read", name_);
  read_ += n;
  if (read_ > kMaxReadBytes) Fail("read", name_, EFBIG);
  return n > 0;
}

void FileSource::ReadRest(std::string& out) {
  // One byte more than the size left, so that the read that finds the end
  // comes next; a file that grows meanwhile is read on in chunks.
  const off_t left = std::max<off_t>(info_.st_size - read_, 0);
  out.reserve(out.size() + static_cast<size_t>(left) + 1);
  size_t want = static_cast<size_t>(left) + 1;
  while (ReadChunk(out, want)) want = std::max(kChunkBytes, out.capacity() - out.size());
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

std::string DirectoryName(const std::string& path) {
  if (path.starts_with('/')) return path;
  std::error_code error;
  std::string name = std::filesystem::absolute(path, error).lexically_normal().string();
  if (error) return path;
  while (name.size() > 1 && name.back() == '/') name.pop_back();
  return name;
}

void SyncDirectory(FileSystem& fs, const std::string& path) {
  int raw;
  do {
    raw = fs.Open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  } while (raw < 0 && errno == EINTR);
  if (raw < 0) return;
  try {
    Descriptor fd(fs, raw);
    SyncOrFail(fs, fd.get(), path);
    fd.Close(path);
  } catch (const FileError& error) {
    throw FileError(error.operation(), DirectoryName(path), error.error_number());
  }
}

std::string ResolvePath(const DataDir& dir, std::string_view path) {
  if (path.starts_with('/')) return std::string(path);
  return dir.PathOf(path);
}

std::string_view DirectoryPart(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1);
}

Target ResolveTarget(const DataDir& dir, std::string_view name) {
  FileSystem& fs = dir.fs();
  std::string path(name);
  // A file this unit of work has seen as a plain file is that file still.
  mode_t known_mode;
  off_t known_size;
  if (dir.cache().KnownPlain(name, known_mode, known_size)) {
    return {path, true, known_mode, known_size};
  }
  for (int links = 0;; ++links) {
    struct stat info;
    if (fs.LinkStatus(ResolvePath(dir, path), &info) != 0) {
      if (errno == ENOENT) return {path, false, 0};
      Fail("open", name);
    }
    if (!S_ISLNK(info.st_mode)) {
      if (!S_ISREG(info.st_mode)) FailNotRegular("write", name, info.st_mode);
      if (links == 0) dir.cache().Find(name, info, /*plain=*/true);  // seen in this unit
      return {path, true, static_cast<mode_t>(info.st_mode & 0777), info.st_size};
    }
    if (links == 40) Fail("open", name, ELOOP);
    char link[PATH_MAX];
    const ssize_t n = fs.ReadLink(ResolvePath(dir, path), link, sizeof link);
    if (n < 0) Fail("open", name);
    if (n == 0 || static_cast<size_t>(n) == sizeof link) Fail("open", name, ENAMETOOLONG);
    const std::string_view to(link, static_cast<size_t>(n));
    path =
        to.starts_with('/') ? std::string(to) : std::string(DirectoryPart(path)) + std::string(to);
  }
}

std::string ScratchPathFor(std::string_view target) {
  std::string scratch(DirectoryPart(target));
  scratch.append(kScratchPrefix);
  scratch.append(target.substr(scratch.size() - kScratchPrefix.size()));
  return scratch;
}

std::string WriteScratch(const DataDir& dir, const Target& target, std::string_view content,
                         std::string_view name, struct stat* written) {
  return WriteScratch(
      dir, target, [&](const ContentSink& sink) { sink(content); }, name, written);
}

std::string WriteScratch(const DataDir& dir, const Target& target, const ContentWriter& write,
                         std::string_view name, struct stat* written) {
  FileSystem& fs = dir.fs();
  const std::string scratch = ScratchPathFor(target.path);
  const std::string path = ResolvePath(dir, scratch);
  // The scratch file is made new, never through a link; whatever has its
  // name is a leftover (or planted) and goes first.
  Descriptor fd = CreateExclusive(fs, path, target.exists ? target.mode : 0644, name);
  try {
    write([&](std::string_view piece) { WriteAllOrFail(fs, fd.get(), piece, name); });
    struct stat info;
    if ((written != nullptr || target.exists) && fs.FileStatus(fd.get(), &info) != 0) {
      Fail("write", name);
    }
    // The mode given to open is narrowed by the umask; the file's own is
    // kept.
    if (target.exists && (info.st_mode & 0777) != target.mode) {
      if (fs.ChangeMode(fd.get(), target.mode) != 0 || fs.FileStatus(fd.get(), &info) != 0) {
        Fail("write", name);
      }
    }
    SyncOrFail(fs, fd.get(), name);
    if (written != nullptr) *written = info;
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

DataDir::DataDir(std::string path, FileSystem& fs)
    : path_(path.empty() ? std::string(".") : std::move(path)),
      fs_(&fs),
      cache_(std::make_shared<FileCache>()),
      reopens_(std::make_shared<std::atomic<uint64_t>>(0)) {}

std::string DataDir::PathOf(std::string_view name) const {
  std::string full = path_;
  if (full.back() != '/') full += '/';
  full.append(name);
  return full;
}

// ---- Reading ----

std::shared_ptr<const CachedFile> KeptContent(const DataDir& dir, std::string_view name) {
  // What waits for a commit is newer than the file.
  if (auto waiting = PendingContent(dir, name)) return waiting;
  FileCache& cache = dir.cache();
  if (auto current = cache.Current(name)) return current;
  // Only a file with trusted content in the cache is looked at. lstat tells
  // a plain file (whose stamp it gives) from a link, which is followed.
  if (!cache.Holds(name)) return nullptr;
  const std::string path = dir.PathOf(name);
  struct stat now;
  if (dir.fs().LinkStatus(path, &now) != 0) return nullptr;
  if (S_ISREG(now.st_mode)) return cache.Find(name, now, /*plain=*/true);
  if (!S_ISLNK(now.st_mode) || dir.fs().Status(path, &now) != 0) return nullptr;
  return cache.Find(name, now);
}

namespace {

// The content of a file from the cache, or read and kept, when it is at most
// `limit` bytes; otherwise null, and `source` is left open on the file for
// reading as a stream.
std::shared_ptr<const CachedFile> ContentOrSource(const DataDir& dir, std::string_view name,
                                                  size_t limit,
                                                  std::unique_ptr<FileSource>& source) {
  if (auto kept = KeptContent(dir, name)) return kept;
  FileCache& cache = dir.cache();
  const std::string path = dir.PathOf(name);
  const timespec started = FileCache::Now();
  source = std::make_unique<FileSource>(dir.fs(), path, O_RDONLY, name);
  if (static_cast<uint64_t>(source->info().st_size) > limit) {
    cache.Forget(name);
    return nullptr;
  }
  std::string bytes;
  source->ReadRest(bytes);
  std::unique_ptr<FileSource> done = std::move(source);
  done->Close();
  // A file that grew past the limit while it was read is not kept.
  if (bytes.size() > limit) {
    cache.Forget(name);
    return std::make_shared<const CachedFile>(std::move(bytes));
  }
  return cache.KeepRead(name, std::move(bytes), done->info(), started);
}

}  // namespace

LineReader::LineReader(const DataDir& dir, std::string_view name, size_t cache_limit) {
  content_ = ContentOrSource(dir, name, cache_limit, source_);
  if (content_) data_ = content_->bytes();
}

LineReader::LineReader(std::shared_ptr<const CachedFile> content)
    : content_(std::move(content)), data_(content_->bytes()) {}

LineReader::LineReader(std::string_view bytes) : data_(bytes) {}

LineReader::~LineReader() = default;

bool LineReader::Fill() {
  if (!source_) return false;
  // Drop what was read; keep what is still unread.
  buffer_.erase(0, pos_);
  pos_ = 0;
  const bool more = source_->ReadChunk(buffer_);
  data_ = buffer_;
  if (more) return true;
  std::unique_ptr<FileSource> done = std::move(source_);
  done->Close();
  return false;
}

bool LineReader::AtEnd() {
  return pos_ >= data_.size() && !Fill();
}

std::string CutLine(std::string_view start, size_t length, size_t max_bytes) {
  std::string line(start.substr(0, std::min(start.size(), length)));
  if (length == line.size() && !line.empty() && line.back() == '\r') line.pop_back();
  line.resize(Utf8SafePrefix(line, max_bytes));
  return line;
}

std::string LineReader::ReadLine(size_t max_bytes) {
  // Enough of the line to cut it where a whole read would have: the cut
  // looks at up to three bytes beyond the limit, and one more may be a CR.
  const size_t keep =
      max_bytes > std::numeric_limits<size_t>::max() - 4 ? max_bytes : max_bytes + 4;
  std::string line;
  size_t length = 0;  // of the whole line
  while (pos_ < data_.size() || Fill()) {
    const char* start = data_.data() + pos_;
    const size_t available = data_.size() - pos_;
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
  return CutLine(line, length, max_bytes);
}

std::string_view LineReader::Rest() {
  while (Fill()) {
  }
  return data_.substr(pos_);
}

void LineReader::Skip(size_t n) {
  while (n > 0 && (pos_ < data_.size() || Fill())) {
    const size_t step = std::min(n, data_.size() - pos_);
    pos_ += step;
    n -= step;
  }
}

namespace {

std::vector<std::string> ReadLinesFrom(LineReader& reader, size_t max_bytes, ReadStyle style,
                                       size_t max_lines) {
  std::vector<std::string> lines;
  if (style == ReadStyle::kReadFirst && max_lines > 0) {
    lines.push_back(reader.ReadLine(max_bytes));
  }
  while (lines.size() < max_lines && !reader.AtEnd()) {
    lines.push_back(reader.ReadLine(max_bytes));
  }
  return lines;
}

}  // namespace

std::vector<std::string> ReadLines(const DataDir& dir, std::string_view name, size_t max_bytes,
                                   ReadStyle style, size_t max_lines, size_t cache_limit) {
  LineReader reader(dir, name, cache_limit);
  return ReadLinesFrom(reader, max_bytes, style, max_lines);
}

std::vector<std::string> LinesOf(std::string_view bytes, size_t max_bytes, ReadStyle style,
                                 size_t max_lines) {
  LineReader reader(bytes);
  return ReadLinesFrom(reader, max_bytes, style, max_lines);
}

std::shared_ptr<const CachedFile> ReadContent(const DataDir& dir, std::string_view name,
                                              size_t max_bytes) {
  std::unique_ptr<FileSource> source;
  return ContentOrSource(dir, name, max_bytes, source);
}

// ---- Writing ----

std::string ScratchNameFor(std::string_view name) {
  return ScratchPathFor(name);
}

bool data_files_internal::HoldsAlready(const DataDir& dir, std::string_view name,
                                       const Target& target, std::string_view bytes) {
  if (const auto kept = KeptContent(dir, name)) return kept->bytes() == bytes;
  if (!target.exists || static_cast<size_t>(target.size) != bytes.size()) return false;
  // Reading costs far less than a rewrite's sync.
  const auto now = ReadContent(dir, name, kCachedFactFileBytes);
  return now && now->bytes() == bytes;
}

std::string data_files_internal::RewriteNow(const DataDir& dir, std::string_view name,
                                            std::shared_ptr<CachedFile> content) {
  const Target target = ResolveTarget(dir, name);
  // A file that holds these very bytes already is left as it is.
  if (HoldsAlready(dir, name, target, content->bytes())) return {};
  struct stat written;
  const std::string scratch = WriteScratch(dir, target, content->bytes(), name, &written);
  if (dir.fs().Rename(ResolvePath(dir, scratch), ResolvePath(dir, target.path)) != 0) {
    const int saved = errno;
    dir.fs().Unlink(ResolvePath(dir, scratch));
    Fail("rename", name, saved);
  }
  dir.cache().KeepReplaced(name, std::move(content), written, FileCache::Now(),
                           target.path == name);
  return target.path;
}

void RewriteFile(const DataDir& dir, std::string_view name, const std::vector<std::string>& lines) {
  auto content = std::make_shared<CachedFile>(JoinCrLf(lines));
  if (DeferRewrite(dir, name, content)) return;
  RewriteNow(dir, name, std::move(content));
}

void WriteTransientFile(const DataDir& dir, std::string_view name,
                        const std::vector<std::string>& lines) {
  FileSystem& fs = dir.fs();
  FileCache& cache = dir.cache();
  cache.Forget(name);
  const std::string path = dir.PathOf(name);
  const auto create = [&] {
    int fd;
    do {
      fd = fs.Open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    } while (fd < 0 && errno == EINTR);
    return fd;
  };
  int raw = create();
  if (raw < 0 && errno == EEXIST) {
    // A file or a link of that name is replaced (the link, not what it
    // points to); anything else cannot be.
    struct stat info;
    if (fs.LinkStatus(path, &info) == 0 && !S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode)) {
      Fail("write", name, S_ISDIR(info.st_mode) ? EISDIR : EINVAL);
    }
    fs.Unlink(path);
    raw = create();
  }
  if (raw < 0) Fail("open", name);
  Descriptor fd(fs, raw);
  auto content = std::make_shared<CachedFile>(JoinCrLf(lines));
  WriteAllOrFail(fs, fd.get(), content->bytes(), name);
  struct stat written;
  if (fs.FileStatus(fd.get(), &written) != 0) Fail("write", name);
  fd.Close(name);
  cache.KeepReplaced(name, std::move(content), written, FileCache::Now(), /*plain=*/true);
}

bool CreateFileIfMissing(const DataDir& dir, std::string_view name, std::string_view content) {
  CommitBefore(dir, {name});
  dir.cache().Forget(name);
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

AppendFile::AppendFile(const DataDir& dir, std::string_view name)
    : dir_(dir), fs_(&dir.fs()), name_(name), reopens_seen_(dir.ReopensAsked()) {
  Open();
}

void AppendFile::Open() {
  CommitBefore(dir_, {name_});
  // What is appended here is not followed in the cache.
  dir_.cache().Forget(name_);
  struct stat info;
  Descriptor fd = OpenRegular(*fs_, dir_.PathOf(name_), O_RDWR | O_APPEND, name_, "write", info);
  needs_line_end_ = false;
  if (info.st_size > 0) {
    char last = '\n';
    ssize_t n;
    do {
      n = fs_->ReadAt(fd.get(), &last, 1, info.st_size - 1);
    } while (n < 0 && errno == EINTR);
    if (n < 0) Fail("read", name_);
    needs_line_end_ = n == 1 && last != '\n';
  }
  fd_ = fd.Release();
}

void AppendFile::Reopen() {
  reopens_seen_ = dir_.ReopensAsked();
  // The old file was written whole up to here; its next lines go to the
  // file the name holds now.
  Close();
  CreateFileIfMissing(dir_, name_, "");
  Open();
}

AppendFile::~AppendFile() {
  if (fd_ >= 0) fs_->Close(fd_);
}

void AppendFile::WriteAll(std::string_view bytes) {
  WriteAllOrFail(*fs_, fd_, bytes, name_);
}

void AppendFile::WriteLine(std::string_view line) {
  if (reopens_seen_ != dir_.ReopensAsked()) Reopen();
  std::string bytes;
  if (needs_line_end_) bytes = "\r\n";
  bytes.append(line);
  bytes.append("\r\n");
  NoteAppended(dir_, name_);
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

// ---- The directory ----

DataWork::DataWork(const DataDir& dir) : cache_(dir.cache()), opened_(cache_.BeginUnit()) {}

DataWork::~DataWork() {
  if (opened_) cache_.EndUnit();
}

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
    // The holder before may have removed the file before it let go.
    struct stat held;
    struct stat named;
    if (fs.FileStatus(fd.get(), &held) != 0) Fail("lock", kLockName);
    if (fs.LinkStatus(path, &named) != 0) {
      if (errno != ENOENT) Fail("lock", kLockName);
    } else if (named.st_dev == held.st_dev && named.st_ino == held.st_ino) {
      return DataDirLock(fs, fd.Release(), path, created);
    }
  }
}

void SyncDataDir(const DataDir& dir) {
  if (dir.pending() != nullptr) return;  // every commit syncs it
  SyncDirectory(dir.fs(), dir.path());
}

void RemoveFile(const DataDir& dir, std::string_view name) {
  // A file whose content waited for a commit may not be on the disk yet.
  const bool waited = DropPending(dir, name);
  dir.cache().Forget(name);
  if (dir.fs().Unlink(dir.PathOf(name)) != 0 && !(waited && errno == ENOENT)) {
    Fail("remove", name);
  }
}

void RenameFile(const DataDir& dir, std::string_view from, std::string_view to) {
  CommitBefore(dir, {from, to});
  dir.cache().Forget(from);
  dir.cache().Forget(to);
  if (dir.fs().Rename(dir.PathOf(from), dir.PathOf(to)) != 0) Fail("rename", from);
}

bool FileExists(const DataDir& dir, std::string_view name) {
  if (PendingContent(dir, name)) return true;
  struct stat info;
  return dir.fs().Status(dir.PathOf(name), &info) == 0;
}

}  // namespace tavik
