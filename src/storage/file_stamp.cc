#include "storage/file_stamp.h"

namespace tavik {

namespace {

constexpr long kNanosPerSecond = 1'000'000'000;
constexpr long kFineWindowNanos = 20'000'000;  // 20 ms
constexpr long kWholeSecondWindowSeconds = 3;

bool operator==(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}
bool operator<(const timespec& a, const timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}
bool operator<=(const timespec& a, const timespec& b) {
  return !(b < a);
}

// Times in whole seconds come from a file system that keeps no fraction.
bool HasFineTimes(const FileStamp& stamp) {
  return stamp.mtime.tv_nsec != 0 && stamp.ctime.tv_nsec != 0;
}

timespec Later(const timespec& a, const timespec& b) {
  return a < b ? b : a;
}

timespec Plus(timespec t, long seconds, long nanos) {
  t.tv_sec += seconds;
  t.tv_nsec += nanos;
  if (t.tv_nsec >= kNanosPerSecond) {
    t.tv_nsec -= kNanosPerSecond;
    ++t.tv_sec;
  }
  return t;
}

// Whether content taken at `taken` (just before the file was opened) was
// taken more than one step of the file's times after its last change, so
// that any later change shows a later time.
bool Settled(const FileStamp& stamp, const timespec& taken) {
  const timespec changed = Later(stamp.mtime, stamp.ctime);
  const timespec settled = HasFineTimes(stamp) ? Plus(changed, 0, kFineWindowNanos)
                                               : Plus(changed, kWholeSecondWindowSeconds, 0);
  return settled < taken;
}

}  // namespace

FileStamp FileStamp::Of(const struct stat& info) {
  return {info.st_dev, info.st_ino, info.st_size, info.st_mode, info.st_mtim, info.st_ctim};
}

timespec KnownStamp::Now() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return now;
}

void KnownStamp::Read(const struct stat& info, timespec started, bool whole) {
  stamp_ = FileStamp::Of(info);
  trusted_ = whole && Settled(stamp_, started);
  ctime_pending_ = false;
}

void KnownStamp::Replaced(const struct stat& scratch, timespec renamed) {
  stamp_ = FileStamp::Of(scratch);
  trusted_ = HasFineTimes(stamp_);
  ctime_pending_ = true;
  pending_until_ = renamed;
}

void KnownStamp::Appended(const struct stat& after, bool read_now, bool size_agrees) {
  stamp_ = FileStamp::Of(after);
  ctime_pending_ = false;
  trusted_ = (trusted_ || read_now) && HasFineTimes(stamp_) && size_agrees;
}

bool KnownStamp::Matches(const struct stat& now) {
  const FileStamp& s = stamp_;
  if (!S_ISREG(now.st_mode) || now.st_dev != s.dev || now.st_ino != s.ino ||
      now.st_size != s.size || !(now.st_mtim == s.mtime)) {
    return false;
  }
  if (now.st_ctim == s.ctime) return true;
  // The rename that put this content in place moved the ctime; any time
  // from the scratch file's to just after the rename is that rename's.
  if (!ctime_pending_ || now.st_ctim < s.ctime || !(now.st_ctim <= pending_until_)) {
    return false;
  }
  stamp_.ctime = now.st_ctim;
  ctime_pending_ = false;
  return true;
}

}  // namespace tavik
