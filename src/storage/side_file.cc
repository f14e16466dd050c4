/*
 * Reads and writes files, reporting failures as false or none. Open hands the descriptor to a
 * SideFile, which owns it until it is moved from or destroyed, and ReadAt reads through it.
 * Replace builds the new file under a scratch name and renames it at the end, so whoever opens the
 * name gets the old file or the complete new one.
 */
#include "storage/side_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <utility>

#include "storage/data_files_internal.h"
#include "storage/write_all.h"

namespace tavik {

using namespace data_files_internal;

namespace {

int OpenQuietly(FileSystem& fs, const std::string& path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = fs.Open(path, flags | O_NOFOLLOW | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

bool WriteQuietly(FileSystem& fs, int fd, std::string_view bytes) {
  return WriteAllWith([&](const char* data, size_t size) { return fs.Write(fd, data, size); },
                      bytes.data(), bytes.size()) == 0;
}

}  // namespace

std::optional<SideFile> SideFile::Open(const DataDir& dir, std::string_view name) {
  FileSystem& fs = dir.fs();
  // O_NONBLOCK keeps the open from waiting when the name is a FIFO without a writer; the file type
  // test then turns it away.
  const int fd = OpenQuietly(fs, dir.PathOf(name), O_RDONLY | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat info;
  if (fs.FileStatus(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    fs.Close(fd);
    return std::nullopt;
  }
  return SideFile(fs, fd, info.st_size);
}

// The source is left with -1, which its destructor skips, so the descriptor is closed once.
SideFile::SideFile(SideFile&& other) noexcept
    : fs_(other.fs_), fd_(std::exchange(other.fd_, -1)), size_(other.size_) {}

SideFile& SideFile::operator=(SideFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) fs_->Close(fd_);
    fs_ = other.fs_;
    fd_ = std::exchange(other.fd_, -1);
    size_ = other.size_;
  }
  return *this;
}

SideFile::~SideFile() {
  if (fd_ >= 0) fs_->Close(fd_);
}

bool SideFile::ReadAt(off_t offset, void* out, size_t size) const {
  auto* to = static_cast<char*>(out);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = fs_->ReadAt(fd_, to + done, size - done, offset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    // The end of the file counts as a failure here, as fewer than `size` bytes were there.
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool SideFile::Replace(
    const DataDir& dir, std::string_view name, size_t head_size,
    const std::function<bool(const std::function<bool(std::string_view)>&)>& fill,
    const std::function<std::string()>& head) {
  FileSystem& fs = dir.fs();
  const std::string scratch = dir.PathOf(ScratchPathFor(name));
  bool ok = false;
  try {
    Descriptor fd = CreateExclusive(fs, scratch, 0644, name);
    // The placeholder keeps `head_size` bytes free, because the header is asked for after `fill`
    // has run and can describe what it wrote.
    ok = WriteQuietly(fs, fd.get(), std::string(head_size, '\0')) &&
         fill([&](std::string_view bytes) { return WriteQuietly(fs, fd.get(), bytes); });
    fd.Close(name);
    if (ok) {
      // The header goes over the placeholder at the start: a descriptor
      // opened anew writes from there.
      const std::string start = head();
      const int again = OpenQuietly(fs, scratch, O_WRONLY);
      // A header of another size would leave zeros or run into the body, so it fails the whole
      // replacement.
      ok = again >= 0 && start.size() == head_size && WriteQuietly(fs, again, start);
      if (again >= 0 && fs.Close(again) != 0) ok = false;
    }
    ok = ok && fs.Rename(scratch, dir.PathOf(name)) == 0;
  } catch (const FileError&) {
    ok = false;
  }
  if (!ok) fs.Unlink(scratch);
  return ok;
}

bool SideFile::OverwriteStart(const DataDir& dir, std::string_view name, std::string_view bytes) {
  FileSystem& fs = dir.fs();
  // Without O_TRUNC the bytes after the new start stay as they are.
  const int fd = OpenQuietly(fs, dir.PathOf(name), O_WRONLY | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat info;
  bool ok = fs.FileStatus(fd, &info) == 0 && S_ISREG(info.st_mode) && WriteQuietly(fs, fd, bytes);
  if (fs.Close(fd) != 0) ok = false;
  return ok;
}

void SideFile::Remove(const DataDir& dir, std::string_view name) {
  dir.fs().Unlink(dir.PathOf(name));
}

}  // namespace tavik
