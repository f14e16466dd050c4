// Replacing a data file as one step (a scratch file beside it, synced,
// then renamed over it), and the files written whole without that care.

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <utility>

#include "storage/cached_file.h"
#include "storage/data_files.h"
#include "storage/data_files_internal.h"
#include "storage/file_cache.h"

namespace tavik {

namespace data_files_internal {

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
      Fail("write", name, errno);
    }
    // The mode given to open is narrowed by the umask; the file's own is
    // kept.
    if (target.exists && (info.st_mode & 0777) != target.mode) {
      if (fs.ChangeMode(fd.get(), target.mode) != 0 || fs.FileStatus(fd.get(), &info) != 0) {
        Fail("write", name, errno);
      }
    }
    SyncOrFail(fs, fd.get(), name);
    if (written != nullptr) *written = info;
    fd.Close(name);
  } catch (const FileError&) {
    fs.Unlink(path);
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
    const int error = errno;
    dir.fs().Unlink(ResolvePath(dir, scratch));
    Fail("rename", name, error);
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
  if (raw < 0) Fail("open", name, errno);
  Descriptor fd(fs, raw);
  auto content = std::make_shared<CachedFile>(JoinCrLf(lines));
  WriteAllOrFail(fs, fd.get(), content->bytes(), name);
  struct stat written;
  if (fs.FileStatus(fd.get(), &written) != 0) Fail("write", name, errno);
  fd.Close(name);
  cache.KeepReplaced(name, std::move(content), written, FileCache::Now(), /*plain=*/true);
}

bool CreateFileIfMissing(const DataDir& dir, std::string_view name, std::string_view content) {
  CommitIfPendingFor(dir, {name});
  dir.cache().Forget(name);
  const std::string scratch = WriteScratch(dir, {std::string(name), false, 0}, content, name);
  // link() never replaces an existing file (nor follows a link), unlike
  // rename().
  const int linked = dir.fs().Link(dir.PathOf(scratch), dir.PathOf(name));
  const int error = linked == 0 ? 0 : errno;
  dir.fs().Unlink(dir.PathOf(scratch));
  if (linked == 0) return true;
  if (error == EEXIST) return false;
  Fail("create", name, error);
}

}  // namespace tavik
