/*
 * Keeps file contents by name and hands them back while a stat still shows the state they were
 * taken in. KeepRead, KeepReplaced and KeepAppended store content with its stamp; Find checks that
 * stamp against a fresh stat and marks the entry as seen in the open unit. The mark lets Current
 * and KnownPlain answer without another look until the unit ends.
 */
#include "storage/file_cache.h"

#include <utility>

namespace tavik {

std::shared_ptr<const CachedFile> FileCache::Find(std::string_view name, const struct stat& now,
                                                  bool plain) {
  const auto it = entries_.find(name);
  // Matches comes last because it can change the entry: after a replacement it takes over the
  // rename's ctime, once.
  if (it == entries_.end() || !it->second.known.trusted() || !it->second.known.Matches(now)) {
    return nullptr;
  }
  // Outside a unit this stores 0, which SeenInUnit refuses.
  it->second.seen_in = unit_;
  it->second.plain = plain;
  return it->second.file;
}

bool FileCache::Holds(std::string_view name) const {
  const auto it = entries_.find(name);
  return it != entries_.end() && it->second.known.trusted();
}

// Trust is not asked for: content read too soon after a change still serves the rest of its unit,
// though Find would refuse it.
std::shared_ptr<const CachedFile> FileCache::Current(std::string_view name) const {
  const auto it = entries_.find(name);
  if (it == entries_.end() || !SeenInUnit(it->second)) return nullptr;
  return it->second.file;
}

bool FileCache::KnownPlain(std::string_view name, mode_t& mode, off_t& size) const {
  const auto it = entries_.find(name);
  if (it == entries_.end() || !SeenInUnit(it->second) || !it->second.plain) return false;
  // The stamp's mode also carries the file type: 0100644 becomes 0644.
  mode = it->second.known.stamp().mode & 0777;
  size = it->second.known.stamp().size;
  return true;
}

bool FileCache::BeginUnit() {
  if (unit_ != 0) return false;
  // Each unit gets a new number, so marks left by earlier units lapse without a walk over the
  // entries.
  unit_ = next_unit_++;
  return true;
}

std::shared_ptr<const CachedFile> FileCache::KeepRead(std::string_view name, std::string bytes,
                                                      const struct stat& info, timespec started) {
  Entry entry;
  // A count that differs from st_size means the file changed during the read: 90 bytes of 100 are
  // kept but not trusted.
  entry.known.Read(info, started, static_cast<off_t>(bytes.size()) == info.st_size);
  entry.seen_in = unit_;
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
  entry.known.Replaced(scratch, renamed);
  entry.seen_in = unit_;
  entry.plain = plain;
  const auto it = entries_.find(name);
  entry.file = it != entries_.end() && it->second.file->bytes() == content->bytes()
                   ? it->second.file
                   : std::move(content);
  entries_.insert_or_assign(std::string(name), std::move(entry));
}

void FileCache::KeepAppended(std::string_view name, const CachedFile* before, std::string_view more,
                             const struct stat& after, bool read_now) {
  const auto it = entries_.find(name);
  // Only the address is compared: if other content is kept by now, the appended bytes do not
  // belong to it.
  if (it == entries_.end() || it->second.file.get() != before) return;
  Entry& entry = it->second;
  // Someone still holds the old content: it stays as it is for them.
  if (entry.file.use_count() > 1) entry.file = std::make_shared<CachedFile>(*entry.file);
  // With 100 bytes kept and 12 appended, an st_size of 112 agrees; 130 leaves the entry untrusted.
  entry.file->Append(more);
  // Content that was neither trusted nor just read stays too: the next read
  // compares what it finds with it and keeps what was built from it when
  // the bytes agree. The size shows whether anyone else wrote meanwhile.
  entry.known.Appended(after, read_now,
                       static_cast<off_t>(entry.file->bytes().size()) == after.st_size);
  entry.seen_in = unit_;
}

void FileCache::Forget(std::string_view name) {
  const auto it = entries_.find(name);
  if (it != entries_.end()) entries_.erase(it);
}

}  // namespace tavik
