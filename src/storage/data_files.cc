/*
 * Turns calls on a FileSystem into operations that either succeed or throw a FileError naming the
 * data file. The lower half holds helpers that open, read, write and sync, retrying opens and
 * reads that a signal interrupted and passing open descriptors on in a Descriptor, which closes
 * them on any exit. The upper half works on names in a DataDir. There the disk, the cache and the
 * contents waiting for a commit must agree, so removing or renaming a file first settles what
 * waits for it and makes the cache forget it, and only then changes the directory.
 */
#include "storage/data_files.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <utility>

#include "storage/cached_file.h"
#include "storage/data_files_internal.h"
#include "storage/file_cache.h"
#include "storage/write_all.h"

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
  if (fd_ >= 0) fs_->Close(fd_);
}

void Descriptor::Close(std::string_view name) {
  // fd_ is cleared first, so the destructor does not close the number again when Fail throws.
  // EINTR counts as closed: on Linux the descriptor is already gone, and a second close could hit
  // one opened since by another thread.
  const int fd = fd_;
  fd_ = -1;
  if (fs_->Close(fd) != 0 && errno != EINTR) Fail("close", name, errno);
}

Descriptor OpenOrFail(FileSystem& fs, const std::string& path, int flags, std::string_view name,
                      mode_t mode) {
  int fd;
  do {
    fd = fs.Open(path, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) Fail("open", name, errno);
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
  // O_EXCL refuses any existing name, a link included, so a leftover is removed and creation tried
  // once more. If the name is still there, the second EEXIST is what gets reported.
  if (fd < 0 && errno == EEXIST) {
    fs.Unlink(path);
    fd = create();
  }
  if (fd < 0) Fail("open", name, errno);
  return Descriptor(fs, fd);
}

Descriptor OpenRegular(FileSystem& fs, const std::string& path, int flags, std::string_view name,
                       std::string_view not_regular_op, struct stat& info) {
  // O_NONBLOCK keeps the open of a FIFO from waiting for a writer. The type is checked on the open
  // descriptor, so the file tested is the file read.
  Descriptor fd = OpenOrFail(fs, path, flags | O_NONBLOCK, name);
  if (fs.FileStatus(fd.get(), &info) != 0) Fail("open", name, errno);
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
  // Cuts `out` back to the bytes that came, on failure too, so no filler from the resize stays
  // behind.
  out.resize(old_size + (n > 0 ? static_cast<size_t>(n) : 0));
  if (n < 0) Fail("read", name_, errno);
  read_ += n;
  // Counted again here because the file may have grown since its size was tested at opening.
  if (read_ > kMaxReadBytes) Fail("read", name_, EFBIG);
  return n > 0;
}

void FileSource::ReadRest(std::string& out) {
  // One byte more than the size left, so that the read that finds the end
  // comes next; a file that grows meanwhile is read on in chunks.
  const off_t left = std::max<off_t>(info_.st_size - read_, 0);
  out.reserve(out.size() + static_cast<size_t>(left) + 1);
  // With 100 bytes left this asks for 101: the first read returns 100, the next returns 0 and ends
  // the loop.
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
  // fsync gives EINVAL for a descriptor that does not support syncing, which is not treated as a
  // failure.
  if (fs.Sync(fd) != 0 && errno != EINVAL) Fail("sync", name, errno);
}

std::string DirectoryName(const std::string& path) {
  if (path.starts_with('/')) return path;
  std::error_code error;
  // In /home/x, "." becomes "/home/x/." and then "/home/x/", whose last slash is dropped below;
  // "/" itself stays.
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

}  // namespace data_files_internal

using namespace data_files_internal;

DataDir::DataDir(std::string path, FileSystem& fs)
    : path_(path.empty() ? std::string(".") : std::move(path)),
      fs_(&fs),
      cache_(std::make_shared<FileCache>()),
      reopens_(std::make_shared<std::atomic<uint64_t>>(0)) {}

std::string DataDir::PathOf(std::string_view name) const {
  std::string full = path_;
  // back() needs a non-empty path_, which the constructor ensures by turning "" into ".".
  if (full.back() != '/') full += '/';
  full.append(name);
  return full;
}

// ---- The directory ----

DataWork::DataWork(const DataDir& dir) : cache_(dir.cache()), opened_(cache_.BeginUnit()) {}

DataWork::~DataWork() {
  if (opened_) cache_.EndUnit();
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
    Fail("remove", name, errno);
  }
}

void RenameFile(const DataDir& dir, std::string_view from, std::string_view to) {
  // The rename acts on the disk, so content waiting for `from` must be there to move, and content
  // waiting for `to` must not land on the renamed file later.
  CommitIfPendingFor(dir, {from, to});
  dir.cache().Forget(from);
  dir.cache().Forget(to);
  if (dir.fs().Rename(dir.PathOf(from), dir.PathOf(to)) != 0) Fail("rename", from, errno);
}

bool FileExists(const DataDir& dir, std::string_view name) {
  if (PendingContent(dir, name)) return true;
  struct stat info;
  // Any failure of the call, not just a missing file, gives false.
  return dir.fs().Status(dir.PathOf(name), &info) == 0;
}

}  // namespace tavik
