#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "storage/data_files.h"

namespace tavik {

// A file of derived data beside the data files: what was built from them
// (the fact index), kept so that the next run need not build it again.
// Nothing is lost when one is lost or damaged: it is built again from the
// data files, and whoever reads one checks it against them first. So a
// side file is written without syncs, and its failures are not errors:
// each operation says whether it worked. Its name starts with ".tavik-",
// which no data file's does; a new one is written under the scratch name of
// rewrites, which the start of a run removes when it is left over.
class SideFile {
 public:
  // Opens `name` for reading; none when it is missing, not a regular file,
  // or cannot be read.
  static std::optional<SideFile> Open(const DataDir& dir, std::string_view name);
  SideFile(SideFile&& other) noexcept;
  SideFile& operator=(SideFile&& other) noexcept;
  ~SideFile();

  off_t size() const { return size_; }
  // Reads exactly `size` bytes at `offset`; false on a failure or a short
  // read.
  bool ReadAt(off_t offset, void* out, size_t size) const;

  // Writes a new side file `name` whole: `fill` is called with a function
  // that appends bytes to it (and returns false when that failed), and
  // returns false to give up. The first `head.size()` bytes are then
  // replaced by `head()`'s result (a header that describes what follows),
  // and the file is renamed over the old one. False, with nothing left
  // behind, on any failure.
  static bool Replace(const DataDir& dir, std::string_view name, size_t head_size,
                      const std::function<bool(const std::function<bool(std::string_view)>&)>& fill,
                      const std::function<std::string()>& head);
  // Writes `bytes` over the start of the side file `name` in place (a new
  // header); false on failure.
  static bool OverwriteStart(const DataDir& dir, std::string_view name, std::string_view bytes);
  // Removes the side file; quietly.
  static void Remove(const DataDir& dir, std::string_view name);

 private:
  SideFile(FileSystem& fs, int fd, off_t size) : fs_(&fs), fd_(fd), size_(size) {}

  FileSystem* fs_;
  int fd_;
  off_t size_;
};

}  // namespace tavik
