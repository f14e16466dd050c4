#pragma once

#include <sys/stat.h>

#include <ctime>

namespace tavik {

// Which state of a file some bytes belong to: the file itself (device and
// inode), its size, its type and permission bits, and when its content
// (mtime) and its inode (ctime) last changed.
struct FileStamp {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  mode_t mode = 0;
  timespec mtime{};
  timespec ctime{};

  static FileStamp Of(const struct stat& info);
};

// What this process knows of a file's content it holds (read or written):
// the stamp of that state, and whether a file that shows the stamp may be
// taken to hold that content.
//
// A stamp alone cannot tell two quick writes apart: a file's times advance
// in steps (the kernel's clock tick, a few milliseconds; whole seconds on
// some file systems), so a change made within the step of the one before
// may leave every field as it was. Content is therefore trusted only when
// it was read after its file's last change had become older than one such
// step, so that any later change must show a later time. Content read
// sooner is not trusted, and is read again until a read comes late enough.
// The window is 20 ms for times with a fraction of a second (the coarsest
// such step in use is 10 ms: a 100 Hz tick, exFAT), and 3 s for times in
// whole seconds (1 s for ext3 and others, 2 s for FAT).
//
// What this process writes itself it knows without reading: after its own
// rename or append it knows the new content with the file's new stamp. A
// change from outside within the same tick as that write cannot be seen
// (as for any two writes within one tick); on a file system with
// whole-second times that would be a whole second, so there the content
// written is treated like content read and not trusted until read settled.
class KnownStamp {
 public:
  // Bytes read through a descriptor: `info` from its fstat, `started` the
  // time just before the open; `whole` says the bytes added up to the size
  // (else the file changed while it was read).
  void Read(const struct stat& info, timespec started, bool whole);
  // Content this process renamed over the file: `scratch` as fstat showed
  // the scratch file before the rename, `renamed` the time just after it.
  // The rename itself moves the file's ctime; Matches accepts any ctime from
  // the scratch file's up to `renamed` once.
  void Replaced(const struct stat& scratch, timespec renamed);
  // Bytes this process appended to the known content: `after` is fstat of
  // the file after the writes, `size_agrees` whether the known content plus
  // the bytes written is that size (else someone else wrote too). `read_now`
  // says that the content before was read through the descriptor of the
  // append itself: then what the file holds now is this process's own doing
  // and known, as after a replacement, even when what was read had not
  // settled.
  void Appended(const struct stat& after, bool read_now, bool size_agrees);

  // Knowledge kept elsewhere (on the disk) of a state of the file.
  void Set(const FileStamp& stamp, bool trusted) {
    stamp_ = stamp;
    trusted_ = trusted;
    ctime_pending_ = false;
  }

  // Whether `now` (stat of the path, following links) shows the file in the
  // known state. After a replacement it takes in the rename's ctime.
  bool Matches(const struct stat& now);
  bool trusted() const { return trusted_; }
  const FileStamp& stamp() const { return stamp_; }

  // The wall-clock time, which file times are taken from.
  static timespec Now();

 private:
  FileStamp stamp_;
  bool trusted_ = false;
  bool ctime_pending_ = false;  // after a rename: ctime up to pending_until_ is accepted
  timespec pending_until_{};
};

}  // namespace tavik
