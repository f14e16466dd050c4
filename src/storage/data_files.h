#pragma once

#include <sys/stat.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "storage/file_error.h"
#include "storage/file_system.h"

namespace tavik {

class CachedFile;
class FileCache;
class PendingWrites;

// The directory that holds the data files: the current directory in the
// program, a fresh temporary directory in each test. Every read and write of
// a data file goes through the functions below; each checks every system call
// and throws FileError on failure. The calls go to the directory's file
// system: the real one unless a test passes a wrapper, which must outlive
// the DataDir and its copies (the fact files stay open between operations).
// The content of the files read and written through a DataDir is kept in
// its cache (see FileCache), which its copies share.
class DataDir {
 public:
  // The directory at `path` ("" stands for "."), reached through `fs`.
  explicit DataDir(std::string path = ".", FileSystem& fs = PosixFileSystem());
  // A directory whose replacements wait for CommitWrites, for a server that
  // shares it between conversations (storage/group_commit.h).
  static DataDir WithGroupCommit(std::string path, FileSystem& fs = PosixFileSystem());
  const std::string& path() const { return path_; }
  // The path of the file `name` in the directory, as the file system takes it.
  std::string PathOf(std::string_view name) const;
  FileSystem& fs() const { return *fs_; }
  FileCache& cache() const { return *cache_; }
  // What waits for a commit; null when every write is made at once.
  PendingWrites* pending() const { return pending_.get(); }
  // Asks every AppendFile open on this directory or a copy of it to open
  // its file again by name before its next write, so that a file renamed
  // away (a rotated transcript) gets no more lines and a new one takes
  // them. Only counts: safe from any thread, never blocks.
  void AskAppendsToReopen() const { reopens_->fetch_add(1, std::memory_order_relaxed); }
  uint64_t ReopensAsked() const { return reopens_->load(std::memory_order_relaxed); }

 private:
  std::string path_;
  FileSystem* fs_;
  std::shared_ptr<FileCache> cache_;
  std::shared_ptr<PendingWrites> pending_;
  std::shared_ptr<std::atomic<uint64_t>> reopens_;
};

namespace data_files_internal {
class FileSource;
}

// Data files up to this size are kept in the directory's cache when read;
// a larger one is read as a stream, so that a reader still holds no more
// than it keeps. Every honest data file but the fact files is far smaller.
inline constexpr size_t kCachedFileBytes = size_t{1} << 20;
// The fact files grow without bound; they are kept up to this size.
inline constexpr size_t kCachedFactFileBytes = size_t{64} << 20;

// Reads a data file line by line. Lines end in CR LF or a bare LF, and a
// last line without a line end is still a line. A file of up to
// `cache_limit` bytes is read from the directory's cache (see ReadContent);
// a larger one is read in chunks as lines are asked for, so a reader holds
// no more than one chunk and the part of a line it keeps. A file that is
// not a regular file (a FIFO, a directory, a device) or is larger than
// 256 MiB is refused.
class LineReader {
 public:
  // Opens the file; throws FileError("open"), or FileError("read") with
  // EISDIR or EINVAL for a file that is not regular and EFBIG for one that
  // is too large. Reads throw FileError("read"/"close").
  LineReader(const DataDir& dir, std::string_view name, size_t cache_limit = kCachedFileBytes);
  // Reads lines from a file's content in memory, exactly as from the file.
  explicit LineReader(std::shared_ptr<const CachedFile> content);
  // Reads lines from bytes in memory, which must outlive the reader.
  explicit LineReader(std::string_view bytes);
  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // True when no bytes remain.
  bool AtEnd();
  // The next line, without its line end, cut to max_bytes (never inside a
  // UTF-8 sequence); the rest of a longer line is skipped as it is read. At
  // the end of the file it yields the empty text.
  std::string ReadLine(size_t max_bytes);
  // What has not been read yet (read whole now, within the size limit).
  std::string_view Rest();
  // Moves past `n` bytes of what has not been read yet.
  void Skip(size_t n);

 private:
  // Reads more of the file into buffer_; false at its end.
  bool Fill();

  std::unique_ptr<data_files_internal::FileSource> source_;  // null once at the end
  std::shared_ptr<const CachedFile> content_;                // when read from memory
  std::string buffer_;                                       // what was read of source_
  std::string_view data_;                                    // buffer_, or the bytes in memory
  size_t pos_ = 0;                                           // next unread byte of data_
};

// A line as LineReader::ReadLine gives it, from `line`: the start of the
// line without its LF (at least max_bytes + 4 bytes of it, or all), and
// `length`, the length of the whole line.
std::string CutLine(std::string_view line, size_t length, size_t max_bytes);

// The two ways of reading a whole file. kTestFirst tests for the end before
// each line, so an empty file has no lines; kReadFirst reads a line before
// testing, so an empty file reads as one empty line.
enum class ReadStyle { kTestFirst, kReadFirst };

inline constexpr size_t kAllLines = std::numeric_limits<size_t>::max();

// Reads the lines of a file, each cut to max_bytes, stopping after max_lines.
std::vector<std::string> ReadLines(const DataDir& dir, std::string_view name, size_t max_bytes,
                                   ReadStyle style, size_t max_lines = kAllLines,
                                   size_t cache_limit = kCachedFileBytes);
// The same from bytes in memory.
std::vector<std::string> LinesOf(std::string_view bytes, size_t max_bytes, ReadStyle style,
                                 size_t max_lines = kAllLines);

// The whole content of a file as it stands now, from the directory's cache
// when the file is as it was when the cache took it, else read afresh (and
// kept). Errors as for LineReader. A file larger than `max_bytes` is neither
// read nor kept: the result is null, and the caller reads it as a stream.
std::shared_ptr<const CachedFile> ReadContent(
    const DataDir& dir, std::string_view name,
    size_t max_bytes = std::numeric_limits<size_t>::max());

// The content of a file from the cache when the file, as it stands now, is
// as the cache took it and the content may be trusted; else null, without
// reading the file.
std::shared_ptr<const CachedFile> KeptContent(const DataDir& dir, std::string_view name);

// Replaces the file's whole content with `lines`, each ended by CR LF. The new
// content is written to a scratch file in the same directory and renamed over
// the old one, so the file holds either the old or the new content, whatever
// happens in between. A file known to hold those bytes already is left
// alone. The file keeps its permission bits; a data file that is
// a symbolic link stays one, and the file it points to is replaced. Errors
// name the data file. In a directory with group commit the new content
// waits in memory for CommitWrites (storage/group_commit.h).
void RewriteFile(const DataDir& dir, std::string_view name, const std::vector<std::string>& lines);

// Writes a file that lives only for the moment of one operation, which
// removes it again before it returns: `lines` each ended by CR LF, in a file
// made new (a file or a link of that name is removed first; a directory or
// anything else of that name is FileError("write") with EISDIR or EINVAL),
// not synced, since it never outlives the operation. Readers find the
// content in the cache.
void WriteTransientFile(const DataDir& dir, std::string_view name,
                        const std::vector<std::string>& lines);

// The scratch name RewriteFile uses for `name`; it starts with a prefix that
// no data file has.
std::string ScratchNameFor(std::string_view name);

// One line to append to one file, for AppendLinesTogether.
struct LineFor {
  std::string name;
  std::string line;
};

// Appends one line to each of several line-aligned files as one step. First
// an interrupted ReplaceFilesTogether is completed and the files are aligned
// as AlignLineCounts does, so a previous append that was interrupted between
// the files leaves no trace. A failed write cuts every file back to where it
// was before the append and throws.
void AppendLinesTogether(const DataDir& dir, const std::vector<LineFor>& lines);

// The new content of one file, for ReplaceFilesTogether.
struct ContentFor {
  std::string name;
  std::vector<std::string> lines;
};

// The new content of one file as bytes, with whatever structures were
// built for it (see CachedFile), for ReplaceFilesTogether.
struct BytesFor {
  std::string name;
  std::shared_ptr<CachedFile> content;
};

// Replaces several files as one step, through a journal in the data
// directory: after any interruption, the next joint operation or
// RecoverDataFiles leaves either every file old or every file new. An
// interrupted earlier replacement is completed or discarded first. In a
// directory with group commit the new contents wait for CommitWrites, which
// replaces them as one step with whatever else waits.
void ReplaceFilesTogether(const DataDir& dir, const std::vector<ContentFor>& files);
// The same with each content as bytes, which the cache keeps afterwards.
void ReplaceContentsTogether(const DataDir& dir, const std::vector<BytesFor>& files);

// A new content made piece by piece: the writer hands each piece, in
// order, to the sink it is given. Called once, while the file is written.
using ContentSink = std::function<void(std::string_view)>;
using ContentWriter = std::function<void(const ContentSink&)>;

// The new content of one file as a writer, for ReplaceStreamsTogether.
struct StreamFor {
  std::string name;
  ContentWriter write;
};

// What a joint replacement of streams did to one file, for a caller that
// keeps what it knows of the files itself: fstat of the scratch file before
// it was renamed over the file, and the time just after the rename (see
// KnownStamp::Replaced).
struct ReplacedFile {
  struct stat scratch;
  timespec renamed;
};

// ReplaceFilesTogether for contents too large to hold: each file's content
// is written by its writer straight to its scratch file (the writers are
// called in order). Every file is replaced, and the cache keeps nothing of
// them; `replaced` receives, for each file in order, what the caller needs
// to know them.
void ReplaceStreamsTogether(const DataDir& dir, const std::vector<StreamFor>& files,
                            std::vector<ReplacedFile>& replaced);

// For the start of the program: completes or discards an interrupted
// ReplaceFilesTogether and removes leftover scratch files from the data
// directory. The joint operations do the first part themselves, at the cost
// of one open attempt when there is nothing to do (none once this process
// knows there is no journal); only this scans the directory, and it always
// looks for a journal.
void RecoverDataFiles(const DataDir& dir);

// Cuts the files back to their common number of whole lines (lines ended by
// LF) when an interrupted AppendLinesTogether left them out of line: counts
// that differ by at most one, or a last line without a line end in some of
// the files only. Files that all end with a line without a line end are in
// line. Counts that differ by more are not what an interrupted append leaves
// and are not cut. Does nothing when a file cannot be opened (the operation
// that needs it reports that).
void AlignLineCounts(const DataDir& dir, const std::vector<std::string>& names);

// A file open for appending. The file must exist. If its last line has no
// line end, the first write ends that line first, so lines are never glued.
// With group commit, the next commit after a write syncs the file. After
// DataDir::AskAppendsToReopen, the next write first closes the file and
// opens the name again (made empty when it is missing), so each line goes
// whole to one file or the other.
class AppendFile {
 public:
  // Opens the file; throws FileError("open"), FileError("write") with
  // EISDIR or EINVAL for a file that is not regular, or FileError("read").
  AppendFile(const DataDir& dir, std::string_view name);
  ~AppendFile();  // closes quietly if Close() was not called
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;

  // Writes `line` and CR LF; throws FileError("write").
  void WriteLine(std::string_view line);
  // Closes the file; throws FileError("close"). Does nothing once closed.
  void Close();

 private:
  void Open();
  void Reopen();
  void WriteAll(std::string_view bytes);

  DataDir dir_;  // for group commit: the next commit syncs what was written
  FileSystem* fs_;
  std::string name_;
  int fd_ = -1;
  bool needs_line_end_ = false;
  uint64_t reopens_seen_ = 0;
};

// Opens `name` for appending, writes one line and closes it.
void AppendLine(const DataDir& dir, std::string_view name, std::string_view line);

// Creates `name` with `content` (bytes as given) unless a file of that name
// exists; the new file appears whole or not at all. Returns false, changing
// nothing, when the file exists already.
bool CreateFileIfMissing(const DataDir& dir, std::string_view name, std::string_view content);

// One unit of memory work on a data directory: one turn's, from learning
// the reply to the last rule. While it lives, each data file is looked at
// (a stat) at most once: what the unit read, wrote or found unchanged is
// taken as the file's content until it ends, and a change made from outside
// in the meantime is seen by the next unit. Outside a unit every operation
// looks at its files. Units do not nest: an inner one changes nothing. Not
// for work that waits for the user.
class DataWork {
 public:
  explicit DataWork(const DataDir& dir);
  ~DataWork();
  DataWork(const DataWork&) = delete;
  DataWork& operator=(const DataWork&) = delete;

 private:
  FileCache& cache_;
  bool opened_;
};

// The exclusive lock that keeps a second tavik out of a data directory,
// held for as long as this lives.
class DataDirLock {
 public:
  DataDirLock(FileSystem& fs, int fd, std::string path, bool created)
      : fs_(&fs), fd_(fd), path_(std::move(path)), created_(created) {}
  DataDirLock(DataDirLock&& other) noexcept
      : fs_(other.fs_), fd_(other.fd_), path_(std::move(other.path_)), created_(other.created_) {
    other.fd_ = -1;
  }
  DataDirLock& operator=(DataDirLock&&) = delete;
  ~DataDirLock();

  // True when taking the lock created the lock file.
  bool created() const { return created_; }
  // Gives the lock up, and removes the lock file when taking the lock
  // created it, so that a directory the program then refused to use is left
  // as it was found. The file is removed while still locked; a tavik that
  // opened it meanwhile finds that it is gone once it gets the lock, and
  // tries again.
  void ReleaseAndRemoveIfCreated();

 private:
  FileSystem* fs_;
  int fd_;
  std::string path_;
  bool created_;
};

// The lock file in the data directory.
inline constexpr std::string_view kLockName = ".tavik.lock";

// Takes the data directory's lock (flock on kLockName, created if missing)
// without waiting. Returns nothing when another process holds it; throws
// FileError when the lock file cannot be opened or locked. A lock taken on a
// lock file that was removed or replaced meanwhile is taken again on the
// file that is there now.
std::optional<DataDirLock> LockDataDir(const DataDir& dir);

// Flushes the data directory's entries (the renames of rewrites) to the
// disk, so they survive a power loss; throws FileError("sync"). A
// directory that cannot be opened for reading is not synced. With group
// commit it does nothing: every commit syncs the directory.
void SyncDataDir(const DataDir& dir);

// Removes the data file `name`; throws FileError("remove"). A file whose
// content only waited for a commit is dropped with it.
void RemoveFile(const DataDir& dir, std::string_view name);
// Renames the data file `from` to `to`, replacing a file of that name;
// throws FileError("rename") naming `from`.
void RenameFile(const DataDir& dir, std::string_view from, std::string_view to);
// Whether the data file `name` exists (following links), or waits for a
// commit to be written.
bool FileExists(const DataDir& dir, std::string_view name);

}  // namespace tavik
