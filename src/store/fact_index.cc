/*
 * Finds the lines of a file by a key of at most 20 bytes taken from the start of the line, and
 * builds the image these lookups read. IndexBuilder takes in a file's bytes between Begin and End,
 * lays out its sections, and hands over the segments in Finish. FactFileIndex looks keys up in an
 * image's sorted groups and adds the lines appended since, a tail in memory numbered after the
 * base lines. Without and SidesWithout give a builder the sections for a file with lines removed,
 * worked out from the image and the tail. Numbers out of range in an image throw DamagedIndex.
 */
#include "store/fact_index.h"

#include <algorithm>
#include <cstring>
#include <numeric>

#include "text/convert.h"
#include "text/fixed_text.h"

namespace tavik {

namespace {

// The start of a line kept for its key: the key is its first 20 bytes, and
// whether a character straddles the 20th byte shows in the 3 after it.
constexpr size_t kKeyHead = 40;

// Spreads the input's bits over the whole word. Each step can be undone, so two different inputs
// never give the same result. The hashes are stored in images, so a change here would make the
// groups of an existing image impossible to find.
uint64_t Mix(uint64_t x) {
  x ^= x >> 30;
  x *= 0xBF58476D1CE4E5B9ULL;
  x ^= x >> 27;
  x *= 0x94D049BB133111EBULL;
  return x ^ (x >> 31);
}

// A line's text as a reader gives it (no CR before the line end) from its
// first bytes `head` and its length without the LF.
std::string_view WithoutCr(std::string_view head, size_t length) {
  // A head shorter than its line may end in a CR from the middle of the text; that one belongs to
  // the text and stays.
  if (head.size() == length && !head.empty() && head.back() == '\r') head.remove_suffix(1);
  return head;
}

[[noreturn]] void Damaged() {
  throw DamagedIndex{};
}

// Record i of a section of records of type T at `at`.
template <typename T>
T RecordAt(const IndexImage& image, uint64_t at, uint64_t i) {
  // The record's size in memory is also its stride in the image, so changing a record type changes
  // the image's format.
  T record;
  image.Read(at + i * sizeof record, &record, sizeof record);
  return record;
}

// The first of a section's `count` records for which `before` does not
// hold; the records are in an order that `before` splits in two.
template <typename T, typename Before>
uint64_t FirstNotBefore(const IndexImage& image, uint64_t at, uint64_t count, Before before) {
  // Records below `low` are known to be before and those from `high` on are known not to be; the
  // two meet at the answer. That is `count` when all records are before, so a caller has to test
  // for it before reading the record.
  uint64_t low = 0, high = count;
  while (low < high) {
    const uint64_t middle = low + (high - low) / 2;
    if (before(RecordAt<T>(image, at, middle))) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low;
}

}  // namespace

// Writes the key of `text` to the start of `key` and returns its length; the bytes after it are
// left unset. Lines taken in by the builder and texts looked up both pass through here, which is
// what makes them compare equal.
size_t FactKeyInto(std::string_view text, char (&key)[20]) {
  // Up to 20 bytes, or 20 of a longer text whose 20th byte is plain ASCII,
  // are taken as they are; only a character that may straddle the 20th
  // byte needs the cut UpperWord makes.
  if (text.size() > 20 && static_cast<unsigned char>(text[19]) >= 0x80) {
    const Word20 upper = UpperWord(text);
    std::memcpy(key, upper.view().data(), upper.size());
    return upper.size();
  }
  const size_t n = std::min<size_t>(text.size(), 20);
  for (size_t i = 0; i < n; ++i) {
    key[i] = AsciiUpper(text[i]);
  }
  return n;
}

Word20 FactKeyOf(std::string_view text) {
  char key[20];
  return Word20(std::string_view(key, FactKeyInto(text, key)));
}

// Chains the key through Mix as three zero-filled words; 20 bytes reach into the third. The size
// is part of the starting value, as the zero fill alone would make "A" and "A" with a zero byte
// after it the same. The words are loaded in the machine's own byte order, so an image's hashes
// hold for machines of that order.
uint64_t FactKeyHash(std::string_view key) {
  uint64_t words[3] = {0, 0, 0};
  std::memcpy(words, key.data(), std::min<size_t>(key.size(), sizeof words));
  uint64_t h = 0x9E3779B97F4A7C15ULL * (key.size() + 1);
  for (const uint64_t w : words) h = Mix(h ^ w);
  return h;
}

// ---- One file's index ----

FactFileIndex::FactFileIndex(std::shared_ptr<const IndexImage> image, int file)
    : image_(std::move(image)),
      record_(&image_->header().files[file]),
      base_lines_(static_cast<uint32_t>(record_->base_lines)) {}

// Moves to another image but keeps the file number, which comes from the record's place in the old
// header and so is worked out before that image is let go. base_lines_ and the tail are not
// touched: the new image must have the same base lines for this file. The remembered group is
// dropped because its places belong to the old image.
void FactFileIndex::set_image(std::shared_ptr<const IndexImage> image) {
  const int file = static_cast<int>(record_ - image_->header().files);
  image_ = std::move(image);
  record_ = &image_->header().files[file];
  has_last_ = false;
}

uint32_t FactFileIndex::Start(uint32_t k) const {
  if (k >= 1 && k <= base_lines_) {
    const uint32_t start = image_->U32At(record_->starts_at + (uint64_t{k} - 1) * 4);
    // Equality passes, since the one line of an empty file starts at 0 in a base of 0 bytes.
    if (start > static_cast<uint64_t>(record_->base_size)) Damaged();
    return start;
  }
  if (k > base_lines_ && k <= lines()) return tail_starts_[k - base_lines_ - 1];
  return 0;
}

// Reads the base part of the range with one call and fills in the rest from the tail. With 100
// base lines, Starts(98, 103) reads three offsets into places 0 to 2, then puts tail_starts_[0] to
// [2] into places 3 to 5. A range not wholly inside 1..lines() gives an empty result.
std::vector<uint32_t> FactFileIndex::Starts(uint32_t first, uint32_t last) const {
  std::vector<uint32_t> starts;
  if (first < 1 || last < first || last > lines()) return starts;
  starts.resize(last - first + 1);
  const uint32_t base_last = std::min(last, base_lines_);
  if (first <= base_last) {
    image_->Read(record_->starts_at + (uint64_t{first} - 1) * 4, starts.data(),
                 (base_last - first + 1) * 4);
    for (uint32_t i = 0; i <= base_last - first; ++i) {
      if (starts[i] > static_cast<uint64_t>(record_->base_size)) Damaged();
    }
  }
  for (uint32_t k = std::max(first, base_lines_ + 1); k <= last; ++k) {
    starts[k - first] = tail_starts_[k - base_lines_ - 1];
  }
  return starts;
}

// Remembers the last answer, a miss included, so repeated calls for one key search once. Tail
// lines do not change a base group, so adding them leaves the answer valid. This const method
// writes members, so threads that share an index need a lock.
FactFileIndex::Group FactFileIndex::FindGroup(std::string_view key) const {
  if (has_last_ && last_key_ == key) return last_group_;
  const Group group = FindGroupIn(key);
  last_key_ = key;
  last_group_ = group;
  has_last_ = true;
  return group;
}

// Finds the first group with the key's hash by halving, then walks over its neighbours with the
// same hash, since different keys can share one. The match is decided by the key's bytes.
FactFileIndex::Group FactFileIndex::FindGroupIn(std::string_view key) const {
  const uint64_t hash = FactKeyHash(key);
  const auto group_at = [&](uint64_t i) {
    return RecordAt<ImageGroup>(*image_, record_->groups_at, i);
  };
  const uint64_t low =
      FirstNotBefore<ImageGroup>(*image_, record_->groups_at, record_->group_count,
                                 [&](const ImageGroup& g) { return g.hash < hash; });
  for (uint64_t i = low; i < record_->group_count; ++i) {
    const ImageGroup g = group_at(i);
    if (g.hash != hash) break;
    // The length is tested before a view is made with it, so a damaged record cannot lead past the
    // end of the key array.
    if (g.length <= sizeof g.key && std::string_view(g.key, g.length) == key) {
      // The sum is made in 64 bits, where a large `first` cannot wrap round and pass the test.
      if (uint64_t{g.first} + g.count > base_lines_) Damaged();
      return {g.first, g.count, static_cast<uint32_t>(i)};
    }
  }
  return {};
}

int32_t FactFileIndex::Count(std::string_view text) const {
  const Word20 key = FactKeyOf(text);
  const auto tail = tail_keys_.find(key.str());
  return static_cast<int32_t>(FindGroup(key.view()).count +
                              (tail != tail_keys_.end() ? tail->second.size() : 0));
}

// The number of the n-th line with this key, counted from 1 in file order, or 0 when there are
// fewer. Base members come first because tail lines have higher numbers. With 5 lines in the
// group, n = 7 is place 7 - 5 - 1 = 1 in the tail's list.
uint32_t FactFileIndex::Nth(std::string_view text, int32_t n) const {
  if (n < 1) return 0;
  const Word20 key = FactKeyOf(text);
  const Group group = FindGroup(key.view());
  if (static_cast<uint32_t>(n) <= group.count) {
    const uint32_t line =
        image_->U32At(record_->members_at + (uint64_t{group.first} + (n - 1)) * 4);
    if (line < 1 || line > base_lines_) Damaged();
    return line;
  }
  const auto tail = tail_keys_.find(key.str());
  const size_t in_tail = static_cast<size_t>(n) - group.count - 1;
  return tail != tail_keys_.end() && in_tail < tail->second.size() ? tail->second[in_tail] : 0;
}

// Reads a run of the members section. The numbers are checked here because callers use them as
// line numbers of the base.
std::vector<uint32_t> FactFileIndex::Members(uint32_t first, uint32_t count) const {
  std::vector<uint32_t> lines(count);
  if (count == 0) return lines;
  image_->Read(record_->members_at + uint64_t{first} * 4, lines.data(), lines.size() * 4);
  for (const uint32_t line : lines) {
    if (line < 1 || line > base_lines_) Damaged();
  }
  return lines;
}

// The result rises without a sort: a group's members are stored in file order, and the tail's
// lines follow the base.
std::vector<uint32_t> FactFileIndex::Matches(std::string_view text) const {
  const Word20 key = FactKeyOf(text);
  const Group group = FindGroup(key.view());
  std::vector<uint32_t> lines = Members(group.first, group.count);
  const auto tail = tail_keys_.find(key.str());
  if (tail != tail_keys_.end()) lines.insert(lines.end(), tail->second.begin(), tail->second.end());
  return lines;
}

// Gives the keys found beside this key's lines in the other file, without reading those lines, and
// in `unread` the lines that the kept sides do not cover. There is no answer for a small group,
// for one without a record, or when the two indexes hold different images: the references are
// group places and mean something only within one image.
std::optional<FactFileIndex::OtherSides> FactFileIndex::KeptOtherSides(
    std::string_view text, const FactFileIndex& other) const {
  const Word20 key = FactKeyOf(text);
  const Group group = FindGroup(key.view());
  if (group.count < kKeptSidesFrom || record_->sides_count == 0 || other.image_ != image_) {
    return std::nullopt;
  }
  // The groups that keep their other sides, in the groups' order.
  const uint64_t low =
      FirstNotBefore<ImageSides>(*image_, record_->sides_at, record_->sides_count,
                                 [&](const ImageSides& s) { return s.group < group.place; });
  if (low == record_->sides_count) return std::nullopt;
  const ImageSides sides = RecordAt<ImageSides>(*image_, record_->sides_at, low);
  // The search stops at the next group that has a record when this one has none.
  if (sides.group != group.place) return std::nullopt;
  if (uint64_t{sides.first} + sides.count > record_->side_ref_count ||
      sides.covered > group.count) {
    Damaged();
  }
  OtherSides found;
  std::vector<uint32_t> refs(sides.count);
  if (!refs.empty()) {
    image_->Read(record_->side_refs_at + uint64_t{sides.first} * 4, refs.data(), refs.size() * 4);
  }
  // Each reference names a group of the other file: its key is the side.
  found.keys.reserve(refs.size());
  for (const uint32_t ref : refs) {
    if (ref >= other.record_->group_count) Damaged();
    const ImageGroup g = RecordAt<ImageGroup>(*image_, other.record_->groups_at, ref);
    if (g.length > sizeof g.key) Damaged();
    found.keys.emplace_back(std::string_view(g.key, g.length));
  }
  // The covered lines are the first of the group. With 100 members and 90 covered, the last 10 are
  // unread, and so are all tail lines with the key.
  found.unread = Members(group.first + sides.covered, group.count - sides.covered);
  const auto tail = tail_keys_.find(key.str());
  if (tail != tail_keys_.end()) {
    found.unread.insert(found.unread.end(), tail->second.begin(), tail->second.end());
  }
  return found;
}

// The start goes in first, so that lines() already counts the new line: after 100 base and 2 tail
// lines this one gets number 103. Lines must be added in file order.
void FactFileIndex::AddTailLine(uint32_t start, std::string_view key_bytes) {
  tail_starts_.push_back(start);
  tail_keys_[FactKeyOf(key_bytes).str()].push_back(lines());
}

// Makes the sections for this file without the lines in `removed`, and returns the tail lines that
// stay, with their new starts. `removed` has to rise without repeats, because one position walks
// along it beside the lines. `file_size` serves as the end of the last line.
std::optional<FactFileIndex::Tail> FactFileIndex::Without(const std::vector<uint32_t>& removed,
                                                          uint32_t facts, uint64_t file_size,
                                                          IndexBuilder& builder) const {
  std::vector<uint32_t> old_starts(base_lines_);
  image_->Read(record_->starts_at, old_starts.data(), old_starts.size() * 4);
  const auto start_of = [&](uint32_t k) -> uint64_t {
    if (k <= base_lines_) return old_starts[k - 1];
    if (k <= lines()) return tail_starts_[k - base_lines_ - 1];
    return file_size;
  };
  // Turns the map from key to line numbers round, giving the key of each tail line by its place.
  std::vector<std::string> tail_key(tail_starts_.size());
  for (const auto& [key, numbers] : tail_keys_) {
    for (const uint32_t k : numbers) tail_key[k - base_lines_ - 1] = key;
  }
  // Where each kept line starts in the new file: the bytes of the lines
  // removed before it are gone. Lines past `facts` are left out. The new
  // starts are written over the old ones they follow (a kept line's new
  // place is never after its old one), so that no second copy is made.
  const uint32_t last = std::min(lines(), facts);
  std::vector<uint32_t>& starts = old_starts;
  size_t kept = 0;
  Tail tail;
  uint64_t removed_bytes = 0;
  uint64_t base_size = 0;
  size_t next = 0;  // of removed
  for (uint32_t k = 1; k <= last; ++k) {
    // Both offsets are read before anything is written. A write reaches place k - 1 at most, so
    // the start of line k + 1 is still the old one on the next turn.
    const uint64_t start = start_of(k);
    const uint64_t end = start_of(k + 1);
    // Also keeps the subtractions below from wrapping under zero.
    if (start < removed_bytes || end < start) Damaged();
    if (next < removed.size() && removed[next] == k) {
      ++next;
      removed_bytes += end - start;
      continue;
    }
    if (k <= base_lines_) {
      starts[kept++] = static_cast<uint32_t>(start - removed_bytes);
      // Ends up as the end of the last base line kept, in the new file's offsets.
      base_size = end - removed_bytes;
    } else {
      tail.starts.push_back(static_cast<uint32_t>(start - removed_bytes));
      tail.keys.push_back(tail_key[k - base_lines_ - 1]);
    }
  }
  starts.resize(kept);
  // With no base line left the builder is given nothing, even if tail lines were kept.
  if (starts.empty()) return std::nullopt;
  std::vector<ImageGroup> groups(record_->group_count);
  image_->Read(record_->groups_at, groups.data(), groups.size() * sizeof(ImageGroup));
  // The members too are written over the old ones, group after group.
  std::vector<uint32_t> members(base_lines_);
  image_->Read(record_->members_at, members.data(), members.size() * 4);
  size_t out = 0;
  for (ImageGroup& g : groups) {
    // A group's old run must not begin before the end of what has been written, or members not yet
    // read would be overwritten.
    if (uint64_t{g.first} + g.count > base_lines_ || g.first < out) Damaged();
    const uint32_t first = static_cast<uint32_t>(out);
    // A group's members rise, so the lines removed before each are
    // counted on as they go.
    size_t before = 0;
    for (uint32_t i = g.first; i < g.first + g.count; ++i) {
      const uint32_t k = members[i];
      if (k < 1 || k > base_lines_) Damaged();
      while (before < removed.size() && removed[before] < k) ++before;
      if (k > last || (before < removed.size() && removed[before] == k)) continue;
      members[out++] = k - static_cast<uint32_t>(before);
    }
    g.first = first;
    // A group that lost all its lines stays, with a count of 0. This keeps the places of the other
    // groups, by which the side records and their references name them.
    g.count = static_cast<uint32_t>(out) - first;
  }
  members.resize(out);
  const int file = static_cast<int>(record_ - image_->header().files);
  builder.Sections(file, starts, groups, members, static_cast<int64_t>(base_size));
  return tail;
}

// Carries the kept sides over to an image made by Without. `place` is a group of this file and
// `other_place` one of the other file; that one reference is dropped and the others stay. Only the
// record of `place` has its covered lines counted again, so the removed lines must belong to that
// group. Returns false when there are no sections to carry.
bool FactFileIndex::SidesWithout(const std::vector<uint32_t>& removed, uint32_t place,
                                 uint32_t other_place, IndexBuilder& builder) const {
  // An image whose sides were made has their sections (an offset past the
  // header); one built a file at a time has none.
  if (record_->sides_at < kIndexPage) return false;
  std::vector<ImageSides> sides(record_->sides_count);
  if (!sides.empty()) {
    image_->Read(record_->sides_at, sides.data(), sides.size() * sizeof(ImageSides));
  }
  std::vector<uint32_t> refs(record_->side_ref_count);
  if (!refs.empty()) image_->Read(record_->side_refs_at, refs.data(), refs.size() * 4);
  size_t out = 0;  // refs kept so far
  for (ImageSides& s : sides) {
    if (uint64_t{s.first} + s.count > refs.size() || s.first < out ||
        s.group >= record_->group_count) {
      Damaged();
    }
    const uint32_t first = static_cast<uint32_t>(out);
    for (uint32_t i = s.first; i < s.first + s.count; ++i) {
      if (s.group == place && refs[i] == other_place) continue;
      refs[out++] = refs[i];
    }
    if (s.group == place) {
      // The removed lines among the lines the sides cover.
      ImageGroup group;
      image_->Read(record_->groups_at + uint64_t{place} * sizeof group, &group, sizeof group);
      if (s.covered > group.count || uint64_t{group.first} + group.count > base_lines_) Damaged();
      const std::vector<uint32_t> covered = Members(group.first, s.covered);
      size_t gone = 0;
      for (size_t a = 0, b = 0; a < covered.size() && b < removed.size();) {
        if (covered[a] < removed[b]) {
          ++a;
        } else if (removed[b] < covered[a]) {
          ++b;
        } else {
          ++gone;
          ++a;
          ++b;
        }
      }
      s.covered -= static_cast<uint32_t>(gone);
    }
    s.first = first;
    s.count = static_cast<uint32_t>(out) - first;
  }
  refs.resize(out);
  builder.CarrySides(static_cast<int>(record_ - image_->header().files), sides, refs);
  return true;
}

// ---- Building ----

struct IndexBuilder::Lines {
  // One distinct key and how many lines have it. Which lines they are is known from group_of until
  // End lays out the members.
  struct Group {
    uint64_t hash;
    uint32_t count;
    uint8_t length;
    char key[20];
  };
  std::vector<uint32_t> starts;
  std::vector<uint32_t> group_of;  // of each line, for is1 and is2
  std::vector<Group> groups;
  struct Slot {
    uint64_t hash = 0;
    uint32_t group = 0;  // number + 1, 0 for none
  };
  std::vector<Slot> table;  // open addressing
  std::string head;         // of the line being read
  size_t length = 0;        // of the line being read so far
  bool in_line = false;
  uint64_t offset = 0;  // bytes taken in

  // Returns the number of the key's group, making it when the key is new. The search goes from
  // slot to slot starting at the hash; slots are not emptied one by one, so reaching a free one
  // proves the key is absent.
  uint32_t GroupOf(std::string_view key) {
    const uint64_t hash = FactKeyHash(key);
    // Keeps free slots in the table, without which the loop below would not end. With 64 slots the
    // 32nd group still goes in, and the next call doubles the table to 128.
    if (table.size() < 2 * groups.size() + 2) Grow();
    const size_t mask = table.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
      Slot& slot = table[i];
      if (slot.group == 0) {
        Group g{hash, 0, static_cast<uint8_t>(key.size()), {}};
        std::memcpy(g.key, key.data(), key.size());
        groups.push_back(g);
        slot = {hash, static_cast<uint32_t>(groups.size())};
        return slot.group - 1;
      }
      if (slot.hash != hash) continue;
      const Group& g = groups[slot.group - 1];
      if (g.length == key.size() && std::memcmp(g.key, key.data(), key.size()) == 0) {
        return slot.group - 1;
      }
    }
  }
  // Places the groups again by their stored hashes; no keys are compared, as the groups are
  // already distinct. The size starts at 64 and doubles, staying a power of two as the mask
  // requires.
  void Grow() {
    table.assign(std::max<size_t>(64, table.size() * 2), Slot{});
    const size_t mask = table.size() - 1;
    for (uint32_t n = 0; n < groups.size(); ++n) {
      size_t i = groups[n].hash & mask;
      while (table[i].group != 0) i = (i + 1) & mask;
      table[i] = {groups[n].hash, n + 1};
    }
  }
};

// The first segment holds the room for the header page, so sections begin at kIndexPage. An offset
// below that can't be a section's, which SidesWithout relies on.
IndexBuilder::IndexBuilder()
    : segments_{std::string(kIndexPage, '\0')}, segment_at_{0}, size_(kIndexPage) {}

// Appends a copy of the data as a segment of its own and returns the image offset of its first
// byte. The padding lies in front, inside the same segment: at size_ 4099 with align 8, five zero
// bytes go first and the data starts at 4104.
uint64_t IndexBuilder::Section(const void* data, size_t size, size_t align) {
  const uint64_t padding = (align - size_ % align) % align;
  std::string section(padding + size, '\0');
  if (size > 0) std::memcpy(section.data() + padding, data, size);
  segment_at_.push_back(size_);
  size_ += section.size();
  segments_.push_back(std::move(section));
  return size_ - size;
}
IndexBuilder::~IndexBuilder() = default;

// Starts with fresh state for one file; End has to follow before the next Begin, which would drop
// the lines taken in.
void IndexBuilder::Begin(int file) {
  file_ = file;
  lines_ = std::make_unique<Lines>();
}

// `head` may be just the start of the line, while `length` is that of the whole line without its
// LF; the two together show whether a final CR is in view.
void IndexBuilder::Line(std::string_view head, size_t length) {
  Lines& l = *lines_;
  char key[20];
  const size_t n = FactKeyInto(WithoutCr(head, length), key);
  l.group_of.push_back(l.GroupOf(std::string_view(key, n)));
  ++l.groups[l.group_of.back()].count;
}

// Chunks may be cut anywhere, since an unfinished line's head and length are kept between calls.
// "ab" and then "c\nd" give a line of length 3 at 0 and another at 4, which stays open until more
// bytes or End.
void IndexBuilder::Add(std::string_view chunk) {
  Lines& l = *lines_;
  const char* data = chunk.data();
  size_t pos = 0;
  while (pos < chunk.size()) {
    if (!l.in_line) {
      // A line begins when its first byte arrives, so an LF at the very end of the file starts no
      // further line.
      l.starts.push_back(static_cast<uint32_t>(l.offset + pos));
      l.in_line = true;
      l.head.clear();
      l.length = 0;
    }
    const auto* end = static_cast<const char*>(std::memchr(data + pos, '\n', chunk.size() - pos));
    const size_t stop = end != nullptr ? static_cast<size_t>(end - data) : chunk.size();
    const size_t take = stop - pos;
    // The length goes on counting past the bytes kept, so a long line takes no more memory than a
    // short one.
    if (l.head.size() < kKeyHead)
      l.head.append(data + pos, std::min(take, kKeyHead - l.head.size()));
    l.length += take;
    pos = stop;
    if (end != nullptr) {
      Line(l.head, l.length);
      l.in_line = false;
      ++pos;
    }
  }
  l.offset += chunk.size();
}

// Enters the file's stamp and line shape in its header record. Sections fills in other fields of
// the same record, so the two can be called in either order, but both before Finish seals the
// header.
void IndexBuilder::Describe(int file, const FileStamp& stamp, const LineShape& shape, bool trusted,
                            uint64_t end_checksum) {
  ImageFile& r = header_.files[file];
  r.dev = stamp.dev;
  r.ino = stamp.ino;
  r.size = stamp.size;
  r.mode = stamp.mode;
  r.trusted = trusted ? 1 : 0;
  r.mtime_sec = stamp.mtime.tv_sec;
  r.mtime_nsec = stamp.mtime.tv_nsec;
  r.ctime_sec = stamp.ctime.tv_sec;
  r.ctime_nsec = stamp.ctime.tv_nsec;
  r.end_checksum = end_checksum;
  r.whole = shape.whole;
  r.after_last = shape.after_last;
  r.after_before = shape.after_before;
  r.all_crlf = shape.all_crlf ? 1 : 0;
  r.last_byte = static_cast<unsigned char>(shape.last_byte);
}

// Lays down the sections of one file and enters their offsets and counts in its record. `groups`
// must be sorted by hash, as lookups halve their way through them, and their runs must index into
// `members`.
void IndexBuilder::Sections(int file, const std::vector<uint32_t>& starts,
                            const std::vector<ImageGroup>& groups,
                            const std::vector<uint32_t>& members, int64_t base_size) {
  ImageFile& r = header_.files[file];
  r.base_size = base_size;
  r.base_lines = starts.size();
  r.starts_at = Section(starts.data(), starts.size() * 4, 4);
  r.groups_at = Section(groups.data(), groups.size() * sizeof(ImageGroup), 8);
  r.group_count = groups.size();
  r.members_at = Section(members.data(), members.size() * 4, 4);
  made_[file] = true;
}

// Closes a last line that had no LF, sorts the groups and deals the line numbers out to them, then
// drops the working state.
void IndexBuilder::End() {
  Lines& l = *lines_;
  if (l.in_line) Line(l.head, l.length);
  // An empty file is one empty line.
  if (l.starts.empty()) {
    l.starts.push_back(0);
    Line("", 0);
  }
  // Groups by hash (then key), each pointing at its run of members.
  std::vector<uint32_t> order(l.groups.size());
  std::iota(order.begin(), order.end(), 0);
  // Lookups need the order by hash; comparing the keys settles the order of groups whose hashes
  // are equal.
  std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    const auto& x = l.groups[a];
    const auto& y = l.groups[b];
    if (x.hash != y.hash) return x.hash < y.hash;
    return std::string_view(x.key, x.length) < std::string_view(y.key, y.length);
  });
  std::vector<uint32_t> first(l.groups.size());
  std::vector<ImageGroup> groups;
  groups.reserve(l.groups.size());
  uint32_t next = 0;
  for (const uint32_t n : order) {
    const auto& g = l.groups[n];
    // Cleared first, because the copy below fills just the key's own length and the remaining
    // bytes go into the image as well.
    ImageGroup out{};
    out.hash = g.hash;
    out.first = next;
    out.count = g.count;
    out.length = g.length;
    std::memcpy(out.key, g.key, g.length);
    groups.push_back(out);
    first[n] = next;
    next += g.count;
  }
  // Released before the members are made, so that both are not held at once.
  l.groups = {};
  l.table = {};
  std::vector<uint32_t> members(l.group_of.size());
  for (size_t k = 0; k < l.group_of.size(); ++k) {
    // first[n] is the next free place in a group's run. For lines A, B, A with A sorted first, the
    // runs start at 0 and 2 and the members become 1, 3, 2. Going through the lines in file order
    // makes each run rise.
    members[first[l.group_of[k]]++] = static_cast<uint32_t>(k + 1);
  }
  l.group_of = {};
  first = {};
  Sections(file_, l.starts, groups, members, static_cast<int64_t>(l.offset));
  lines_.reset();
}

// Finds the segment that holds an image offset. The pointer is good until the next call of
// Section, which may move the segments.
const char* IndexBuilder::SectionBytes(uint64_t offset) const {
  // An empty section starts at the same offset as the one after it; upper_bound passes both, and
  // stepping back by one lands on the later, which has the bytes.
  const size_t n = static_cast<size_t>(
      std::upper_bound(segment_at_.begin(), segment_at_.end(), offset) - segment_at_.begin() - 1);
  return segments_[n].data() + (offset - segment_at_[n]);
}

// Records, for each large group of file `f`, the distinct groups of the other file that stand at
// the same line numbers. Both files' sections must have been laid down already.
void IndexBuilder::KeepOtherSides(int f, int other) {
  ImageFile& r = header_.files[f];
  const ImageFile& o = header_.files[other];
  // The sections are read where they lie, item by item (they need not be
  // aligned in memory); nothing is added to the image until the end.
  const char* groups = SectionBytes(r.groups_at);
  const char* members = SectionBytes(r.members_at);
  const char* other_groups = SectionBytes(o.groups_at);
  const char* other_members = SectionBytes(o.members_at);
  const auto group_at = [](const char* section, uint64_t i) {
    ImageGroup g;
    std::memcpy(&g, section + i * sizeof g, sizeof g);
    return g;
  };
  const auto member_at = [](const char* section, uint64_t i) {
    uint32_t line;
    std::memcpy(&line, section + i * 4, 4);
    return line;
  };
  // The group of each line of the other file, and whether its key starts
  // with the mark.
  std::vector<uint32_t> group_of(o.base_lines);
  std::vector<bool> marked_group(o.group_count);
  for (uint32_t g = 0; g < o.group_count; ++g) {
    const ImageGroup group = group_at(other_groups, g);
    marked_group[g] = group.length > 0 && group.key[0] == kMarkChar;
    for (uint32_t i = group.first; i < group.first + group.count; ++i) {
      // Turns the members lists round, so that the group of a line can be read by its number.
      group_of[member_at(other_members, i) - 1] = g;
    }
  }
  std::vector<uint32_t> seen_in(o.group_count, UINT32_MAX);  // the group that took it last
  std::vector<ImageSides> sides;
  std::vector<uint32_t> refs;
  for (uint32_t g = 0; g < r.group_count; ++g) {
    const ImageGroup group = group_at(groups, g);
    // KeptOtherSides tests the same limit before it looks for a record.
    if (group.count < kKeptSidesFrom) continue;
    ImageSides kept{g, static_cast<uint32_t>(refs.size()), 0, 0};
    bool marked = false;
    // Members rise: those within the other file's base come first.
    for (uint32_t i = group.first; i < group.first + group.count && !marked; ++i) {
      const uint32_t line = member_at(members, i);
      if (line > o.base_lines) break;
      // Counts the lines looked at, not the sides found: lines beside X, Y, X make 3 covered lines
      // and 2 references.
      ++kept.covered;
      const uint32_t side = group_of[line - 1];
      // Comparing with the current group's number spares clearing the list between groups.
      if (seen_in[side] == g) continue;
      seen_in[side] = g;
      marked = marked_group[side];
      refs.push_back(side);
    }
    // One marked side gives up the whole group: its references are taken back and no record is
    // made, so KeptOtherSides has no answer for it.
    if (marked) {
      refs.resize(kept.first);
      continue;
    }
    kept.count = static_cast<uint32_t>(refs.size()) - kept.first;
    // Groups are visited in rising order, so the records come out in the order that KeptOtherSides
    // searches by.
    sides.push_back(kept);
  }
  group_of = {};
  seen_in = {};
  r.sides_count = sides.size();
  r.sides_at = Section(sides.data(), sides.size() * sizeof(ImageSides), 4);
  r.side_ref_count = refs.size();
  r.side_refs_at = Section(refs.data(), refs.size() * 4, 4);
}

// Enters sides worked out by SidesWithout and marks the file, so that Finish does not make them a
// second time. They hold as long as the groups of both files keep their places.
void IndexBuilder::CarrySides(int file, const std::vector<ImageSides>& sides,
                              const std::vector<uint32_t>& refs) {
  ImageFile& r = header_.files[file];
  r.sides_count = sides.size();
  r.sides_at = Section(sides.data(), sides.size() * sizeof(ImageSides), 4);
  r.side_ref_count = refs.size();
  r.side_refs_at = Section(refs.data(), refs.size() * 4, 4);
  carried_[file] = true;
}

// The last call on a builder: it moves the segments out in image order, the header page first. The
// header is sealed after the sides are made, since making them still enters offsets and counts in
// it.
std::vector<std::string> IndexBuilder::Finish() {
  // The other sides, when is1 and is2 were both taken in here: then every
  // line's other side is the line built beside it. Those a removal carried
  // over stand.
  if (made_[0] && made_[1]) {
    if (!carried_[0]) KeepOtherSides(0, 1);
    if (!carried_[1]) KeepOtherSides(1, 0);
  }
  Seal();
  return std::move(segments_);
}

}  // namespace tavik
