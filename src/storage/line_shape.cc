/*
 * Keeps a running count of a file's line ends and the places of the last two, brought up to date
 * chunk by chunk; CrLfLines fills in the same fields from known totals, with no bytes to read.
 */
#include "storage/line_shape.h"

#include <algorithm>
#include <cstring>

namespace tavik {

void LineShape::Add(std::string_view chunk) {
  if (chunk.empty()) return;
  // Counting is one pass the compiler vectorises; only the last two line
  // ends need their places, found from the end.
  const auto found = static_cast<size_t>(std::count(chunk.begin(), chunk.end(), '\n'));
  if (found > 0) {
    if (all_crlf) {
      // A pair split between chunks has its CR in last_byte: "a\r" then "\nb" counts as one CR LF.
      size_t crlf = chunk[0] == '\n' && last_byte == '\r' ? 1 : 0;
      const char* c = chunk.data();
      for (size_t i = 1; i < chunk.size(); ++i) {
        crlf += static_cast<size_t>((c[i] == '\n') & (c[i - 1] == '\r'));
      }
      all_crlf = crlf == found;
    }
    const auto* last = static_cast<const char*>(::memrchr(chunk.data(), '\n', chunk.size()));
    const auto* before = found > 1
                             ? static_cast<const char*>(::memrchr(
                                   chunk.data(), '\n', static_cast<size_t>(last - chunk.data())))
                             : nullptr;
    // This must come before after_last moves. With size 10, "ab\ncd\n" gives 13 and 16; "ab\n"
    // alone takes over the old after_last.
    after_before = before != nullptr ? size + (before - chunk.data()) + 1 : after_last;
    after_last = size + (last - chunk.data()) + 1;
    whole += found;
  }
  size += static_cast<off_t>(chunk.size());
  last_byte = chunk.back();
}

LineShape LineShape::CrLfLines(uint64_t lines, off_t size, off_t last_line_bytes) {
  LineShape shape;
  shape.whole = lines;
  shape.size = size;
  shape.after_last = size;
  shape.after_before = lines > 1 ? size - last_line_bytes : 0;
  shape.all_crlf = true;
  shape.last_byte = size > 0 ? '\n' : 0;
  return shape;
}

}  // namespace tavik
