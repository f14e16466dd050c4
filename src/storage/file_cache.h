#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "storage/cached_file.h"

namespace tavik {

// Which state of a file some bytes belong to: the file itself (device and
// inode), its size, and when its content (mtime) and its inode (ctime) last
// changed.
struct FileStamp {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  mode_t mode = 0;  // type and permission bits
  timespec mtime{};
  timespec ctime{};

  static FileStamp Of(const struct stat& info);
};

// The content of the data files kept between operations, so that an
// operation that finds a file as this process last saw it does not read it
// again. Every operation still looks at the file (a stat) and uses what is
// kept only when the file shows the same stamp as when the content was
// taken; anything else is read afresh.
//
// A stamp alone cannot tell two quick writes apart: a file's times advance
// in steps (the kernel's clock tick, a few milliseconds; whole seconds on
// some file systems), so a change made within the step of the one before
// may leave every field as it was. Content is therefore trusted only when
// it was read after its file's last change had become older than one such
// step, so that any later change must show a later time. Content read
// sooner is read again by the next operation, until a read comes late
// enough. The window is 20 ms for times with a fraction of a second (the
// coarsest such step in use is 10 ms: a 100 Hz tick, exFAT), and 3 s for
// times in whole seconds (1 s for ext3 and others, 2 s for FAT).
//
// What this process writes itself it knows without reading: after its own
// rename or append it keeps the new content with the file's new stamp. A
// change from outside within the same tick as that write cannot be seen
// (as for any two writes within one tick); on a file system with
// whole-second times that would be a whole second, so there the content
// written is treated like content read and read again until settled.
//
// Within a unit of work (see DataWork: one turn's memory work) a file is
// looked at once: content read, written or found unchanged in the unit is
// the file's content for the rest of it, without a further stat. A change
// from outside made during the unit is seen by the next one.
class FileCache {
 public:
  // The content kept for `name` when the file, as `now` (stat of its path)
  // shows it, is in the state the content was taken from and the content
  // may be trusted; otherwise null. The open unit has then seen the file;
  // `plain` says that `now` came from lstat: the name is the file itself.
  std::shared_ptr<const CachedFile> Find(std::string_view name, const struct stat& now,
                                         bool plain = false);
  // Whether there is trusted content for `name` that Find may return.
  bool Holds(std::string_view name) const;
  // The content kept for `name` when the open unit has seen the file as it
  // is now (read, written or found unchanged): no need to look again. Null
  // outside a unit.
  std::shared_ptr<const CachedFile> Current(std::string_view name) const;
  // Whether the open unit knows `name` to be a regular file itself, not a
  // symbolic link; then `mode` gets its permission bits and `size` its size.
  bool KnownPlain(std::string_view name, mode_t& mode, off_t& size) const;

  // Keeps bytes read from the file: `info` from fstat of the descriptor they
  // were read through, `started` the time just before it was opened.
  std::shared_ptr<const CachedFile> KeepRead(std::string_view name, std::string bytes,
                                             const struct stat& info, timespec started);
  // Keeps the content this process has renamed over the file: `scratch` as
  // fstat showed the scratch file before the rename, `renamed` the time just
  // after the rename. The rename itself moves the file's ctime; Find accepts
  // any ctime from the scratch file's up to `renamed` once.
  // `plain`: the rename went to `name` itself, not to a link's target.
  void KeepReplaced(std::string_view name, std::shared_ptr<CachedFile> content,
                    const struct stat& scratch, timespec renamed, bool plain = false);
  // Keeps the bytes this process has appended to the file whose content was
  // `before` (what Find or KeepRead gave for it just before the append);
  // `after` is fstat of the file after the writes. `read_now` says that
  // `before` was read through the descriptor of the append itself: then the
  // content after the append is this process's own and known, as after a
  // replacement, even when what was read had not settled.
  void KeepAppended(std::string_view name, const CachedFile* before, std::string_view more,
                    const struct stat& after, bool read_now);

  void Forget(std::string_view name);
  void ForgetAll() { entries_.clear(); }

  // Opens a unit of work; false (and nothing changes) when one is open.
  bool BeginUnit();
  void EndUnit() { unit_ = 0; }

  // Whether the data directory is known to hold no journal of a joint
  // replacement: this process looked and found none or removed its own, and
  // no replacement of its own has failed since. Only a process that holds
  // the directory's lock writes a journal.
  bool journal_absent() const { return journal_absent_; }
  void set_journal_absent(bool absent) { journal_absent_ = absent; }

  // The wall-clock time, which file times are taken from.
  static timespec Now();

 private:
  struct Entry {
    FileStamp stamp;
    bool trusted = false;
    bool ctime_pending = false;  // after a rename: ctime up to pending_until is accepted
    timespec pending_until{};
    std::shared_ptr<CachedFile> file;
    uint64_t seen_in = 0;  // the unit that saw the file as kept (0: none)
    bool plain = false;    // seen as a regular file itself, not a link
  };

  bool Matches(Entry& entry, const struct stat& now) const;
  bool SeenInUnit(const Entry& entry) const { return unit_ != 0 && entry.seen_in == unit_; }

  std::map<std::string, Entry, std::less<>> entries_;
  uint64_t unit_ = 0;  // the open unit, 0 for none
  uint64_t next_unit_ = 1;
  bool journal_absent_ = false;
};

}  // namespace tavik
