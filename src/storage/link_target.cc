// Following a data file's symbolic links to the file a rewrite replaces.

#include <limits.h>
#include <sys/stat.h>

#include <cerrno>

#include "storage/data_files.h"
#include "storage/data_files_internal.h"
#include "storage/file_cache.h"

namespace tavik::data_files_internal {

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
      Fail("open", name, errno);
    }
    if (!S_ISLNK(info.st_mode)) {
      if (!S_ISREG(info.st_mode)) FailNotRegular("write", name, info.st_mode);
      if (links == 0) dir.cache().Find(name, info, /*plain=*/true);  // seen in this unit
      return {path, true, static_cast<mode_t>(info.st_mode & 0777), info.st_size};
    }
    if (links == 40) Fail("open", name, ELOOP);
    char link[PATH_MAX];
    const ssize_t n = fs.ReadLink(ResolvePath(dir, path), link, sizeof link);
    if (n < 0) Fail("open", name, errno);
    if (n == 0 || static_cast<size_t>(n) == sizeof link) Fail("open", name, ENAMETOOLONG);
    const std::string_view to(link, static_cast<size_t>(n));
    path =
        to.starts_with('/') ? std::string(to) : std::string(DirectoryPart(path)) + std::string(to);
  }
}

}  // namespace tavik::data_files_internal
