#include "store/fact_store.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "storage/checksum.h"
#include "storage/data_names.h"
#include "text/utf8.h"

namespace tavik {

namespace {

// Below this total size of the fact files (some 2 000 facts) a build costs
// a tenth of a millisecond or so, and no side file is kept.
constexpr uint64_t kPersistFrom = uint64_t{64} << 10;
// The tail of appended lines a base takes before the index is built anew.
uint64_t MaxTail(uint64_t base_lines) {
  return std::max<uint64_t>(4096, base_lines / 4);
}
// How much a removal copies at a time.
constexpr size_t kCopyBytes = 1 << 20;

std::vector<std::string> FactNames() {
  return {DataFileName(kFactLeftBase), DataFileName(kFactRightBase), DataFileName(kFactTellerBase)};
}

FileStamp StampOf(const ImageFile& r) {
  FileStamp s;
  s.dev = static_cast<dev_t>(r.dev);
  s.ino = static_cast<ino_t>(r.ino);
  s.size = r.size;
  s.mode = r.mode;
  s.mtime = {static_cast<time_t>(r.mtime_sec), static_cast<long>(r.mtime_nsec)};
  s.ctime = {static_cast<time_t>(r.ctime_sec), static_cast<long>(r.ctime_nsec)};
  return s;
}

LineShape ShapeOf(const ImageFile& r) {
  LineShape shape;
  shape.whole = r.whole;
  shape.size = r.size;
  shape.after_last = r.after_last;
  shape.after_before = r.after_before;
  shape.all_crlf = r.all_crlf != 0;
  shape.last_byte = static_cast<char>(r.last_byte);
  return shape;
}

// The last bytes of what passes through, for the checksum of a file's end.
class EndBytes {
 public:
  void Add(std::string_view chunk) {
    if (chunk.size() >= kIndexPage) {
      end_.assign(chunk.substr(chunk.size() - kIndexPage));
      return;
    }
    end_.append(chunk);
    if (end_.size() > kIndexPage) end_.erase(0, end_.size() - kIndexPage);
  }
  uint64_t Checksum() const { return ChecksumOf(end_); }

 private:
  std::string end_;
};

// Splits bytes given in chunks into lines, handing on each line ended by
// LF: where it starts and its first bytes (enough for its key).
class LineSplitter {
 public:
  explicit LineSplitter(uint64_t start) : offset_(start) {}
  template <typename Take>
  void Add(std::string_view chunk, Take take) {
    for (size_t pos = 0; pos < chunk.size();) {
      if (!in_line_) {
        start_ = offset_ + pos;
        head_.clear();
        in_line_ = true;
      }
      const auto* end =
          static_cast<const char*>(std::memchr(chunk.data() + pos, '\n', chunk.size() - pos));
      const size_t stop = end != nullptr ? static_cast<size_t>(end - chunk.data()) : chunk.size();
      if (head_.size() < 40)
        head_.append(chunk.substr(pos, std::min(stop - pos, 40 - head_.size())));
      pos = stop;
      if (end != nullptr) {
        take(start_, head_);
        in_line_ = false;
        ++pos;
      }
    }
    offset_ += chunk.size();
  }
  // Whether the bytes ended with a line end.
  bool whole() const { return !in_line_; }

 private:
  uint64_t offset_;
  uint64_t start_ = 0;
  std::string head_;
  bool in_line_ = false;
};

// A line's text without its CR, from its first bytes.
std::string_view LineText(std::string_view head) {
  if (!head.empty() && head.back() == '\r' && head.size() < 40) head.remove_suffix(1);
  return head;
}

}  // namespace

FactStore::FactStore() : files_(FactNames()), persist_from_(kPersistFrom) {}
FactStore::~FactStore() = default;

template <typename Op>
auto FactStore::Guarded(const DataDir& dir, Op op) -> decltype(op()) {
  try {
    return op();
  } catch (const DamagedIndex&) {
    // A damaged side file: built anew from the files, and the look-up done
    // again on that.
    Discard(dir);
    return op();
  }
}

void FactStore::Discard(const DataDir& dir) {
  disk_image_.reset();
  pending_ = {};
  on_disk_.reset();
  for (auto& index : index_) index.reset();
  SideFile::Remove(dir, kFactIndexName);
  side_file_ = false;
}

bool FactStore::Persisting() const {
  uint64_t total = 0;
  for (const int f : kFactFiles) total += static_cast<uint64_t>(files_.shape(f).size);
  return total >= persist_from_;
}

void FactStore::LoadFromDisk(const DataDir& dir) {
  tried_disk_ = true;
  auto side = SideFile::Open(dir, kFactIndexName);
  if (!side) return;
  side_file_ = true;
  auto image = IndexImage::Load(std::move(*side));
  if (!image) return;
  disk_image_ = std::move(image);
  on_disk_ = disk_image_;
  // Each file is taken to be as the image describes it; looking at it
  // shows whether it still is.
  for (const int f : kFactFiles) {
    const ImageFile& r = disk_image_->header().files[f];
    files_.Adopt(f, StampOf(r), ShapeOf(r), r.trusted != 0);
    pending_[f] = true;
  }
}

bool FactStore::TakeFromDisk(const DataDir& dir, int f) {
  if (!pending_[f]) return false;
  pending_[f] = false;
  const ImageFile& r = disk_image_->header().files[f];
  // The file ends with the bytes the index saw at its end.
  const off_t size = files_.shape(f).size;
  std::string end(static_cast<size_t>(std::min<off_t>(size, kIndexPage)), '\0');
  if (files_.ReadAt(dir, f, size - static_cast<off_t>(end.size()), end.data(), end.size()) !=
          end.size() ||
      ChecksumOf(end) != r.end_checksum) {
    return false;
  }
  FactFileIndex index(disk_image_, f);
  // Lines appended since the base was built are read and indexed now; they
  // are this process's own, each ended by a line end.
  if (r.base_size < size) {
    if (r.base_size == 0) return false;
    LineSplitter lines(static_cast<uint64_t>(r.base_size));
    files_.ReadFrom(dir, f, r.base_size, [&](std::string_view chunk) {
      lines.Add(chunk, [&](uint64_t start, std::string_view head) {
        index.AddTailLine(static_cast<uint32_t>(start), LineText(head));
      });
    });
    if (!lines.whole()) return false;
  }
  index_[f].emplace(std::move(index));
  return true;
}

uint64_t FactStore::ScanInto(const DataDir& dir, int f, IndexBuilder& builder) {
  builder.Begin(f);
  EndBytes end;
  Checksum content;
  files_.Scan(dir, f, [&](std::string_view chunk) {
    builder.Add(chunk);
    end.Add(chunk);
    content.Add(chunk);
  });
  builder.End();
  builder.Describe(f, files_.known(f).stamp(), files_.shape(f), files_.known(f).trusted(),
                   end.Checksum());
  return ContentMark(content);
}

void FactStore::Rebuild(const DataDir& dir, int f) {
  IndexBuilder builder;
  const uint64_t content = ScanInto(dir, f, builder);
  index_[f].emplace(std::make_shared<const IndexImage>(builder.Finish()), f);
  index_[f]->set_content_checksum(content);
  pending_[f] = false;
  dirty_ = true;
}

void FactStore::RebuildAll(const DataDir& dir) {
  // The index is built anew for all three files: the old one goes first,
  // so that the two are not held at once.
  for (auto& index : index_) index.reset();
  IndexBuilder builder;
  std::array<uint64_t, 3> contents{};
  for (const int f : kFactFiles) contents[f] = ScanInto(dir, f, builder);
  const auto image = std::make_shared<const IndexImage>(builder.Finish());
  for (const int f : kFactFiles) {
    index_[f].emplace(image, f);
    index_[f]->set_content_checksum(contents[f]);
  }
  pending_ = {};
  dirty_ = true;
}

bool FactStore::StillHolds(const DataDir& dir, int f) {
  if (!index_[f] || index_[f]->content_checksum() == 0 || !files_.same_stamp(f)) return false;
  Checksum content;
  files_.Scan(dir, f, [&](std::string_view chunk) { content.Add(chunk); });
  return ContentMark(content) == index_[f]->content_checksum();
}

void FactStore::Ready(const DataDir& dir, int f) {
  Guarded(dir, [&] { IndexOf(dir, f); });
}

const FactFileIndex& FactStore::IndexOf(const DataDir& dir, int f) {
  if (!tried_disk_) LoadFromDisk(dir);
  const bool as_known = files_.Check(dir, f, "read");
  if (as_known && (index_[f] || TakeFromDisk(dir, f))) return *index_[f];
  // Read too soon after its last change to be sure of it: read again, and
  // built again only when the bytes are not those the index was built from.
  if (!StillHolds(dir, f)) Rebuild(dir, f);
  return *index_[f];
}

const FactFileIndex& FactStore::Current(const DataDir& dir, int f) {
  return index_[f] ? *index_[f] : IndexOf(dir, f);
}

void FactStore::Start(const DataDir& dir) {
  Guarded(dir, [&] {
    try {
      if (!tried_disk_) LoadFromDisk(dir);
      bool all = true;
      for (const int f : kFactFiles) {
        const bool as_known = files_.Check(dir, f, "read");
        if (!(as_known && (index_[f] || TakeFromDisk(dir, f)))) all = false;
      }
      if (!all) RebuildAll(dir);
      std::vector<bool> cut;
      files_.Align(dir, cut);
      for (const int f : kFactFiles) {
        if (cut[f]) Rebuild(dir, f);
      }
      if (dirty_) Save(dir);
    } catch (const FileError&) {
      // Left for the operation that needs the file.
    }
  });
}

int32_t FactStore::Count(const DataDir& dir, int f, std::string_view key) {
  return Guarded(dir, [&] { return Current(dir, f).Count(key); });
}

uint32_t FactStore::Nth(const DataDir& dir, int f, std::string_view key, int32_t n) {
  return Guarded(dir, [&] { return Current(dir, f).Nth(key, n); });
}

std::vector<uint32_t> FactStore::Matches(const DataDir& dir, int f, std::string_view key) {
  return Guarded(dir, [&] { return Current(dir, f).Matches(key); });
}

uint32_t FactStore::Lines(const DataDir& dir, int f) {
  return Guarded(dir, [&] { return Current(dir, f).lines(); });
}

uint32_t FactStore::Facts(const DataDir& dir) {
  return Guarded(dir, [&] {
    const FactFileIndex& index = Current(dir, kSubjectFile);
    return files_.shape(kSubjectFile).size == 0 ? 0 : index.lines();
  });
}

std::pair<uint64_t, uint64_t> FactStore::SpanOf(const FactFileIndex& index, int f, uint32_t k) {
  const LineShape& shape = files_.shape(f);
  const uint64_t size = static_cast<uint64_t>(shape.size);
  const uint64_t start = index.Start(k);
  // Up to the line end, or to the end of the file.
  const uint64_t end = k < index.lines()              ? uint64_t{index.Start(k + 1)} - 1
                       : shape.HasTail() || size == 0 ? size
                                                      : size - 1;
  if (end < start || end > size) throw DamagedIndex{};
  return {start, end};
}

std::string FactStore::CutText(std::string text, size_t length, size_t max_bytes) {
  if (text.size() == length && !text.empty() && text.back() == '\r') text.pop_back();
  text.resize(Utf8SafePrefix(text, max_bytes));
  return text;
}

namespace {

// How much of a line is read to cut it where a whole read would: the cut
// looks at up to three bytes beyond the limit.
size_t WantOf(size_t length, size_t max_bytes) {
  return max_bytes >= length || length - max_bytes <= 8 ? length : max_bytes + 8;
}

// Enough of a line for the key of what follows a mark at its start.
constexpr size_t kOtherSideHead = 44;

// From this many lines Heads reads where they start at once.
constexpr size_t kManyLines = 64;
// Lines whose starts are closer than this come in one read.
constexpr uint64_t kCloseBytes = 4096;
constexpr uint64_t kMaxReadBytes = 256 * 1024;

}  // namespace

std::string FactStore::Line(const DataDir& dir, int f, uint32_t k, size_t max_bytes) {
  return Guarded(dir, [&] {
    const FactFileIndex& index = Current(dir, f);
    if (k < 1 || k > index.lines()) return std::string();
    const auto [start, end] = SpanOf(index, f, k);
    const size_t length = static_cast<size_t>(end - start);
    std::string text(WantOf(length, max_bytes), '\0');
    text.resize(files_.ReadAt(dir, f, static_cast<off_t>(start), text.data(), text.size()));
    return CutText(std::move(text), length, max_bytes);
  });
}

std::vector<std::string> FactStore::Heads(const DataDir& dir, int f,
                                          const std::vector<uint32_t>& lines, size_t max_bytes) {
  return Guarded(dir, [&] { return HeadsOf(dir, f, lines, max_bytes); });
}

std::vector<Word20> FactStore::OtherSideKeys(const DataDir& dir, int f, std::string_view key) {
  return Guarded(dir, [&] {
    const int other = f == kSubjectFile ? kPredicateFile : kSubjectFile;
    const FactFileIndex& index = Current(dir, f);
    const FactFileIndex& across = Current(dir, other);
    std::vector<Word20> keys;
    std::vector<uint32_t> unread;
    // The set kept in the index holds for the other file as the same image
    // has it; the lines it does not cover, and any other key's, are read.
    std::optional<FactFileIndex::OtherSides> kept = index.KeptOtherSides(key, across);
    if (kept) {
      keys = std::move(kept->keys);
      unread = std::move(kept->unread);
    } else {
      unread = index.Matches(key);
    }
    for (const std::string& head : HeadsOf(dir, other, unread, kOtherSideHead)) {
      std::string_view text = head;
      if (!text.empty() && text[0] == kMarkChar) text.remove_prefix(1);
      keys.push_back(FactKeyOf(text));
    }
    return keys;
  });
}

std::vector<std::string> FactStore::HeadsOf(const DataDir& dir, int f,
                                            const std::vector<uint32_t>& lines, size_t max_bytes) {
  {
    const FactFileIndex& index = Current(dir, f);
    struct Want {
      uint64_t start;
      size_t length;  // of the line
      size_t take;    // bytes wanted
      size_t slot;
    };
    std::vector<Want> wants;
    std::vector<std::string> heads(lines.size());
    // Many lines: where lines start is read for the whole stretch at once,
    // not a page of the index for each.
    uint32_t low = UINT32_MAX, high = 0;
    for (const uint32_t k : lines) {
      if (k < 1 || k > index.lines()) continue;
      low = std::min(low, k);
      high = std::max(high, k);
    }
    std::vector<uint32_t> starts;
    if (lines.size() >= kManyLines && low <= high) {
      starts = index.Starts(low, std::min(high + 1, index.lines()));
    }
    const LineShape& shape = files_.shape(f);
    for (size_t i = 0; i < lines.size(); ++i) {
      const uint32_t k = lines[i];
      if (k < 1 || k > index.lines()) continue;
      std::pair<uint64_t, uint64_t> span;
      if (starts.empty()) {
        span = SpanOf(index, f, k);
      } else {
        const uint64_t size = static_cast<uint64_t>(shape.size);
        const uint64_t start = starts[k - low];
        const uint64_t end = k < index.lines()              ? uint64_t{starts[k + 1 - low]} - 1
                             : shape.HasTail() || size == 0 ? size
                                                            : size - 1;
        if (end < start || end > size) throw DamagedIndex{};
        span = {start, end};
      }
      const size_t length = static_cast<size_t>(span.second - span.first);
      wants.push_back({span.first, length, WantOf(length, max_bytes), i});
    }
    std::sort(wants.begin(), wants.end(),
              [](const Want& a, const Want& b) { return a.start < b.start; });
    std::string buffer;
    for (size_t i = 0; i < wants.size();) {
      // A run of lines close to each other, read at once.
      size_t j = i + 1;
      uint64_t end = wants[i].start + wants[i].take;
      while (j < wants.size() && wants[j].start <= end + kCloseBytes &&
             wants[j].start + wants[j].take - wants[i].start <= kMaxReadBytes) {
        end = std::max(end, wants[j].start + wants[j].take);
        ++j;
      }
      buffer.resize(static_cast<size_t>(end - wants[i].start));
      buffer.resize(
          files_.ReadAt(dir, f, static_cast<off_t>(wants[i].start), buffer.data(), buffer.size()));
      for (size_t k = i; k < j; ++k) {
        const Want& w = wants[k];
        const size_t from = static_cast<size_t>(w.start - wants[i].start);
        std::string text = from < buffer.size() ? buffer.substr(from, w.take) : std::string();
        heads[w.slot] = CutText(std::move(text), w.length, max_bytes);
      }
      i = j;
    }
    return heads;
  }
}

void FactStore::Append(const DataDir& dir, const std::array<std::string, 3>& lines) {
  Guarded(dir, [&] {
    std::array<off_t, 3> before{};
    for (const int f : kFactFiles) {
      IndexOf(dir, f);
      before[f] = files_.shape(f).size;
    }
    std::vector<bool> changed;
    const std::vector<std::string> appended =
        files_.Append(dir, std::vector<std::string>(lines.begin(), lines.end()), changed);
    dirty_ = true;
    for (const int f : kFactFiles) {
      // A file that was cut first, empty (its one empty line becomes the
      // new one) or ending without a line end (its last line is ended
      // first) is indexed anew: a tail follows a base's line end.
      if (changed[f] || before[f] == 0 || appended[f].size() != lines[f].size() + 2) {
        Rebuild(dir, f);
        continue;
      }
      index_[f]->AddTailLine(static_cast<uint32_t>(before[f]), lines[f]);
    }
    // Without a side file to keep it, a long tail is folded into a new base
    // now; with one, at the next Save.
    if (!Persisting()) {
      for (const int f : kFactFiles) {
        if (index_[f]->tail_lines() > MaxTail(index_[f]->lines())) {
          RebuildAll(dir);
          break;
        }
      }
    }
  });
}

void FactStore::CopyKept(const DataDir& dir, int f, uint32_t facts,
                         const std::vector<uint32_t>& removed, const ContentSink& sink) {
  const FactFileIndex& index = *index_[f];
  const LineShape& shape = files_.shape(f);
  std::string buffer;
  const auto copy = [&](uint64_t from, uint64_t to) {
    while (from < to) {
      buffer.resize(static_cast<size_t>(std::min<uint64_t>(to - from, kCopyBytes)));
      const size_t n =
          files_.ReadAt(dir, f, static_cast<off_t>(from), buffer.data(), buffer.size());
      // A file cut meanwhile from outside ends the copy where it ends.
      if (n == 0) return;
      sink(std::string_view(buffer.data(), n));
      from += n;
    }
  };
  if (shape.InRemovalForm() && shape.whole >= facts) {
    // Every line is ended by CR LF already: the kept lines are copied as
    // runs of bytes between the removed ones.
    const auto end_of = [&](uint32_t k) -> uint64_t {
      return k < index.lines() ? index.Start(k + 1) : static_cast<uint64_t>(shape.size);
    };
    uint32_t next = 1;  // first line of the run
    for (const uint32_t r : removed) {
      if (r > next) copy(index.Start(next), end_of(r - 1));
      next = r + 1;
    }
    if (facts >= next) copy(index.Start(next), end_of(facts));
    return;
  }
  // Otherwise line by line, each ended anew; a shorter file reads as empty
  // lines past its end.
  std::string line;
  uint32_t k = 0;
  size_t next_removed = 0;
  const auto emit = [&](std::string_view text) {
    ++k;
    if (k > facts) return;
    if (next_removed < removed.size() && removed[next_removed] == k) {
      ++next_removed;
      return;
    }
    std::string out(text);
    out += "\r\n";
    sink(out);
  };
  files_.ReadFrom(dir, f, 0, [&](std::string_view chunk) {
    for (size_t pos = 0; pos < chunk.size() && k < facts;) {
      const auto* end =
          static_cast<const char*>(std::memchr(chunk.data() + pos, '\n', chunk.size() - pos));
      const size_t stop = end != nullptr ? static_cast<size_t>(end - chunk.data()) : chunk.size();
      line.append(chunk.substr(pos, stop - pos));
      pos = stop;
      if (end != nullptr) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        emit(line);
        line.clear();
        ++pos;
      }
    }
  });
  if (!line.empty() && k < facts) {
    if (line.back() == '\r') line.pop_back();
    emit(line);
  }
  while (k < facts) emit("");
}

// What WriteWithout leaves for IndexRewritten: the new files' index as far
// as it was made while they were written, and what is known of them.
struct FactStore::Rewrite {
  IndexBuilder builder;
  std::array<LineShape, 3> shapes;
  std::array<EndBytes, 3> ends;
  std::array<Checksum, 3> contents;
  // Files whose lines all end in CR LF: their kept lines keep their bytes,
  // so their index follows without hashing a line (Without).
  std::array<bool, 3> shifted{};
  std::array<off_t, 3> old_sizes{};
  std::vector<ReplacedFile> replaced;
};

void FactStore::Remove(const DataDir& dir, std::string_view subject, std::string_view predicate) {
  Guarded(dir, [&] {
    for (const int f : kFactFiles) IndexOf(dir, f);
    // is1 sets the number of facts: whatever is2 or is3 hold beyond it is
    // left out, and a shorter is2 or is3 reads as empty lines.
    const uint32_t facts = Facts(dir);
    const std::vector<uint32_t> removed = FactsToRemove(dir, facts, subject, predicate);
    // A program ends at any failed file operation, so no interrupted
    // replacement can be waiting here: with nothing to remove from files
    // already in the form a removal writes, there is nothing to do.
    if (removed.empty() && AllInRemovalForm()) return;
    // The pages kept for look-ups are of the image the removal replaces.
    for (const int f : kFactFiles) index_[f]->image()->DropKeptPages();
    Rewrite rewrite;
    WriteWithout(dir, facts, removed, rewrite);
    IndexRewritten(dir, facts, removed, subject, predicate, rewrite);
  });
}

std::vector<uint32_t> FactStore::FactsToRemove(const DataDir& dir, uint32_t facts,
                                               std::string_view subject,
                                               std::string_view predicate) {
  const Word20 wanted = FactKeyOf(predicate);
  std::vector<uint32_t> removed;
  for (const uint32_t k : index_[kSubjectFile]->Matches(subject)) {
    if (k <= facts && FactKeyOf(Line(dir, kPredicateFile, k, 40)) == wanted) removed.push_back(k);
  }
  return removed;
}

bool FactStore::AllInRemovalForm() const {
  for (const int f : kFactFiles) {
    const LineShape& shape = files_.shape(f);
    if (!shape.InRemovalForm() || shape.whole != files_.shape(kSubjectFile).whole) return false;
  }
  return true;
}

void FactStore::WriteWithout(const DataDir& dir, uint32_t facts,
                             const std::vector<uint32_t>& removed, Rewrite& rewrite) {
  // The three files are written straight from the old ones; they change
  // as one step, so an interruption leaves every fact either as it was or
  // as it is now. A file not shifted is indexed as it is written.
  std::vector<StreamFor> streams;
  const std::vector<std::string> names = FactNames();
  for (const int f : kFactFiles) {
    const LineShape& shape = files_.shape(f);
    rewrite.shifted[f] = facts > 0 && shape.InRemovalForm() && shape.whole >= facts;
    rewrite.old_sizes[f] = shape.size;
    streams.push_back({names[f], [&, f](const ContentSink& sink) {
                         const bool shifted = rewrite.shifted[f];
                         if (!shifted) rewrite.builder.Begin(f);
                         CopyKept(dir, f, facts, removed, [&](std::string_view piece) {
                           // A file copied in runs of whole CR LF lines
                           // has a shape known without looking.
                           if (!shifted) {
                             rewrite.builder.Add(piece);
                             rewrite.shapes[f].Add(piece);
                             rewrite.contents[f].Add(piece);
                           }
                           rewrite.ends[f].Add(piece);
                           sink(piece);
                         });
                         if (!shifted) rewrite.builder.End();
                       }});
  }
  try {
    ReplaceStreamsTogether(dir, streams, rewrite.replaced);
  } catch (const FileError&) {
    files_.Forget();
    for (auto& index : index_) index.reset();
    throw;
  }
}

void FactStore::IndexRewritten(const DataDir& dir, uint32_t facts,
                               const std::vector<uint32_t>& removed, std::string_view subject,
                               std::string_view predicate, Rewrite& rewrite) {
  IndexBuilder& builder = rewrite.builder;
  std::array<std::optional<FactFileIndex::Tail>, 3> tails;
  // The other sides follow the removal, which takes every fact of one
  // subject and one predicate; they are worked out again only where that
  // cannot be (a file written line by line, or is1 and is2 of two builds).
  const bool carry = rewrite.shifted[kSubjectFile] && rewrite.shifted[kPredicateFile] &&
                     index_[kSubjectFile]->image() == index_[kPredicateFile]->image();
  std::array<uint32_t, 2> places{};
  if (carry) {
    places = {index_[kSubjectFile]->PlaceOf(subject), index_[kPredicateFile]->PlaceOf(predicate)};
  }
  for (const int f : kFactFiles) {
    if (!rewrite.shifted[f]) continue;
    if (carry && f != kTellerFile) {
      index_[f]->SidesWithout(removed, places[f], places[1 - f], builder);
    }
    const FactFileIndex& old = *index_[f];
    const uint64_t old_size = static_cast<uint64_t>(rewrite.old_sizes[f]);
    // Lines 1..facts but the removed, each ended by CR LF.
    const uint32_t last_kept = LastKept(facts, removed);
    const uint64_t last_end =
        last_kept < old.lines() ? uint64_t{old.Start(last_kept + 1)} : old_size;
    const off_t last_length =
        last_kept >= 1 ? static_cast<off_t>(last_end - old.Start(last_kept)) : 0;
    rewrite.shapes[f] = LineShape::CrLfLines(facts - removed.size(),
                                             rewrite.replaced[f].scratch.st_size, last_length);
    tails[f] = old.Without(removed, facts, old_size, builder);
    // The old index of the file is not read again: an image in memory
    // lets go of its sections now, so that the old image and the new one
    // are not held whole at once.
    old.image()->ReleaseFile(f);
  }
  for (const int f : kFactFiles) {
    files_.Replaced(dir, f, rewrite.replaced[f].scratch, rewrite.replaced[f].renamed,
                    rewrite.shapes[f]);
    if (rewrite.shifted[f] && !tails[f]) {
      // No line of the base stays: the new file is indexed from scratch,
      // and its groups are not those the carried sides name.
      builder.DropCarriedSides();
      builder.Begin(f);
      files_.ReadFrom(dir, f, 0, [&](std::string_view chunk) { builder.Add(chunk); });
      builder.End();
    }
    builder.Describe(f, files_.known(f).stamp(), rewrite.shapes[f], files_.known(f).trusted(),
                     rewrite.ends[f].Checksum());
  }
  const auto image = std::make_shared<const IndexImage>(builder.Finish());
  for (const int f : kFactFiles) {
    index_[f].emplace(image, f);
    index_[f]->set_content_checksum(ContentMark(rewrite.contents[f]));
    if (!tails[f]) continue;
    for (size_t t = 0; t < tails[f]->starts.size(); ++t) {
      index_[f]->AddTailLine(tails[f]->starts[t], tails[f]->keys[t]);
    }
  }
  pending_ = {};
  dirty_ = true;
}

uint32_t FactStore::LastKept(uint32_t facts, const std::vector<uint32_t>& removed) {
  uint32_t k = facts;
  for (auto it = removed.rbegin(); it != removed.rend() && *it == k; ++it) --k;
  return k;
}

ImageFile FactStore::Record(const DataDir& dir, int f, const ImageFile& base) {
  ImageFile r = base;
  const FileStamp& s = files_.known(f).stamp();
  const LineShape& shape = files_.shape(f);
  std::string end(static_cast<size_t>(std::min<off_t>(shape.size, kIndexPage)), '\0');
  end.resize(
      files_.ReadAt(dir, f, shape.size - static_cast<off_t>(end.size()), end.data(), end.size()));
  r.dev = s.dev;
  r.ino = s.ino;
  r.size = s.size;
  r.mode = s.mode;
  r.trusted = files_.known(f).trusted() ? 1 : 0;
  r.mtime_sec = s.mtime.tv_sec;
  r.mtime_nsec = s.mtime.tv_nsec;
  r.ctime_sec = s.ctime.tv_sec;
  r.ctime_nsec = s.ctime.tv_nsec;
  r.end_checksum = ChecksumOf(end);
  r.whole = shape.whole;
  r.after_last = shape.after_last;
  r.after_before = shape.after_before;
  r.all_crlf = shape.all_crlf ? 1 : 0;
  r.last_byte = static_cast<unsigned char>(shape.last_byte);
  return r;
}

void FactStore::Save(const DataDir& dir) {
  Guarded(dir, [&] {
    try {
      if (!Persisting()) {
        if (side_file_) SideFile::Remove(dir, kFactIndexName);
        side_file_ = false;
        on_disk_.reset();
        return;
      }
      if (!dirty_ && !on_disk_.expired()) return;
      // Each file as it is now, with the times a rename of this process
      // gave it.
      for (const int f : kFactFiles) IndexOf(dir, f);
      const auto& image = index_[0]->image();
      bool whole = image == index_[1]->image() && image == index_[2]->image();
      for (const int f : kFactFiles) {
        whole = whole && files_.known(f).trusted() &&
                index_[f]->tail_lines() <= MaxTail(index_[f]->lines());
      }
      if (!whole) RebuildAll(dir);
      const std::shared_ptr<const IndexImage> current = index_[0]->image();
      for (const int f : kFactFiles) {
        if (!files_.known(f).trusted()) return;  // not known well enough to keep
      }
      ImageFile records[3];
      for (const int f : kFactFiles) records[f] = Record(dir, f, current->header().files[f]);
      const std::string header = HeaderWith(current->header(), records);
      bool ok = false;
      if (on_disk_.lock() == current) {
        ok = SideFile::OverwriteStart(dir, kFactIndexName, header);
      } else if (!current->on_disk()) {
        const std::vector<std::string>& segments = current->segments();
        ok = SideFile::Replace(
            dir, kFactIndexName, kIndexPage,
            [&](const std::function<bool(std::string_view)>& write) {
              for (size_t n = 1; n < segments.size(); ++n) {
                if (!write(segments[n])) return false;
              }
              return true;
            },
            [&] { return header; });
        // From now on the look-ups read the side file's pages: the image
        // need not stay in memory.
        if (ok) {
          std::shared_ptr<const IndexImage> loaded;
          if (auto side = SideFile::Open(dir, kFactIndexName))
            loaded = IndexImage::Load(std::move(*side));
          if (loaded) {
            for (auto& index : index_) index->set_image(loaded);
            on_disk_ = loaded;
            side_file_ = true;
            dirty_ = false;
          }
          return;
        }
      }
      if (ok) {
        on_disk_ = current;
        side_file_ = true;
        dirty_ = false;
      }
    } catch (const FileError&) {
      // The side file is kept another time; the files' own operations
      // report what is wrong with them.
    }
  });
}

}  // namespace tavik
