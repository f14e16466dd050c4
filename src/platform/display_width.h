#pragma once

#include <cstddef>
#include <string_view>

namespace tavik {

// Columns a terminal gives the code point: 2 for East Asian wide and
// fullwidth characters (CJK, Hangul syllables, fullwidth forms) and emoji
// shown as emoji by default, 0 for combining marks, format characters (zero
// width joiners, bidirectional controls, ...) and the Hangul vowel and final
// jamo, which join the character before; 1 for everything else, code points
// below U+0300 included. The table is generated at build time from the
// Unicode data files (cmake/width_table.cmake), so the result does not depend
// on the locale the program runs in.
int CodePointWidth(char32_t code_point);

// Columns of the character at text[pos] (a whole UTF-8 sequence; a byte that
// is not part of one counts as one column).
int CharWidthAt(std::string_view text, size_t pos);

}  // namespace tavik
