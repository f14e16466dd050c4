#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace tavik {

// Where each line of a file's bytes starts, for reading line k without
// reading the lines before it. The lines are those a reader sees that reads
// a line before it tests for the end: every line, a last one without a line
// end included, and an empty file is one empty line. Kept with a file's
// content in the cache (see CachedFile), following what is appended.
class LineStarts {
 public:
  explicit LineStarts(std::string_view bytes);
  bool Append(std::string_view bytes, size_t old_size);

  size_t count() const { return starts_.size(); }
  // Line k (from 1) of `bytes` (the bytes this was built from) without its
  // line end, as a reader gives it before cutting it to a length; the empty
  // text for k outside 1..count().
  std::string_view Line(std::string_view bytes, size_t k) const;

 private:
  void AddFrom(std::string_view bytes, size_t from);

  std::vector<uint32_t> starts_;  // files are read up to 256 MiB
};

}  // namespace tavik
