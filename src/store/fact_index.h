#pragma once

// The index of the three fact files: where each line starts, and the lines
// of each file by key (the upper-case form of a line's first 20 bytes, as
// memories compare entries), so that counting the facts about a key, finding
// the n-th one and reading a line cost a look-up and a read of that line,
// not a pass over the files. For a key of is1 or is2 with many lines it also
// keeps the distinct keys of their other sides (the is2 lines of an is1 key,
// and the reverse), so that a question that only asks whether some fact
// about a key holds a text reads that set, not every fact.
//
// The index of the files as they were when it was built (the base) lives in
// an image: a run of bytes in a fixed layout, kept in memory after a build
// and on the disk in a side file (kFactIndexName) for the next run, which
// reads the pages it needs as it needs them, each checked against its
// checksum (storage/checksum.h). Lines appended since the base was built
// (the tail) are kept in memory beside it.
//
// Image layout (native byte order, checked by a mark): one header page
// (ImageHeader: what each file was like, the sections, checksums), then per
// file the line starts (u32 each), the groups (ImageGroup, one per key,
// sorted by hash) and the members (u32 line numbers, grouped by key in the
// groups' order, each group's in rising order); for is1 and is2, when both
// were built together, the other sides (ImageSides, one per group of at
// least kKeptSidesFrom lines, in the groups' order) and their keys, each a
// u32 place among the other file's groups; and last
// a checksum of every page between the header and them.

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "storage/checksum.h"
#include "storage/file_stamp.h"
#include "storage/line_shape.h"
#include "storage/side_file.h"
#include "text/fixed_text.h"

namespace tavik {

// The three fact files as the store numbers them.
inline constexpr int kSubjectFile = 0;    // is1
inline constexpr int kPredicateFile = 1;  // is2
inline constexpr int kTellerFile = 2;     // is3
inline constexpr std::array<int, 3> kFactFiles = {kSubjectFile, kPredicateFile, kTellerFile};

// The side file that keeps the fact index between runs.
inline constexpr std::string_view kFactIndexName = ".tavik-fact-index";

// The key of a line or of a text to look up (UpperWord's).
Word20 FactKeyOf(std::string_view text);
// The same into `key`; returns its length.
size_t FactKeyInto(std::string_view text, char (&key)[20]);
uint64_t FactKeyHash(std::string_view key);

// Thrown when a page of an image on the disk fails its checksum or holds
// what cannot be: the index is built again.
struct DamagedIndex {};

inline constexpr size_t kIndexPage = 4096;

struct ImageFile {
  // The file as the index knows it (its current state, tail included).
  uint64_t dev, ino;
  int64_t size;
  uint32_t mode, trusted;
  int64_t mtime_sec, mtime_nsec, ctime_sec, ctime_nsec;
  uint64_t end_checksum;  // of the file's last bytes (up to kIndexPage)
  uint64_t whole;
  int64_t after_last, after_before;
  uint32_t all_crlf, last_byte;
  // The base: the lines the sections cover, the first base_lines lines,
  // within the first base_size bytes.
  int64_t base_size;
  uint64_t base_lines;
  uint64_t starts_at, groups_at, group_count, members_at;
  // The other sides (is1 and is2 only; 0 when the image keeps none).
  uint64_t sides_at, sides_count, side_refs_at, side_ref_count;
};

struct ImageHeader {
  char magic[16];
  uint32_t byte_order, header_bytes;
  uint64_t image_bytes;
  uint64_t sums_at, pages;  // the checksums of the pages [kIndexPage, sums_at)
  uint64_t sums_checksum;
  ImageFile files[3];
  uint64_t checksum;  // of the bytes before it
};
static_assert(sizeof(ImageHeader) <= kIndexPage);

struct ImageGroup {
  uint64_t hash;
  uint32_t first;  // index of its first member
  uint32_t count;
  uint8_t length;  // of the key
  char key[20];
  uint8_t unused[3];
};
static_assert(sizeof(ImageGroup) == 40);

// A group with this many lines or more has its other sides kept; a smaller
// one's are read.
inline constexpr uint32_t kKeptSidesFrom = 32;

// The other sides of one group of is1 or is2: the distinct keys of the
// lines of the other file at the group's first `covered` members (those
// within the other file's base; the rest are read), each kept as the place
// of its group among the other file's groups. A group with a marked other
// side (whose answer drops the mark) keeps none.
struct ImageSides {
  uint32_t group;  // its place among the groups
  uint32_t first;  // index of its first reference
  uint32_t count;
  uint32_t covered;
};
static_assert(sizeof(ImageSides) == 16);

// The bytes of an image: in memory, or on the disk, read a page at a time
// and checked.
class IndexImage {
 public:
  // An image built in memory, as consecutive runs of bytes (the header page
  // first), so that no copy of the whole is ever made.
  explicit IndexImage(std::vector<std::string> segments);
  // The image in a side file; none when its header is not sound.
  static std::unique_ptr<IndexImage> Load(SideFile file);

  const ImageHeader& header() const { return header_; }
  bool on_disk() const { return file_.has_value(); }
  // `size` bytes at `offset`, which must lie within the image's sections;
  // throws DamagedIndex otherwise or when a page fails its checksum.
  void Read(uint64_t offset, void* out, size_t size) const;
  uint32_t U32At(uint64_t offset) const;
  // The runs of bytes of an image in memory.
  const std::vector<std::string>& segments() const { return segments_; }
  // Lets go of the pages of an image on the disk kept for look-ups (before
  // a removal, whose new image replaces this one).
  void DropKeptPages() const { pages_.clear(); }
  // Lets go of file f's sections of an image in memory: nothing may read
  // them afterwards (a removal, once it has carried them over).
  void ReleaseFile(int f) const;

 private:
  IndexImage() = default;
  // Page `number` (from 1) of an image on the disk, kept, or read into
  // `into` and checked.
  const char* Page(uint64_t number) const;
  const char* ReadPage(uint64_t number, char* into) const;

  ImageHeader header_{};
  mutable std::vector<std::string> segments_;  // the image, when in memory
  std::vector<uint64_t> segment_at_;           // where each segment starts
  std::optional<SideFile> file_;               // else the side file
  std::vector<uint64_t> sums_;                 // and its page checksums
  mutable std::unordered_map<uint64_t, std::unique_ptr<std::array<char, kIndexPage>>> pages_;
};

// The index of one fact file: its base in an image (or none: a file built
// afresh has its base in an image too) and the lines appended since.
class IndexBuilder;

class FactFileIndex {
 public:
  FactFileIndex(std::shared_ptr<const IndexImage> image, int file);

  // Lines as a reader that reads a line before it tests for the end sees
  // them: an empty file is one empty line.
  uint32_t lines() const { return base_lines_ + static_cast<uint32_t>(tail_starts_.size()); }
  // Where line k (1..lines()) starts.
  uint32_t Start(uint32_t k) const;
  // Where lines first..last (within 1..lines()) start, read at once.
  std::vector<uint32_t> Starts(uint32_t first, uint32_t last) const;
  // The number of lines whose key is that of `key`.
  int32_t Count(std::string_view key) const;
  // The number (from 1) of the n-th of them, or 0.
  uint32_t Nth(std::string_view key, int32_t n) const;
  // All of them, in rising order.
  std::vector<uint32_t> Matches(std::string_view key) const;
  // The distinct keys of the other sides of the lines of `key` as the image
  // keeps them, and the lines whose other side it does not cover (to be
  // read from the other file, whose index is `other`); none when it keeps
  // no set for the key, or `other` reads another image.
  struct OtherSides {
    std::vector<Word20> keys;
    std::vector<uint32_t> unread;
  };
  std::optional<OtherSides> KeptOtherSides(std::string_view key, const FactFileIndex& other) const;

  // Takes in a line appended at `start`; `key_bytes`, the start of the
  // line (at least its first 24 bytes, or all of it).
  void AddTailLine(uint32_t start, std::string_view key_bytes);
  size_t tail_lines() const { return tail_starts_.size(); }
  const std::shared_ptr<const IndexImage>& image() const { return image_; }
  // Reads the base from another image of the same content (the side file
  // written from this one).
  void set_image(std::shared_ptr<const IndexImage> image);
  // The ContentChecksum of the bytes the index was built from (0: unknown).
  uint64_t content_checksum() const { return content_checksum_; }
  void set_content_checksum(uint64_t value) { content_checksum_ = value; }

  // The lines appended since the base: where each starts and its key.
  struct Tail {
    std::vector<uint32_t> starts;
    std::vector<std::string> keys;
  };
  // For a removal from a file whose lines all end in CR LF: gives `builder`
  // the base sections of the file that keeps lines 1..facts of this one but
  // `removed` (rising line numbers), each line's bytes as they were, and
  // returns the tail of that file. Nothing is hashed again: the lines keep
  // their groups, and move up by the lines removed before them. Null when
  // no line of the base would stay.
  std::optional<Tail> Without(const std::vector<uint32_t>& removed, uint32_t facts,
                              uint64_t file_size, IndexBuilder& builder) const;
  // The place among the image's groups of the group of `key`; UINT32_MAX
  // for none.
  uint32_t PlaceOf(std::string_view key) const { return FindGroupIn(FactKeyOf(key).view()).place; }
  // With Without, for is1 or is2 when the other file's index reads the same
  // image: gives `builder` the other sides of the file without `removed`,
  // lines of the group at `place` here whose other sides are of the group
  // at `other_place` in the other file, as a removal picks them. Every fact
  // with both keys goes, so only the one reference each way goes from the
  // sides, and the removed lines from what they cover; the groups keep
  // their places. False when the image keeps no other sides for the file.
  bool SidesWithout(const std::vector<uint32_t>& removed, uint32_t place, uint32_t other_place,
                    IndexBuilder& builder) const;

 private:
  struct Group {
    uint32_t first = 0;
    uint32_t count = 0;
    uint32_t place = UINT32_MAX;  // among the image's groups
  };
  // Members first..first+count-1 of the base, checked.
  std::vector<uint32_t> Members(uint32_t first, uint32_t count) const;
  Group FindGroup(std::string_view key) const;
  Group FindGroupIn(std::string_view key) const;
  // The group found last: a question about a key asks for its facts one
  // by one.
  mutable Word20 last_key_;
  mutable Group last_group_;
  mutable bool has_last_ = false;
  uint64_t content_checksum_ = 0;

  std::shared_ptr<const IndexImage> image_;
  const ImageFile* record_;
  uint32_t base_lines_;
  std::vector<uint32_t> tail_starts_;
  std::unordered_map<std::string, std::vector<uint32_t>> tail_keys_;
};

// Builds an image from the bytes of the three files, given in order, file
// by file.
class IndexBuilder {
 public:
  IndexBuilder();
  ~IndexBuilder();
  void Begin(int file);
  void Add(std::string_view chunk);
  // Ends the file's lines.
  void End();
  // File f's base sections made otherwise (FactFileIndex::Without): its
  // groups in the order of a built image's.
  void Sections(int file, const std::vector<uint32_t>& starts,
                const std::vector<ImageGroup>& groups, const std::vector<uint32_t>& members,
                int64_t base_size);
  // File f's other sides made otherwise (FactFileIndex::SidesWithout).
  void CarrySides(int file, const std::vector<ImageSides>& sides,
                  const std::vector<uint32_t>& refs);
  // The sides carried over are worked out again after all.
  void DropCarriedSides() { carried_ = {}; }
  // What file f was like when its bytes were taken in: its stamp, the shape
  // of its lines, whether the stamp is trusted, the checksum of its end.
  void Describe(int file, const FileStamp& stamp, const LineShape& shape, bool trusted,
                uint64_t end_checksum);
  // The image, once all three files are in: its runs of bytes.
  std::vector<std::string> Finish();

 private:
  struct Lines;
  void Line(std::string_view head, size_t length);
  // Takes in a section of the image; returns its offset.
  uint64_t Section(const void* data, size_t size, size_t align);
  // The other sides of file f's groups, from file `other`'s groups and
  // members; both made in this builder.
  void KeepOtherSides(int f, int other);
  // The bytes at `offset` of the image so far, good until the next Section.
  const char* SectionBytes(uint64_t offset) const;
  // Adds the page checksums and the header; the image's last step.
  void Seal();

  std::vector<std::string> segments_;
  std::vector<uint64_t> segment_at_;  // where each segment starts
  uint64_t size_ = 0;                 // of the image so far
  ImageHeader header_{};
  std::array<bool, 3> made_{};     // file f's sections made here
  std::array<bool, 3> carried_{};  // and its other sides carried over
  int file_ = -1;
  std::unique_ptr<Lines> lines_;
};

// A checksum of a whole file's bytes, to see that a file read again holds
// what its index was built from: never 0, which stands for unknown.
inline uint64_t ContentMark(const Checksum& content) {
  return content.value() | 1;
}

// The header of `image` with the files' records replaced, its checksum
// made anew.
std::string HeaderWith(const ImageHeader& header, const ImageFile (&files)[3]);

}  // namespace tavik
