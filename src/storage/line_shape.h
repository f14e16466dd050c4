#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tavik {

// What is known of one file's lines without keeping them: how many end in
// LF, where the last two of those line ends are, and whether every line end
// is a CR LF. The alignment of the fact files works from it (see
// AlignLineCounts), and a fact removal that removes nothing uses it to see
// that the files are already in the form it writes. Built from a file's
// bytes in order, chunk by chunk; kept with a file's content in the cache,
// following what is appended.
struct LineShape {
  uint64_t whole = 0;      // lines ended by LF
  off_t size = 0;          // bytes
  off_t after_last = 0;    // offset just after the last LF, 0 without one
  off_t after_before = 0;  // offset just after the LF before that, 0 without one
  bool all_crlf = true;    // every LF has a CR just before it
  char last_byte = 0;      // the last byte taken in

  LineShape() = default;
  explicit LineShape(std::string_view bytes) { Add(bytes); }
  // The shape of `lines` lines each ended by CR LF, `size` bytes in all,
  // the last of them `last_line_bytes` long (its CR LF included).
  static LineShape CrLfLines(uint64_t lines, off_t size, off_t last_line_bytes);
  bool Append(std::string_view bytes, size_t old_size) {
    Add(bytes.substr(old_size));
    return true;
  }
  // Takes in the bytes that follow those seen so far.
  void Add(std::string_view chunk);

  // A last line without a line end.
  bool HasTail() const { return size > after_last; }
  // The number of lines of a reader that reads a line before it tests for
  // the end: every line, a last one without a line end included, and an
  // empty file is one empty line.
  uint64_t ReadFirstLines() const {
    const uint64_t lines = whole + (HasTail() ? 1 : 0);
    return lines == 0 ? 1 : lines;
  }
  // Lines each ended by CR LF and nothing after the last one: the form in
  // which a fact removal writes a file.
  bool InRemovalForm() const { return all_crlf && !HasTail(); }
};

}  // namespace tavik
