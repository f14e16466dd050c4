#pragma once

#include <cstddef>
#include <iterator>

namespace tavik::display_width_table {

// A run of code points, first to last inclusive.
struct CodeRange {
  char32_t first;
  char32_t last;
};

// Generated at build time from the Unicode data files (cmake/width_table.cmake):
// sorted, neither overlapping nor touching.
extern const CodeRange kZeroWidth[];  // combining marks, format characters, Hangul V and T jamo
extern const size_t kZeroWidthCount;
extern const CodeRange kWide[];  // East Asian wide and fullwidth, emoji presentation
extern const size_t kWideCount;

}  // namespace tavik::display_width_table
