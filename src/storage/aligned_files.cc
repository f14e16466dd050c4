/*
 * Keeps a group of files open and remembers for each a stamp and a line shape, so that unchanged
 * files need not be read again. Check compares a file's status with the stamp; Scan reads the
 * bytes and renews both; Append and Align then work from the shapes alone. The known_valid flag
 * says whether stamp and shape may be used, and steps that leave a file's state uncertain clear
 * it. The unit numbers from the directory's cache save repeated looks within one unit of work.
 */
#include "storage/aligned_files.h"

#include <fcntl.h>

#include <cerrno>
#include <utility>

#include "storage/data_files_internal.h"
#include "storage/file_cache.h"

namespace tavik {

using namespace data_files_internal;

namespace {

// How much of a file a scan reads at a time.
constexpr size_t kScanChunkBytes = 256 * 1024;

}  // namespace

AlignedFiles::AlignedFiles(std::vector<std::string> names) {
  for (std::string& name : names) {
    File file;
    file.name = std::move(name);
    files_.push_back(std::move(file));
  }
}

AlignedFiles::~AlignedFiles() {
  Forget();
}

void AlignedFiles::Close(size_t i) {
  File& f = files_[i];
  if (f.fd >= 0 && fs_ != nullptr) fs_->Close(f.fd);
  f.fd = -1;
}

void AlignedFiles::Open(const DataDir& dir, size_t i, std::string_view op) {
  Close(i);
  File& f = files_[i];
  FileSystem& fs = dir.fs();
  fs_ = &fs;
  const std::string path = dir.PathOf(f.name);
  const auto open = [&](int flags) {
    int fd;
    do {
      // Without O_NONBLOCK, opening a FIFO for reading would wait for a writer before the
      // regular-file check below could refuse it.
      fd = fs.Open(path, flags | O_NONBLOCK | O_CLOEXEC, 0);
    } while (fd < 0 && errno == EINTR);
    return fd;
  };
  int fd = open(O_RDWR | O_APPEND);
  f.writable = fd >= 0;
  // A file that may not be written is still read; an append reports it.
  if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) fd = open(O_RDONLY);
  if (fd < 0) Fail("open", f.name, errno);
  // Holds the descriptor until the checks have passed; a failure before Release leaves f.fd at -1.
  Descriptor descriptor(fs, fd);
  struct stat info;
  if (fs.FileStatus(fd, &info) != 0) Fail("open", f.name, errno);
  if (!S_ISREG(info.st_mode)) Fail(op, f.name, S_ISDIR(info.st_mode) ? EISDIR : EINVAL);
  f.fd = descriptor.Release();
  f.fd_dev = info.st_dev;
  f.fd_ino = info.st_ino;
  // What is known is of the file that had the name when it was looked at.
  if (f.known.stamp().dev != info.st_dev || f.known.stamp().ino != info.st_ino) {
    f.known_valid = false;
  }
}

bool AlignedFiles::Check(const DataDir& dir, size_t i, std::string_view op) {
  File& f = files_[i];
  const uint64_t unit = dir.cache().unit();
  // Unit 0 never takes this shortcut, so there each call looks at the file. Within a unit, a
  // change made by others after the first successful look goes unnoticed here.
  if (unit != 0 && f.checked_in == unit) return true;
  struct stat now;
  if (dir.fs().Status(dir.PathOf(f.name), &now) != 0) Fail("open", f.name, errno);
  if (!S_ISREG(now.st_mode)) Fail(op, f.name, S_ISDIR(now.st_mode) ? EISDIR : EINVAL);
  // Another file under the name (replaced by hand, or renamed over): the
  // descriptor is of the old one.
  if (f.fd >= 0 && (now.st_dev != f.fd_dev || now.st_ino != f.fd_ino)) Close(i);
  f.same_stamp = f.known_valid && f.known.Matches(now);
  const bool as_known = f.same_stamp && f.known.trusted();
  // Only a full match is noted; after a mismatch the next Check looks again, until a scan or
  // another update records the unit.
  if (as_known) f.checked_in = unit;
  return as_known;
}

void AlignedFiles::Scan(const DataDir& dir, size_t i,
                        const std::function<void(std::string_view)>& sink) {
  File& f = files_[i];
  if (f.fd < 0) Open(dir, i, "read");
  FileSystem& fs = dir.fs();
  // Taken before the status and the first read, so that a change made during the scan cannot
  // predate it.
  const timespec started = KnownStamp::Now();
  struct stat info;
  if (fs.FileStatus(f.fd, &info) != 0) Fail("read", f.name, errno);
  if (info.st_size > kMaxReadBytes) Fail("read", f.name, EFBIG);
  LineShape shape;
  // Cleared until the end: if a read or the sink throws, the old stamp and shape are not taken for
  // the state of a half-read file.
  f.known_valid = false;
  off_t offset = 0;
  std::string chunk(kScanChunkBytes, '\0');
  for (;;) {
    const size_t n = ReadAt(dir, i, offset, chunk.data(), chunk.size());
    if (n == 0) break;
    offset += static_cast<off_t>(n);
    if (offset > kMaxReadBytes) Fail("read", f.name, EFBIG);
    const std::string_view bytes(chunk.data(), n);
    shape.Add(bytes);
    sink(bytes);
  }
  // The last argument tells whether the bytes read match the size seen at the start. A file of 100
  // bytes that grows to 120 during the scan gives false.
  f.known.Read(info, started, offset == info.st_size);
  f.shape = shape;
  f.known_valid = true;
  f.checked_in = dir.cache().unit();
  f.scanned_in = f.checked_in;
}

void AlignedFiles::ReadFrom(const DataDir& dir, size_t i, off_t from,
                            const std::function<void(std::string_view)>& sink) {
  std::string chunk(kScanChunkBytes, '\0');
  // When `from` is at or past the end, the first read gives 0 and the sink is not called.
  for (off_t offset = from;;) {
    const size_t n = ReadAt(dir, i, offset, chunk.data(), chunk.size());
    if (n == 0) break;
    offset += static_cast<off_t>(n);
    sink(std::string_view(chunk.data(), n));
  }
}

size_t AlignedFiles::ReadAt(const DataDir& dir, size_t i, off_t offset, char* out, size_t size) {
  File& f = files_[i];
  if (f.fd < 0) Open(dir, i, "read");
  size_t done = 0;
  // Short reads are continued, so a result below `size` means the end of the file. A 600 KiB file
  // scanned in 256 KiB chunks gives 256, 256 and 88 KiB, then 0.
  while (done < size) {
    const ssize_t n =
        dir.fs().ReadAt(f.fd, out + done, size - done, offset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) Fail("read", f.name, errno);
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

void AlignedFiles::Adopt(size_t i, const FileStamp& stamp, const LineShape& shape, bool trusted) {
  File& f = files_[i];
  f.known.Set(stamp, trusted);
  f.shape = shape;
  f.known_valid = true;
  // Makes the next Check compare the adopted stamp with the file, even if this unit has looked at
  // it before.
  f.checked_in = 0;
}

std::vector<std::string> AlignedFiles::Append(const DataDir& dir,
                                              const std::vector<std::string>& lines,
                                              std::vector<bool>& cut) {
  // With group commit: what waits for these files goes to the disk first,
  // and the next commit syncs what is appended now.
  std::vector<std::string_view> names;
  for (const File& f : files_) names.push_back(f.name);
  PrepareJointAppend(dir, names);
  FileSystem& fs = dir.fs();
  const uint64_t unit = dir.cache().unit();
  std::vector<AlignedAppend> aligned;
  std::vector<bool> rescanned(files_.size(), false);
  // `lines` must hold an entry for each file, in the order of the names. This loop brings every
  // file to an open, writable descriptor and a known shape before anything is appended.
  for (size_t i = 0; i < files_.size(); ++i) {
    File& f = files_[i];
    if (f.fd < 0 || !f.writable) {
      // Not open, or open for reading only: the append's own open reports
      // why the file cannot be written.
      Descriptor fd = OpenOrFail(fs, dir.PathOf(f.name), O_RDWR | O_APPEND | O_NONBLOCK, f.name);
      struct stat info;
      if (fs.FileStatus(fd.get(), &info) != 0) Fail("open", f.name, errno);
      // The old descriptor goes only after the new one is open and its status read, so a failed
      // open leaves the entry as it was.
      Close(i);
      f.fd = fd.Release();
      f.fd_dev = info.st_dev;
      f.fd_ino = info.st_ino;
      f.writable = true;
      if (info.st_dev != f.known.stamp().dev || info.st_ino != f.known.stamp().ino) {
        f.known_valid = false;
      }
    }
    // Alignment cuts only what it knows.
    if (!f.known_valid) {
      // The bytes are dropped, since only the shape is needed here. The holder has not seen them,
      // which is why rescanned[i] later sets cut[i].
      Scan(dir, i, [](std::string_view) {});
      rescanned[i] = true;
    }
    aligned.push_back({f.name, f.fd, f.shape, lines[i]});
  }
  std::vector<std::string> appended;
  try {
    appended = AppendAligned(fs, aligned);
  } catch (const FileError&) {
    // The exception does not tell which files were changed, so no shape is kept for any of them.
    for (File& f : files_) f.known_valid = false;
    throw;
  }
  cut.assign(files_.size(), false);
  for (size_t i = 0; i < files_.size(); ++i) {
    File& f = files_[i];
    // A set flag tells the holder to read the file again, for either reason; a file that was only
    // rescanned still keeps its stamp and shape below.
    cut[i] = aligned[i].cut || rescanned[i];
    struct stat after;
    if (aligned[i].cut || fs.FileStatus(f.fd, &after) != 0) {
      f.known_valid = false;
      continue;
    }
    f.shape = aligned[i].shape;
    // The second argument says whether this same unit scanned the file, the third whether the new
    // shape accounts for its whole size. A shape of 120 bytes against a status of 150 gives false:
    // something else was written too.
    f.known.Appended(after, unit != 0 && f.scanned_in == unit, f.shape.size == after.st_size);
    f.checked_in = unit;
  }
  return appended;
}

void AlignedFiles::Align(const DataDir& dir, std::vector<bool>& cut) {
  FileSystem& fs = dir.fs();
  std::vector<LineShape> shapes;
  for (const File& f : files_) shapes.push_back(f.shape);
  cut.assign(files_.size(), false);
  // Computed from the remembered shapes without looking at the files, so these must be current
  // when Align is called. No result means that nothing is cut.
  const auto cuts = CutsToAlign(shapes);
  if (!cuts) return;
  for (size_t i = 0; i < files_.size(); ++i) {
    // A cut equal to the present size changes nothing. With sizes 100, 100, 120 and cuts 100, 100,
    // 90, only the third file is truncated.
    if ((*cuts)[i] == shapes[i].size) continue;
    File& f = files_[i];
    // Opened separately, since the kept descriptor may be closed or open for reading only.
    Descriptor fd = OpenOrFail(fs, dir.PathOf(f.name), O_WRONLY | O_NONBLOCK, f.name);
    TruncateOrFail(fs, fd.get(), (*cuts)[i], f.name);
    fd.Close(f.name);
    // Cleared file by file, so that if a later truncation throws, the files already cut do not
    // keep their old shapes.
    f.known_valid = false;
    cut[i] = true;
  }
}

void AlignedFiles::Replaced(const DataDir& dir, size_t i, const struct stat& scratch,
                            timespec renamed, const LineShape& shape) {
  Close(i);  // open on the old file
  File& f = files_[i];
  f.known.Replaced(scratch, renamed);
  f.shape = shape;
  f.known_valid = true;
  f.checked_in = dir.cache().unit();
  // Counts as a scan, because the shape describes all that was written; an Append in the same unit
  // passes this on to the stamp.
  f.scanned_in = f.checked_in;
}

// The names stay, so the object can be used again: the next Scan opens each file by name and
// learns it afresh.
void AlignedFiles::Forget() {
  for (size_t i = 0; i < files_.size(); ++i) {
    Close(i);
    files_[i].known_valid = false;
  }
}

}  // namespace tavik
