// Appending lines to a data file.

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <utility>

#include "storage/data_files.h"
#include "storage/data_files_internal.h"
#include "storage/file_cache.h"

namespace tavik {

using namespace data_files_internal;

AppendFile::AppendFile(const DataDir& dir, std::string_view name)
    : dir_(dir), fs_(&dir.fs()), name_(name), reopens_seen_(dir.ReopensAsked()) {
  Open();
}

void AppendFile::Open() {
  CommitIfPendingFor(dir_, {name_});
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
    if (n < 0) Fail("read", name_, errno);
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

}  // namespace tavik
