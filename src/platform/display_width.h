#pragma once

#include <cstddef>
#include <string_view>

namespace tavik {

// Columns a terminal gives the code point: 2 for East Asian wide and
// fullwidth characters (CJK, Hangul syllables, fullwidth forms, most emoji),
// 0 for combining marks and other characters that join the one before
// (zero-width joiners, variation selectors, Hangul vowel and final jamo),
// 1 for everything else. A table of its own, so the result does not depend on
// the locale the program runs in.
int CodePointWidth(char32_t code_point);

// Columns of the character at text[pos] (a whole UTF-8 sequence; a byte that
// is not part of one counts as one column).
int CharWidthAt(std::string_view text, size_t pos);

}  // namespace tavik
