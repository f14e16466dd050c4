/*
 * Finds how many columns a character takes by binary search in two sorted range tables; a code
 * point in neither gets one column.
 */
#include "platform/display_width.h"

#include <algorithm>

#include "platform/display_width_table.h"
#include "text/utf8.h"

namespace tavik {

namespace {

using display_width_table::CodeRange;

bool InRanges(const CodeRange* ranges, size_t count, char32_t code_point) {
  // This is the first range starting beyond the code point, so only the range before it can hold
  // the code point.
  const CodeRange* after =
      std::upper_bound(ranges, ranges + count, code_point,
                       [](char32_t c, const CodeRange& range) { return c < range.first; });
  return after != ranges && code_point <= (after - 1)->last;
}

}  // namespace

int CodePointWidth(char32_t code_point) {
  if (code_point < 0x300) return 1;
  using namespace display_width_table;
  if (InRanges(kZeroWidth, kZeroWidthCount, code_point)) return 0;
  if (InRanges(kWide, kWideCount, code_point)) return 2;
  return 1;
}

int CharWidthAt(std::string_view text, size_t pos) {
  const size_t length = Utf8SequenceAt(text, pos);
  if (length == 0) return 1;
  return CodePointWidth(Utf8CodePointAt(text, pos, length));
}

}  // namespace tavik
