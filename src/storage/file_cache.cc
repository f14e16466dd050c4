#include "storage/file_cache.h"

#include <utility>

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

timespec FileCache::Now() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return now;
}

bool FileCache::Matches(Entry& entry, const struct stat& now) const {
  const FileStamp& s = entry.stamp;
  if (!S_ISREG(now.st_mode) || now.st_dev != s.dev || now.st_ino != s.ino ||
      now.st_size != s.size || !(now.st_mtim == s.mtime)) {
    return false;
  }
  if (now.st_ctim == s.ctime) return true;
  // The rename that put this content in place moved the ctime; any time
  // from the scratch file's to just after the rename is that rename's.
  if (!entry.ctime_pending || now.st_ctim < s.ctime || !(now.st_ctim <= entry.pending_until)) {
    return false;
  }
  entry.stamp.ctime = now.st_ctim;
  entry.ctime_pending = false;
  return true;
}

std::shared_ptr<const CachedFile> FileCache::Find(std::string_view name, const struct stat& now,
                                                  bool plain) {
  const auto it = entries_.find(name);
  if (it == entries_.end() || !it->second.trusted || !Matches(it->second, now)) return nullptr;
  it->second.seen_in = unit_;
  it->second.plain = plain;
  return it->second.file;
}

bool FileCache::Holds(std::string_view name) const {
  const auto it = entries_.find(name);
  return it != entries_.end() && it->second.trusted;
}

std::shared_ptr<const CachedFile> FileCache::Current(std::string_view name) const {
  const auto it = entries_.find(name);
  if (it == entries_.end() || !SeenInUnit(it->second)) return nullptr;
  return it->second.file;
}

bool FileCache::KnownPlain(std::string_view name, mode_t& mode, off_t& size) const {
  const auto it = entries_.find(name);
  if (it == entries_.end() || !SeenInUnit(it->second) || !it->second.plain) return false;
  mode = it->second.stamp.mode & 0777;
  size = it->second.stamp.size;
  return true;
}

bool FileCache::BeginUnit() {
  if (unit_ != 0) return false;
  unit_ = next_unit_++;
  return true;
}

std::shared_ptr<const CachedFile> FileCache::KeepRead(std::string_view name, std::string bytes,
                                                      const struct stat& info, timespec started) {
  Entry entry;
  entry.stamp = FileStamp::Of(info);
  entry.seen_in = unit_;
  // Bytes that do not add up to the size were read while the file changed.
  entry.trusted = static_cast<off_t>(bytes.size()) == info.st_size && Settled(entry.stamp, started);
  const auto it = entries_.find(name);
  // The same bytes again keep what was built from them.
  if (it != entries_.end() && it->second.file->bytes() == bytes) {
    entry.file = it->second.file;
  } else {
    entry.file = std::make_shared<CachedFile>(std::move(bytes));
  }
  std::shared_ptr<const CachedFile> file = entry.file;
  entries_.insert_or_assign(std::string(name), std::move(entry));
  return file;
}

void FileCache::KeepReplaced(std::string_view name, std::shared_ptr<CachedFile> content,
                             const struct stat& scratch, timespec renamed, bool plain) {
  Entry entry;
  entry.stamp = FileStamp::Of(scratch);
  entry.seen_in = unit_;
  entry.plain = plain;
  entry.trusted = HasFineTimes(entry.stamp);
  entry.ctime_pending = true;
  entry.pending_until = renamed;
  const auto it = entries_.find(name);
  entry.file = it != entries_.end() && it->second.file->bytes() == content->bytes()
                   ? it->second.file
                   : std::move(content);
  entries_.insert_or_assign(std::string(name), std::move(entry));
}

void FileCache::KeepAppended(std::string_view name, const CachedFile* before, std::string_view more,
                             const struct stat& after, bool read_now) {
  const auto it = entries_.find(name);
  if (it == entries_.end() || it->second.file.get() != before) return;
  Entry& entry = it->second;
  // Someone still holds the old content: it stays as it is for them.
  if (entry.file.use_count() > 1) entry.file = std::make_shared<CachedFile>(*entry.file);
  entry.file->Append(more);
  entry.stamp = FileStamp::Of(after);
  entry.ctime_pending = false;
  entry.seen_in = unit_;
  // Content that was neither trusted nor just read stays too: the next read
  // compares what it finds with it and keeps what was built from it when
  // the bytes agree. The size shows whether anyone else wrote meanwhile.
  entry.trusted = (entry.trusted || read_now) && HasFineTimes(entry.stamp) &&
                  static_cast<off_t>(entry.file->bytes().size()) == after.st_size;
}

void FileCache::Forget(std::string_view name) {
  const auto it = entries_.find(name);
  if (it != entries_.end()) entries_.erase(it);
}

}  // namespace tavik
