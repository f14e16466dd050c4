/*
 * Builds, loads and searches an index image for three line files: where each line starts and, for
 * files 0 and 1, which lines share an upper-cased 20-byte key. IndexBuilder turns a file's bytes
 * into sections through Begin, Add and End, or takes ready arrays through Sections; Describe adds
 * the file's stamp, and Finish lays down page checksums and the header. IndexImage reads those
 * sections from the builder's segments or from a disk file whose pages it checks as they come in.
 * FactFileIndex answers from the image's base lines first and then from the tail lines kept in
 * memory. Load answers a bad header or layout with null, while damage found later is thrown as
 * DamagedIndex.
 */
#include "memory/fact_index.h"

#include <algorithm>
#include <cstring>
#include <numeric>

#include "text/convert.h"

namespace tavik {

namespace {

// The text takes 14 bytes and the rest are zeros; Load compares all 16. Images store FactKeyHash
// values and checksums, so a change to those functions or to the layout needs a new text here, or
// old images would pass this test and then fail on look-ups.
constexpr char kMagic[16] = "tavik facts 1\n";
// Numbers go into the image in the machine's own byte order. A machine of the opposite order reads
// this one as 0x04030201, and Load then refuses the image.
constexpr uint32_t kByteOrder = 0x01020304;
// Pages of an image on the disk kept in memory at most; a look-up needs a
// few.
constexpr size_t kMaxPages = 4096;
// The start of a line kept for its key: the key is its first 20 bytes, and
// whether a character straddles the 20th byte shows in the 3 after it.
constexpr size_t kKeyHead = 40;

// Each step can be undone, so two different inputs never give the same result. Zero stays zero,
// which is why callers mix in a seed or a length first.
uint64_t Mix(uint64_t x) {
  x ^= x >> 30;
  x *= 0xBF58476D1CE4E5B9ULL;
  x ^= x >> 27;
  x *= 0x94D049BB133111EBULL;
  return x ^ (x >> 31);
}

// Takes 8 bytes at a time and pads the last 0 to 7 with zeros. The size is part of the seed so
// that data ending in real zero bytes does not match shorter data that was merely padded.
uint64_t Checksum(const char* data, size_t size) {
  uint64_t h = 0x243F6A8885A308D3ULL ^ size;
  size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    uint64_t word;
    std::memcpy(&word, data + i, 8);
    h = (h ^ word) * 0x9E3779B97F4A7C15ULL;
    h ^= h >> 29;
  }
  uint64_t rest = 0;
  std::memcpy(&rest, data + i, size - i);
  return Mix(h ^ rest);
}

// Covers the bytes in front of the checksum field itself, so it must be taken after those fields
// have their final values.
uint64_t HeaderChecksum(const ImageHeader& header) {
  return Checksum(reinterpret_cast<const char*>(&header), offsetof(ImageHeader, checksum));
}

// A line's text as a reader gives it (no CR before the line end) from its
// first bytes `head` and its length without the LF.
std::string_view WithoutCr(std::string_view head, size_t length) {
  // A head shorter than the line was cut from its middle, so a CR at its end is text. For "AB\r"
  // with length 3 the CR goes; for a 40-byte head of a 90-byte line it stays.
  if (head.size() == length && !head.empty() && head.back() == '\r') head.remove_suffix(1);
  return head;
}

// The way out for damage met after Load has succeeded, where the look-ups have no return value
// left to report it with.
[[noreturn]] void Damaged() {
  throw DamagedIndex{};
}

}  // namespace

// Returns how many bytes of `key` were written; the rest stay unset and no zero byte is added, so
// callers must carry the length along.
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

// The key is padded with zeros to three words, and its length is in the seed so that a key with
// trailing zero bytes differs from the shorter one. The + 1 gives the empty key a seed other than
// zero. The builder sorts groups by this value and FindGroupIn searches by it, so both must use
// the same function.
uint64_t FactKeyHash(std::string_view key) {
  uint64_t words[3] = {0, 0, 0};
  std::memcpy(words, key.data(), std::min<size_t>(key.size(), sizeof words));
  uint64_t h = 0x9E3779B97F4A7C15ULL * (key.size() + 1);
  for (const uint64_t w : words) h = Mix(h ^ w);
  return h;
}

uint64_t EndChecksum(std::string_view last_bytes) {
  return Checksum(last_bytes.data(), last_bytes.size());
}

// The result does not depend on how the bytes are cut into chunks, because an unfinished word
// waits in word_ for the next call. After "abc", the chunk "defghijk" first gives 5 bytes to
// complete the word, which is hashed, and leaves "ijk" waiting with in_word_ at 3.
void ContentChecksum::Add(std::string_view chunk) {
  size_ += chunk.size();
  const char* p = chunk.data();
  size_t n = chunk.size();
  while (n > 0 && in_word_ != 0) {
    word_ |= uint64_t{static_cast<unsigned char>(*p++)} << (8 * in_word_);
    --n;
    if (++in_word_ == 8) {
      hash_ = (hash_ ^ word_) * 0x9E3779B97F4A7C15ULL;
      hash_ ^= hash_ >> 29;
      word_ = 0;
      in_word_ = 0;
    }
  }
  for (; n >= 8; p += 8, n -= 8) {
    uint64_t w;
    // On a little-endian machine this copy gives the same word as the shifts above, which put the
    // first byte lowest; independence from the chunk cuts rests on that.
    std::memcpy(&w, p, 8);
    hash_ = (hash_ ^ w) * 0x9E3779B97F4A7C15ULL;
    hash_ ^= hash_ >> 29;
  }
  // At most 7 bytes are left, and if there are any, in_word_ is 0 here, since the first loop stops
  // early only on a completed word.
  for (; n > 0; --n) word_ |= uint64_t{static_cast<unsigned char>(*p++)} << (8 * in_word_++);
}

// Leaves the state as it is, so more chunks may follow. The size is mixed in because zero bytes at
// the end leave word_ unchanged: "a" and "a" plus a zero byte differ only by size_.
uint64_t ContentChecksum::value() const {
  return Mix(hash_ ^ word_ ^ (size_ << 3)) | 1;  // never 0, which stands for unknown
}

// Makes a new header page for an image whose sections stay where they are. The records passed in
// also carry the section offsets and counts, so they must still fit that image. The checksum comes
// after the records are copied, or Load would refuse the page.
std::string HeaderWith(const ImageHeader& header, const ImageFile (&files)[3]) {
  ImageHeader copy = header;
  std::copy(std::begin(files), std::end(files), std::begin(copy.files));
  copy.checksum = HeaderChecksum(copy);
  std::string page(kIndexPage, '\0');
  std::memcpy(page.data(), &copy, sizeof copy);
  return page;
}

// ---- The image ----

IndexImage::IndexImage(std::vector<std::string> segments) : segments_(std::move(segments)) {
  // The first segment is the header page, as Finish leaves it. These bytes were made in this
  // process, so neither the header nor the pages are checked.
  std::memcpy(&header_, segments_.front().data(), sizeof header_);
  // Each segment's offset in the image, rising, so that Read can find the segment for an offset by
  // binary search.
  uint64_t at = 0;
  for (const std::string& segment : segments_) {
    segment_at_.push_back(at);
    at += segment.size();
  }
}

// Checks the header, the layout, the page sums and the section bounds, and gives null if one of
// them fails. The pages themselves are not read here; ReadPage and Read check them when they are
// needed, so loading costs little even for a big image.
std::unique_ptr<IndexImage> IndexImage::Load(SideFile file) {
  std::unique_ptr<IndexImage> image(new IndexImage());
  ImageHeader& h = image->header_;
  if (file.size() < static_cast<off_t>(kIndexPage) || !file.ReadAt(0, &h, sizeof h)) return nullptr;
  if (std::memcmp(h.magic, kMagic, sizeof kMagic) != 0 || h.byte_order != kByteOrder ||
      h.header_bytes != sizeof h || h.checksum != HeaderChecksum(h)) {
    return nullptr;
  }
  // The layout is one header page, then `pages` whole pages of sections, then 8 bytes of checksum
  // for each. With 3 section pages, sums_at is 4 pages and the image ends 24 bytes after it.
  if (h.image_bytes != static_cast<uint64_t>(file.size()) || h.sums_at % kIndexPage != 0 ||
      h.sums_at < kIndexPage || h.pages != h.sums_at / kIndexPage - 1 ||
      h.sums_at + h.pages * 8 != h.image_bytes) {
    return nullptr;
  }
  image->sums_.resize(h.pages);
  if (h.pages > 0 &&
      !file.ReadAt(static_cast<off_t>(h.sums_at), image->sums_.data(), h.pages * 8)) {
    return nullptr;
  }
  // The sums are checked before use, as each later page check relies on them.
  if (Checksum(reinterpret_cast<const char*>(image->sums_.data()), h.pages * 8) !=
      h.sums_checksum) {
    return nullptr;
  }
  // Every section lies within the pages.
  for (int f = 0; f < 3; ++f) {
    const ImageFile& r = h.files[f];
    const uint64_t lines = r.base_lines;
    // Even an empty file counts as one line, so 0 lines cannot come from the builder. The upper
    // limit keeps line numbers well inside 32 bits. base_size may be below size, because lines
    // appended later are in the file but not in the image.
    if (lines == 0 || lines > (uint64_t{1} << 30) || r.base_size < 0 || r.base_size > r.size ||
        r.starts_at < kIndexPage || r.starts_at + lines * 4 > h.sums_at) {
      return nullptr;
    }
    if (f < 2 && (r.group_count > lines || r.groups_at % 8 != 0 || r.groups_at < kIndexPage ||
                  r.groups_at + r.group_count * sizeof(ImageGroup) > h.sums_at ||
                  r.members_at < kIndexPage || r.members_at + lines * 4 > h.sums_at)) {
      return nullptr;
    }
  }
  image->file_.emplace(std::move(file));
  return image;
}

// The pointer is good only until the next call, which may empty pages_ when it is full; Read
// copies the bytes out at once. pages_ changes here without a lock, so callers on several threads
// must bring their own.
const char* IndexImage::Page(uint64_t number) const {
  const auto it = pages_.find(number);
  if (it != pages_.end()) return it->second->data();
  if (pages_.size() >= kMaxPages) pages_.clear();
  auto page = std::make_unique<std::array<char, kIndexPage>>();
  // Read before the page is stored, so a page that fails its check throws and is not kept. The
  // pointer survives the move below because the array lives on the heap.
  const char* data = ReadPage(number, page->data());
  pages_.emplace(number, std::move(page));
  return data;
}

// Copies a range of the sections. The header page and the sums are out of bounds, and a range
// touching them, perhaps from a bad number in the image, is reported as damage instead of being
// read.
void IndexImage::Read(uint64_t offset, void* out, size_t size) const {
  if (offset < kIndexPage || offset + size > header_.sums_at) Damaged();
  auto* to = static_cast<char*>(out);
  if (!file_) {
    // upper_bound finds the first segment that starts after the offset, and the one before it
    // holds the offset. With segments at 0, 4096 and 5000, offset 4500 gives 2 - 1 = 1, and
    // reading starts 404 bytes into it.
    size_t n = static_cast<size_t>(
        std::upper_bound(segment_at_.begin(), segment_at_.end(), offset) - segment_at_.begin() - 1);
    while (size > 0) {
      const std::string& segment = segments_[n];
      const size_t within = static_cast<size_t>(offset - segment_at_[n]);
      const size_t take = std::min(size, segment.size() - within);
      std::memcpy(to, segment.data() + within, take);
      to += take;
      offset += take;
      size -= take;
      ++n;
    }
    return;
  }
  // A long run (a whole section) is read straight through, many pages at
  // a time, each checked, without filling the pages kept for look-ups.
  if (size > 4 * kIndexPage) {
    constexpr uint64_t kPagesAtOnce = 256;
    std::vector<char> pages;
    while (size > 0) {
      const uint64_t first = offset / kIndexPage;
      // At most 256 pages a round: starting at page 10, the last one is 265 or the page where the
      // range ends.
      const uint64_t last = std::min((offset + size - 1) / kIndexPage, first + kPagesAtOnce - 1);
      if (first == 0 || last > header_.pages) Damaged();
      pages.resize((last - first + 1) * kIndexPage);
      if (!file_->ReadAt(static_cast<off_t>(first * kIndexPage), pages.data(), pages.size())) {
        Damaged();
      }
      for (uint64_t n = first; n <= last; ++n) {
        // The header page has no entry in sums_, so page n has its sum at n - 1.
        if (Checksum(pages.data() + (n - first) * kIndexPage, kIndexPage) != sums_[n - 1]) {
          Damaged();
        }
      }
      // Can be other than 0 in the first round only; each later round begins on a page boundary.
      const size_t within = static_cast<size_t>(offset - first * kIndexPage);
      const size_t take = std::min<size_t>(size, pages.size() - within);
      std::memcpy(to, pages.data() + within, take);
      to += take;
      offset += take;
      size -= take;
    }
    return;
  }
  while (size > 0) {
    const uint64_t number = offset / kIndexPage;
    const size_t within = offset % kIndexPage;
    // Sections are packed without regard to pages, so one record may straddle two of them and is
    // put together here from both.
    const size_t take = std::min(size, kIndexPage - within);
    std::memcpy(to, Page(number) + within, take);
    to += take;
    offset += take;
    size -= take;
  }
}

// Checks a page as it comes from the disk. Pages already in pages_ have passed this and are not
// checked again.
const char* IndexImage::ReadPage(uint64_t number, char* into) const {
  if (number == 0 || number > header_.pages) Damaged();
  if (!file_->ReadAt(static_cast<off_t>(number * kIndexPage), into, kIndexPage) ||
      Checksum(into, kIndexPage) != sums_[number - 1]) {
    Damaged();
  }
  return into;
}

uint32_t IndexImage::U32At(uint64_t offset) const {
  uint32_t value;
  Read(offset, &value, sizeof value);
  return value;
}

// ---- One file's index ----

FactFileIndex::FactFileIndex(std::shared_ptr<const IndexImage> image, int file)
    : image_(std::move(image)),
      record_(&image_->header().files[file]),
      keyed_(file < 2),
      base_lines_(static_cast<uint32_t>(record_->base_lines)) {}

// Moves this index to another image, keeping its place among the three files. base_lines_ and the
// tail are left alone, so the new image must hold the same base lines.
void FactFileIndex::set_image(std::shared_ptr<const IndexImage> image) {
  // Worked out first, since record_ points into the header of the old image, which may be gone
  // after the next line.
  const int file = static_cast<int>(record_ - image_->header().files);
  image_ = std::move(image);
  record_ = &image_->header().files[file];
  // The remembered group is a position in the old image's member list and means nothing in the new
  // one.
  has_last_ = false;
}

uint32_t FactFileIndex::Start(uint32_t k) const {
  if (k >= 1 && k <= base_lines_) {
    const uint32_t start = image_->U32At(record_->starts_at + (uint64_t{k} - 1) * 4);
    if (start > static_cast<uint64_t>(record_->base_size)) Damaged();
    return start;
  }
  if (k > base_lines_ && k <= lines()) return tail_starts_[k - base_lines_ - 1];
  return 0;
}

// Gives what Start would give for each line from first to last, but fetches the base part in one
// read. A range that is reversed or leaves the file gives an empty vector.
std::vector<uint32_t> FactFileIndex::Starts(uint32_t first, uint32_t last) const {
  std::vector<uint32_t> starts;
  if (first < 1 || last < first || last > lines()) return starts;
  starts.resize(last - first + 1);
  const uint32_t base_last = std::min(last, base_lines_);
  if (first <= base_last) {
    // With 100 base lines, asking for 98 to 103 reads three numbers here, and the loop below fills
    // places 3 to 5 from the tail.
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

// Remembers the last answer, including that a key has no group, because Count and then several
// calls of Nth tend to ask for the same key. Tail lines are not part of it, so AddTailLine need
// not reset it.
FactFileIndex::Group FactFileIndex::FindGroup(std::string_view key) const {
  if (!keyed_) return {};
  if (has_last_ && last_key_ == key) return last_group_;
  const Group group = FindGroupIn(key);
  last_key_ = key;
  last_group_ = group;
  has_last_ = true;
  return group;
}

// Finds the first group with the key's hash by binary search, which relies on the groups being
// sorted by hash, then steps through the groups sharing that hash, since different keys may
// collide. Without a match the group returned is empty.
FactFileIndex::Group FactFileIndex::FindGroupIn(std::string_view key) const {
  const uint64_t hash = FactKeyHash(key);
  const auto group_at = [&](uint64_t i) {
    ImageGroup g;
    image_->Read(record_->groups_at + i * sizeof g, &g, sizeof g);
    return g;
  };
  uint64_t low = 0, high = record_->group_count;
  while (low < high) {
    const uint64_t middle = low + (high - low) / 2;
    if (group_at(middle).hash < hash) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  for (uint64_t i = low; i < record_->group_count; ++i) {
    const ImageGroup g = group_at(i);
    if (g.hash != hash) break;
    // The length comes from the image and is tested before it is used to view the key bytes.
    if (g.length <= sizeof g.key && std::string_view(g.key, g.length) == key) {
      if (uint64_t{g.first} + g.count > base_lines_) Damaged();
      return {g.first, g.count};
    }
  }
  return {};
}

int32_t FactFileIndex::Count(std::string_view text) const {
  if (!keyed_) return 0;
  const Word20 key = FactKeyOf(text);
  const auto tail = tail_keys_.find(key.str());
  return static_cast<int32_t>(FindGroup(key.view()).count +
                              (tail != tail_keys_.end() ? tail->second.size() : 0));
}

// Base lines come before tail lines, so the n-th match is also the n-th in file order. An n below
// 1 or past the last match gives 0, which is no line's number.
uint32_t FactFileIndex::Nth(std::string_view text, int32_t n) const {
  if (!keyed_ || n < 1) return 0;
  const Word20 key = FactKeyOf(text);
  const Group group = FindGroup(key.view());
  if (static_cast<uint32_t>(n) <= group.count) {
    // The group's run begins at g.first in the member list: with first 10, the third match is
    // entry 12.
    const uint32_t line =
        image_->U32At(record_->members_at + (uint64_t{group.first} + (n - 1)) * 4);
    if (line < 1 || line > base_lines_) Damaged();
    return line;
  }
  const auto tail = tail_keys_.find(key.str());
  // With 3 matches in the base, n = 5 gives 5 - 3 - 1 = 1, the second match in the tail.
  const size_t in_tail = static_cast<size_t>(n) - group.count - 1;
  return tail != tail_keys_.end() && in_tail < tail->second.size() ? tail->second[in_tail] : 0;
}

// Gives the lines in the order Nth counts them, base before tail.
std::vector<uint32_t> FactFileIndex::Matches(std::string_view text) const {
  std::vector<uint32_t> lines;
  if (!keyed_) return lines;
  const Word20 key = FactKeyOf(text);
  const Group group = FindGroup(key.view());
  for (uint32_t i = 0; i < group.count; ++i) {
    const uint32_t line = image_->U32At(record_->members_at + (uint64_t{group.first} + i) * 4);
    if (line < 1 || line > base_lines_) Damaged();
    lines.push_back(line);
  }
  const auto tail = tail_keys_.find(key.str());
  if (tail != tail_keys_.end()) lines.insert(lines.end(), tail->second.begin(), tail->second.end());
  return lines;
}

// key_bytes must come without the line end or a CR before it, as FactKeyOf strips neither.
void FactFileIndex::AddTailLine(uint32_t start, std::string_view key_bytes) {
  // Pushed before the key is filed, so that lines() below already counts this line and is its
  // number.
  tail_starts_.push_back(start);
  if (keyed_) tail_keys_[FactKeyOf(key_bytes).str()].push_back(lines());
}

// Writes this file's sections into `builder` as they are once the `removed` lines are gone,
// without reading the file or hashing a key again. The kept tail lines are returned with their new
// starts and do not go into the image. `removed` must be rising and free of duplicates, because it
// is walked once beside the lines. If no base line is left, the result is nullopt and the builder
// is untouched.
std::optional<FactFileIndex::Tail> FactFileIndex::Without(const std::vector<uint32_t>& removed,
                                                          uint32_t facts, uint64_t file_size,
                                                          IndexBuilder& builder) const {
  std::vector<uint32_t> old_starts(base_lines_);
  image_->Read(record_->starts_at, old_starts.data(), old_starts.size() * 4);
  const auto start_of = [&](uint32_t k) -> uint64_t {
    if (k <= base_lines_) return old_starts[k - 1];
    if (k <= lines()) return tail_starts_[k - base_lines_ - 1];
    // The line after the last one starts at the end of the file, so start_of(k + 1) is the end of
    // line k for the last line too.
    return file_size;
  };
  // Turns the map from keys to line numbers round, so that the walk below can take each tail
  // line's key in file order.
  std::vector<std::string> tail_key(tail_starts_.size());
  for (const auto& [key, numbers] : tail_keys_) {
    for (const uint32_t k : numbers) tail_key[k - base_lines_ - 1] = key;
  }
  // Where each kept line starts in the new file: the bytes of the lines
  // removed before it are gone. Lines past `facts` are left out.
  const uint32_t last = std::min(lines(), facts);
  std::vector<uint32_t> starts;
  starts.reserve(std::min(last, base_lines_));
  Tail tail;
  uint64_t removed_bytes = 0;
  uint64_t base_size = 0;
  size_t next = 0;  // of removed
  for (uint32_t k = 1; k <= last; ++k) {
    const uint64_t start = start_of(k);
    const uint64_t end = start_of(k + 1);
    if (start < removed_bytes || end < start) Damaged();
    if (next < removed.size() && removed[next] == k) {
      ++next;
      removed_bytes += end - start;
      continue;
    }
    if (k <= base_lines_) {
      starts.push_back(static_cast<uint32_t>(start - removed_bytes));
      base_size = end - removed_bytes;
    } else {
      tail.starts.push_back(static_cast<uint32_t>(start - removed_bytes));
      if (keyed_) tail.keys.push_back(tail_key[k - base_lines_ - 1]);
    }
  }
  if (starts.empty()) return std::nullopt;
  old_starts = {};
  std::vector<ImageGroup> groups;
  std::vector<uint32_t> members;
  if (keyed_) {
    groups.resize(record_->group_count);
    image_->Read(record_->groups_at, groups.data(), groups.size() * sizeof(ImageGroup));
    std::vector<uint32_t> old_members(base_lines_);
    image_->Read(record_->members_at, old_members.data(), old_members.size() * 4);
    members.reserve(starts.size());
    // The groups keep their hashes and so their sorted order; only their runs are written anew,
    // one after another. Members move up by the number of removed lines before them.
    for (ImageGroup& g : groups) {
      if (uint64_t{g.first} + g.count > base_lines_) Damaged();
      const uint32_t first = static_cast<uint32_t>(members.size());
      // A group's members rise, so the lines removed before each are
      // counted on as they go.
      size_t before = 0;
      for (uint32_t i = g.first; i < g.first + g.count; ++i) {
        const uint32_t k = old_members[i];
        if (k < 1 || k > base_lines_) Damaged();
        while (before < removed.size() && removed[before] < k) ++before;
        // `before` now counts the removed lines below k, so the next removed one is either k
        // itself or a later line.
        if (k > last || (before < removed.size() && removed[before] == k)) continue;
        members.push_back(k - static_cast<uint32_t>(before));
      }
      g.first = first;
      g.count = static_cast<uint32_t>(members.size()) - first;
    }
  }
  const int file = static_cast<int>(record_ - image_->header().files);
  builder.Sections(file, starts, groups, members, static_cast<int64_t>(base_size));
  return tail;
}

// ---- Building ----

struct IndexBuilder::Lines {
  // The lines sharing one key: `count` of them, with the key in the first `length` bytes. A
  // group's number is its place in `groups`, in the order keys were first met.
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
  // The size is a power of two, so a mask can replace a division. GroupOf keeps it at least twice
  // the number of groups plus 2, so there is a free slot and each search ends.
  std::vector<Slot> table;  // open addressing
  std::string head;             // of the line being read
  size_t length = 0;            // of the line being read so far
  bool in_line = false;
  uint64_t offset = 0;  // bytes taken in

  // Gives the number of the key's group, making one with count 0 for a new key; Line does the
  // counting. The key must be at most 20 bytes long.
  uint32_t GroupOf(std::string_view key) {
    const uint64_t hash = FactKeyHash(key);
    // With 64 slots, 31 groups still fit (2 * 31 + 2 = 64); with 32 groups the table grows to 128.
    // Growing comes before the mask is taken, as it changes the size.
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
  // Places the groups again by their stored hashes. They are known to be distinct, so a free slot
  // is all that is looked for.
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

// The first segment holds a page open for the header, which Finish fills in. size_ starts after
// it, so the offsets Section returns count from the start of the image.
IndexBuilder::IndexBuilder() : segments_{std::string(kIndexPage, '\0')}, size_(kIndexPage) {}

// Appends a section and returns where its data starts. The padding goes in front: at size 4098
// with align 8, 6 zero bytes follow and the data starts at 4104.
uint64_t IndexBuilder::Section(const void* data, size_t size, size_t align) {
  const uint64_t padding = (align - size_ % align) % align;
  std::string section(padding + size, '\0');
  std::memcpy(section.data() + padding, data, size);
  size_ += section.size();
  segments_.push_back(std::move(section));
  return size_ - size;
}
// Defined here because destroying lines_ needs the complete Lines type, which the header does not
// have.
IndexBuilder::~IndexBuilder() = default;

void IndexBuilder::Begin(int file) {
  file_ = file;
  lines_ = std::make_unique<Lines>();
}

// Called once for each finished line of the current file, in file order, which keeps group_of in
// step with `starts`. The third file has no keys and is left out.
void IndexBuilder::Line(std::string_view head, size_t length) {
  if (file_ >= 2) return;
  Lines& l = *lines_;
  char key[20];
  const size_t n = FactKeyInto(WithoutCr(head, length), key);
  l.group_of.push_back(l.GroupOf(std::string_view(key, n)));
  ++l.groups[l.group_of.back()].count;
}

// Chunks may be cut anywhere, even inside a line: head, length and in_line carry the open line
// over. "ab\ncd" followed by "e\n" gives starts 0 and 3, and the second line's head grows from
// "cd" to "cde".
void IndexBuilder::Add(std::string_view chunk) {
  Lines& l = *lines_;
  const char* data = chunk.data();
  size_t pos = 0;
  while (pos < chunk.size()) {
    // A line is opened by its first byte, not by the line end before it, so a line end at the very
    // end of the file opens no further line.
    if (!l.in_line) {
      l.starts.push_back(static_cast<uint32_t>(l.offset + pos));
      l.in_line = true;
      l.head.clear();
      l.length = 0;
    }
    const auto* end =
        static_cast<const char*>(std::memchr(data + pos, '\n', chunk.size() - pos));
    const size_t stop = end != nullptr ? static_cast<size_t>(end - data) : chunk.size();
    const size_t take = stop - pos;
    // Only the first bytes are copied, however long the line; `length` still counts all of it,
    // which is how WithoutCr knows whether the head is the whole line.
    if (l.head.size() < kKeyHead) l.head.append(data + pos, std::min(take, kKeyHead - l.head.size()));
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

// Fills in the file's stamp and line shape and leaves the section fields alone, so it may come
// before or after End or Sections, but must come before Finish, which copies the header out.
void IndexBuilder::Describe(int file, const FileStamp& stamp, const LineShape& shape,
                            bool trusted, uint64_t end_checksum) {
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

// Takes the place of Begin, Add and End when the arrays are already at hand, as in
// FactFileIndex::Without. The groups must be sorted by hash and each must point at its own run of
// `members`, with line numbers rising, or the look-ups go wrong. For the third file, groups and
// members are ignored.
void IndexBuilder::Sections(int file, const std::vector<uint32_t>& starts,
                            const std::vector<ImageGroup>& groups,
                            const std::vector<uint32_t>& members, int64_t base_size) {
  ImageFile& r = header_.files[file];
  r.base_size = base_size;
  r.base_lines = starts.size();
  r.starts_at = Section(starts.data(), starts.size() * 4, 4);
  if (file < 2) {
    r.groups_at = Section(groups.data(), groups.size() * sizeof(ImageGroup), 8);
    r.group_count = groups.size();
    r.members_at = Section(members.data(), members.size() * 4, 4);
  }
}

// Closes the current file and writes its sections. It drops lines_, so another file needs a new
// Begin.
void IndexBuilder::End() {
  Lines& l = *lines_;
  // A last line without a line end has not been keyed by Add yet.
  if (l.in_line) Line(l.head, l.length);
  // An empty file is one empty line.
  if (l.starts.empty()) {
    l.starts.push_back(0);
    Line("", 0);
  }
  ImageFile& r = header_.files[file_];
  r.base_size = static_cast<int64_t>(l.offset);
  r.base_lines = l.starts.size();
  r.starts_at = Section(l.starts.data(), l.starts.size() * 4, 4);
  l.starts = {};
  if (file_ < 2) {
    // Groups by hash (then key), each pointing at its run of members.
    std::vector<uint32_t> order(l.groups.size());
    std::iota(order.begin(), order.end(), 0);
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
    r.groups_at = Section(groups.data(), groups.size() * sizeof(ImageGroup), 8);
    r.group_count = groups.size();
    groups = {};
    std::vector<uint32_t> members(l.group_of.size());
    for (size_t k = 0; k < l.group_of.size(); ++k) {
      // Lines are placed in file order, so the members of each group rise, which Nth, Matches and
      // Without rely on.
      members[first[l.group_of[k]]++] = static_cast<uint32_t>(k + 1);
    }
    l.group_of = {};
    r.members_at = Section(members.data(), members.size() * 4, 4);
  }
  lines_.reset();
}

// Returns the image as segments which, written one after another, are the file Load expects; the
// IndexImage constructor takes them as they are. The builder is spent afterwards.
std::vector<std::string> IndexBuilder::Finish() {
  // The sections end on a page boundary, then come the pages' checksums.
  if (size_ % kIndexPage != 0) Section("", 0, kIndexPage);
  ImageHeader& h = header_;
  std::memcpy(h.magic, kMagic, sizeof kMagic);
  h.byte_order = kByteOrder;
  h.header_bytes = sizeof h;
  // size_ is a whole number of pages by now, and the sums begin right there.
  h.sums_at = size_;
  h.pages = h.sums_at / kIndexPage - 1;
  std::vector<uint64_t> sums;
  sums.reserve(h.pages);
  std::string page;
  // Segment 0 is skipped, as the header has a checksum of its own. Sections do not end on page
  // boundaries, so `page` collects a page that spans several of them; whole pages inside one
  // section are summed in place.
  for (size_t n = 1; n < segments_.size(); ++n) {
    std::string_view rest = segments_[n];
    while (!rest.empty()) {
      if (page.empty() && rest.size() >= kIndexPage) {
        sums.push_back(Checksum(rest.data(), kIndexPage));
        rest.remove_prefix(kIndexPage);
        continue;
      }
      const size_t take = std::min(rest.size(), kIndexPage - page.size());
      page.append(rest.substr(0, take));
      rest.remove_prefix(take);
      if (page.size() == kIndexPage) {
        sums.push_back(Checksum(page.data(), kIndexPage));
        page.clear();
      }
    }
  }
  h.sums_checksum = Checksum(reinterpret_cast<const char*>(sums.data()), sums.size() * 8);
  segments_.emplace_back(reinterpret_cast<const char*>(sums.data()), sums.size() * 8);
  h.image_bytes = size_ + sums.size() * 8;
  // Comes last, when the fields it covers are set; only then is the header copied into the page
  // held open for it.
  h.checksum = HeaderChecksum(h);
  std::memcpy(segments_.front().data(), &h, sizeof h);
  return std::move(segments_);
}

}  // namespace tavik
