#pragma once

// Pieces shared by the files of the data-file module, all behind
// storage/data_files.h: descriptors and the directory (data_files.cc), link
// resolution (link_target.cc), reading (line_reader.cc), rewrites
// (rewrites.cc), appends (append_file.cc), the directory lock
// (data_dir_lock.cc), joint appends, the journal and group commit; not for
// use outside it.

#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/data_files.h"
#include "storage/file_system.h"
#include "storage/line_shape.h"

namespace tavik::data_files_internal {

// Every scratch file's name starts with this; no data file's does.
inline constexpr std::string_view kScratchPrefix = ".tavik-new~";
// The journal of a multi-file replacement, in the data directory.
inline constexpr std::string_view kJournalName = ".tavik-journal";
// No data file is read past this size; no honest data set comes near it.
inline constexpr off_t kMaxReadBytes = off_t{256} << 20;
// How much of a file a reader takes at a time.
inline constexpr size_t kChunkBytes = 64 * 1024;

// Throws FileError(operation, name, error). Callers pass the error number
// they took right at the failed call, so that no clean-up done in between
// can change what is reported.
[[noreturn]] void Fail(std::string_view operation, std::string_view name, int error);
// The failure for a file that is not a regular one, of type `mode`: EISDIR
// for a directory, else EINVAL reported as "not a regular file".
[[noreturn]] void FailNotRegular(std::string_view operation, std::string_view name, mode_t mode);

// An open descriptor, closed quietly when it goes out of scope unless
// Close() reported on it first.
class Descriptor {
 public:
  Descriptor(FileSystem& fs, int fd) : fs_(&fs), fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept : fs_(other.fs_), fd_(other.fd_) { other.fd_ = -1; }
  Descriptor& operator=(Descriptor&&) = delete;
  ~Descriptor();

  int get() const { return fd_; }
  // Closes; a failure (other than EINTR, after which the descriptor is gone
  // all the same) throws FileError("close", name).
  void Close(std::string_view name);
  // Gives up ownership: the caller closes the descriptor.
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  FileSystem* fs_;
  int fd_;
};

// Opens `path`, retrying when interrupted; throws FileError("open", name).
Descriptor OpenOrFail(FileSystem& fs, const std::string& path, int flags, std::string_view name,
                      mode_t mode = 0644);

// Creates `path` exclusively, never through a link, with `mode` (narrowed
// by the umask); whatever has the name already is removed first. Throws
// FileError("open", name).
Descriptor CreateExclusive(FileSystem& fs, const std::string& path, mode_t mode,
                           std::string_view name);

// Opens an existing data file without blocking (a FIFO would block a plain
// open) and makes sure that it is a regular file once links are followed;
// anything else throws FileError(not_regular_op, name) with EISDIR for a
// directory and EINVAL otherwise. Fills `info`.
Descriptor OpenRegular(FileSystem& fs, const std::string& path, int flags, std::string_view name,
                       std::string_view not_regular_op, struct stat& info);

// The one way the module reads the content of a data file: opened with
// OpenRegular, refused when larger than kMaxReadBytes (FileError "read"
// EFBIG, also when it grows past that while read), and handed out chunk by
// chunk as the reader asks for it. A cache of file contents would sit here,
// checked against the identity, size and modification time in info().
class FileSource {
 public:
  FileSource(FileSystem& fs, const std::string& path, int flags, std::string_view name,
             std::string_view not_regular_op = "read");

  // Appends up to `want` of the next bytes to `out`; false at the end of
  // the file. Throws FileError("read", name).
  bool ReadChunk(std::string& out, size_t want = kChunkBytes);
  // Appends the rest of the file to `out`, in as few reads as its size
  // allows.
  void ReadRest(std::string& out);
  int fd() const { return fd_.get(); }
  const struct stat& info() const { return info_; }
  void Close() { fd_.Close(name_); }

 private:
  FileSystem& fs_;
  std::string name_;
  struct stat info_ {};
  Descriptor fd_;
  off_t read_ = 0;
};

// Writes every byte; throws FileError("write", name).
void WriteAllOrFail(FileSystem& fs, int fd, std::string_view bytes, std::string_view name);

// Flushes the file to the disk; throws FileError("sync", name). A file
// system that cannot sync (EINVAL) counts as synced.
void SyncOrFail(FileSystem& fs, int fd, std::string_view name);

// A directory as a report names it: its absolute path, so that "." (the
// data directory of the program) says which directory it is.
std::string DirectoryName(const std::string& path);

// Flushes the directory's entries (creations, renames, removals) to the
// disk; throws FileError("sync" or "close", DirectoryName(path)). A
// directory that cannot be opened for reading is not synced.
void SyncDirectory(FileSystem& fs, const std::string& path);

// A path relative to the data directory (or absolute) as the file system
// takes it.
std::string ResolvePath(const DataDir& dir, std::string_view path);
// The directory part of a path relative to the data directory, with its
// slash ("" for a name in the data directory itself).
std::string_view DirectoryPart(std::string_view path);

// The file a rewrite of the data file `name` replaces: `name` itself, or
// for a symbolic link the file it finally points to, as a path relative to
// the data directory (or absolute), so that the link stays a link. Throws
// FileError("open", name) when the links cannot be followed, and
// FileError("write", name) with EISDIR or EINVAL when the file is not a
// regular one.
struct Target {
  std::string path;
  bool exists = false;
  mode_t mode = 0;  // permission bits of the existing file
  off_t size = 0;   // its size
};
Target ResolveTarget(const DataDir& dir, std::string_view name);

// Whether the data file `name`, resolved to `target`, holds exactly `bytes`
// now: as the cache knows it, or, when the cache does not and the sizes
// agree, as it reads.
bool HoldsAlready(const DataDir& dir, std::string_view name, const Target& target,
                  std::string_view bytes);

// Writes `content` to a new scratch file beside the target, with the
// target's permission bits, flushed to the disk, and returns the scratch
// path (relative to the data directory, or absolute). The scratch file is
// created by CreateExclusive. `written` receives fstat of the scratch file, for the
// cache. Errors name `name`, the data file. On failure nothing of the
// scratch file is left.
std::string WriteScratch(const DataDir& dir, const Target& target, std::string_view content,
                         std::string_view name, struct stat* written = nullptr);
// The same with the content made piece by piece by `write`, which hands
// each piece to the function it is given.
std::string WriteScratch(const DataDir& dir, const Target& target, const ContentWriter& write,
                         std::string_view name, struct stat* written = nullptr);

// The scratch path of a target path.
std::string ScratchPathFor(std::string_view target);

// `lines`, each followed by CR LF.
std::string JoinCrLf(const std::vector<std::string>& lines);

// The length each line-aligned file must be cut to so that all hold the
// same number of whole lines, from their shapes; nullopt when nothing is to
// be cut (see AlignLineCounts for which counts are cut).
std::optional<std::vector<off_t>> CutsToAlign(const std::vector<LineShape>& shapes);

// ftruncate, retried when interrupted; throws FileError("write", name).
void TruncateOrFail(FileSystem& fs, int fd, off_t length, std::string_view name);

// One file of a joint append: open for appending, with the shape of its
// lines as they are; `cut` is set when alignment cut it first.
struct AlignedAppend {
  std::string_view name;
  int fd;
  LineShape shape;
  std::string line;
  bool cut = false;
};
// A joint append on open files whose shapes are known (AppendLinesTogether
// without the reading): aligns them, ends their last lines first when all
// end without a line end, and appends one line to each. A failed write cuts
// every file back to where it was and throws. Returns the bytes appended to
// each file; the shape of each file that was not cut takes them in.
std::vector<std::string> AppendAligned(FileSystem& fs, std::vector<AlignedAppend>& files);

// Completes or discards a joint replacement that was interrupted (journal.cc).
// Costs one open attempt when there is no journal, none when the cache knows
// there is none.
void RecoverJournal(const DataDir& dir);

// Replaces the data file `name` with `content` now, as RewriteFile does
// outside group commit (scratch file, sync, rename), unless it holds those
// bytes already. Returns the file renamed over (see ResolveTarget), empty
// when none was.
std::string RewriteNow(const DataDir& dir, std::string_view name,
                       std::shared_ptr<CachedFile> content);

// ---- Group commit (group_commit.cc); each does nothing, returning false
// or null, for a directory without it, or while its commit runs ----

// The content of `name` that waits for the next commit.
std::shared_ptr<const CachedFile> PendingContent(const DataDir& dir, std::string_view name);
// Keeps a rewrite's content for the next commit.
bool DeferRewrite(const DataDir& dir, std::string_view name, std::shared_ptr<CachedFile> content);
// Keeps a joint replacement's contents for the next commit.
bool DeferJointReplacement(const DataDir& dir, const std::vector<BytesFor>& files);
// Appends each line to the waiting content of its file, when every one of
// the files has content waiting (a joint replacement of line-aligned files
// keeps them aligned so).
bool AppendToPending(const DataDir& dir, const std::vector<LineFor>& lines);
// Commits first when content waits for one of `names`: for an operation
// that works on the files on the disk.
void CommitIfPendingFor(const DataDir& dir, const std::vector<std::string_view>& names);
// The next commit syncs `name`, which is being appended to.
void NoteAppended(const DataDir& dir, std::string_view name);
// Readies `names` for an append to all of them: what waits for them goes to
// the disk first, the next commit syncs what is appended now, and an
// interrupted joint replacement is completed before any line is added.
void PrepareJointAppend(const DataDir& dir, const std::vector<std::string_view>& names);
// Drops the content that waits for `name`, for its removal (a file of a
// joint replacement is committed first instead); true when some waited.
bool DropPending(const DataDir& dir, std::string_view name);

}  // namespace tavik::data_files_internal
