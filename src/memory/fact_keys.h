#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/line_starts.h"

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

 private:
  using Entry = std::pair<uint32_t, uint32_t>;  // key hash, line number

  void AddLines(std::string_view bytes, size_t first);
  // The lines whose key is that of `key`, in order, each passed to
  // visit(line number); visit returns false to stop.
  template <typename Visit>
  void ForEachMatch(std::string_view bytes, std::string_view key, Visit visit) const;

  LineStarts starts_;
  std::vector<Entry> sorted_;  // by hash, then line
  std::vector<Entry> recent_;  // appended since sorted_ was sorted, in line order
};

}  // namespace tavik
