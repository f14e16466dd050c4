#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/data_files.h"
#include "storage/file_stamp.h"
#include "storage/line_shape.h"

namespace tavik {

// Line-aligned data files (the three fact files) kept open between
// operations, with what is known of each: the stamp of the state it was
// last seen in and the shape of its lines. Whoever holds them (the fact
// store) keeps what it built from their bytes beside, and reads the bytes
// it needs with ReadAt instead of keeping them: the fact files grow without
// bound. The joint append and the alignment work from the known shapes, so
// neither reads a file that is as it was.
//
// Check looks at the files (one stat each, once per unit of work); a file
// that is not as known is scanned anew by its holder (Scan). A file that
// was replaced (by hand, or by a joint replacement) is opened anew. The
// files are opened for reading and appending when they may be written,
// else for reading only, in which case an append reports the failed open.
class AlignedFiles {
 public:
  explicit AlignedFiles(std::vector<std::string> names);
  ~AlignedFiles();
  AlignedFiles(const AlignedFiles&) = delete;
  AlignedFiles& operator=(const AlignedFiles&) = delete;

  size_t count() const { return files_.size(); }
  const std::string& name(size_t i) const { return files_[i].name; }

  // Whether file i is as known: looks at it (stat) unless the open unit of
  // work has looked already. A file that is gone, or that is not a regular
  // file, throws FileError as opening it for `op` would ("open", or `op`
  // with EISDIR or EINVAL).
  bool Check(const DataDir& dir, size_t i, std::string_view op = "read");
  // Whether the last Check found file i with the known stamp, only not
  // trusted: read too soon after a change to be sure of what it held.
  bool same_stamp(size_t i) const { return files_[i].same_stamp; }
  // Reads file i whole, in chunks handed to `sink` in order, and knows it
  // as read: its stamp and its shape. Throws FileError("open"/"read").
  void Scan(const DataDir& dir, size_t i, const std::function<void(std::string_view)>& sink);
  // Reads the bytes of file i from `from` to its end as Scan does, without
  // changing what is known of it.
  void ReadFrom(const DataDir& dir, size_t i, off_t from,
                const std::function<void(std::string_view)>& sink);
  // Up to `size` bytes of file i from `offset`; fewer at its end. Throws
  // FileError("read").
  size_t ReadAt(const DataDir& dir, size_t i, off_t offset, char* out, size_t size);

  const LineShape& shape(size_t i) const { return files_[i].shape; }
  const KnownStamp& known(size_t i) const { return files_[i].known; }
  // Takes what is known of file i from elsewhere (an index kept on the
  // disk): it was in the state `stamp` with lines of `shape`, trusted as
  // `trusted` says. Check then compares the file with it.
  void Adopt(size_t i, const FileStamp& stamp, const LineShape& shape, bool trusted);

  // Appends lines[i] to file i, all as one step, as AppendLinesTogether
  // does, from the known shapes (each file must be as known: Check first).
  // Returns the bytes appended to each; `cut[i]` is set for a file that
  // alignment cut first, whose shape is no longer known (Scan it), and for
  // one found changed on the way, which was scanned.
  std::vector<std::string> Append(const DataDir& dir, const std::vector<std::string>& lines,
                                  std::vector<bool>& cut);
  // AlignLineCounts from the known shapes; sets `cut[i]` for each file cut
  // (Scan it).
  void Align(const DataDir& dir, std::vector<bool>& cut);
  // Knows file i as this process replaced it (ReplaceStreamsTogether): what
  // the scratch file was, when it was renamed, the shape of what was
  // written.
  void Replaced(const DataDir& dir, size_t i, const struct stat& scratch, timespec renamed,
                const LineShape& shape);
  // Forgets what is known of every file (after a failed joint replacement)
  // and closes them.
  void Forget();

 private:
  struct File {
    std::string name;
    int fd = -1;
    bool writable = false;
    KnownStamp known;
    LineShape shape;
    bool known_valid = false;  // known and shape describe a state of the file
    uint64_t checked_in = 0;   // the unit of work that found the file as known
    uint64_t scanned_in = 0;   // the unit of work that scanned it
    bool same_stamp = false;   // the last look found the known stamp
    dev_t fd_dev = 0;          // the file the descriptor is open on
    ino_t fd_ino = 0;
  };
  // Opens file i anew for reading (and appending, when it may be written).
  void Open(const DataDir& dir, size_t i, std::string_view op);
  // Closes its descriptor; what is known of it stays.
  void Close(size_t i);

  std::vector<File> files_;
  FileSystem* fs_ = nullptr;  // of the directory the descriptors are open in
};

}  // namespace tavik
