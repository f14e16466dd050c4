#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "storage/cached_file.h"
#include "storage/file_stamp.h"

namespace tavik {

// The content of the data files kept between operations, so that an
// operation that finds a file as this process last saw it does not read it
// again. Every operation still looks at the file (a stat) and uses what is
// kept only when the file shows the same stamp as when the content was
// taken; anything else is read afresh.
//
// When kept content may be trusted, and what this process knows of its own
// writes without reading, is KnownStamp's (see there).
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
  // The open unit, 0 for none.
  uint64_t unit() const { return unit_; }

  // An object of type T that lives with the cache, and so with the data
  // directory and its copies, made on first use: what a room above keeps
  // of the files between operations (the fact store).
  template <typename T>
  T& Attached() {
    static const char tag = 0;
    for (auto& [t, value] : attached_) {
      if (t == &tag) return *static_cast<T*>(value.get());
    }
    auto value = std::make_shared<T>();
    attached_.emplace_back(&tag, value);
    return *value;
  }

  // Whether the data directory is known to hold no journal of a joint
  // replacement: this process looked and found none or removed its own, and
  // no replacement of its own has failed since. Only a process that holds
  // the directory's lock writes a journal.
  bool journal_absent() const { return journal_absent_; }
  void set_journal_absent(bool absent) { journal_absent_ = absent; }

  // The wall-clock time, which file times are taken from.
  static timespec Now() { return KnownStamp::Now(); }

 private:
  struct Entry {
    KnownStamp known;
    std::shared_ptr<CachedFile> file;
    uint64_t seen_in = 0;  // the unit that saw the file as kept (0: none)
    bool plain = false;    // seen as a regular file itself, not a link
  };

  bool SeenInUnit(const Entry& entry) const { return unit_ != 0 && entry.seen_in == unit_; }

  std::map<std::string, Entry, std::less<>> entries_;
  uint64_t unit_ = 0;  // the open unit, 0 for none
  uint64_t next_unit_ = 1;
  bool journal_absent_ = false;
  std::vector<std::pair<const void*, std::shared_ptr<void>>> attached_;
};

}  // namespace tavik
