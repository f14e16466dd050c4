#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "storage/line_starts.h"

namespace tavik {

// The lines of one fact file by their key (the upper-case form of their
// first 20 bytes, as memories compare entries), so that counting the facts
// about a key or finding the n-th one costs a look-up, not a pass over the
// file. Built from a file's bytes and kept with them in the cache (see
// CachedFile), following appended lines. The lines are those of a reader
// that reads a line before testing for the end: a last line without a line
// end is a line, and an empty file is one empty line.
class FactKeys {
 public:
  explicit FactKeys(std::string_view bytes);
  // Takes in the lines appended after old_size; false when the old bytes
  // did not end with a line end (their last line changes).
  bool Append(std::string_view bytes, size_t old_size);

  size_t count() const { return starts_.count(); }
  // The number of lines whose key is that of `key`.
  int32_t Count(std::string_view bytes, std::string_view key) const;
  // The number (from 1) of the n-th line whose key is that of `key`, or 0.
  int32_t Nth(std::string_view bytes, std::string_view key, int32_t n) const;
  // Line k as a reader gives it cut to max_bytes; the empty text past the
  // end.
  std::string Line(std::string_view bytes, size_t k, size_t max_bytes) const;
  // Line k whole, without its line end; the empty text past the end.
  std::string_view WholeLine(std::string_view bytes, size_t k) const {
    return starts_.Line(bytes, k);
  }
  // The numbers of the lines whose key is that of `key`, in order.
  const std::vector<uint32_t>& Matches(std::string_view bytes, std::string_view key) const;

  // The keys of `new_bytes`, which are these lines but `removed` (line
  // numbers in order), each ended anew: the lines after a removed one move
  // up, and nothing is hashed again.
  FactKeys Without(const std::vector<uint32_t>& removed, std::string_view new_bytes) const;

 private:
  using Entry = std::pair<uint32_t, uint32_t>;  // key hash, line number

  FactKeys() : starts_(std::string_view()) {}
  void AddLines(std::string_view bytes, size_t first);
  LineStarts starts_;
  std::vector<Entry> sorted_;  // by hash, then line
  std::vector<Entry> recent_;  // appended since sorted_ was sorted, in line order
  // The lines of the key looked up last: a question about a key asks for
  // its facts one by one.
  mutable std::string last_key_;
  mutable std::vector<uint32_t> last_lines_;
  mutable bool has_last_ = false;
};

}  // namespace tavik
