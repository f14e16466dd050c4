#pragma once

#include <cstdint>
#include <string_view>

#include "text/fixed_text.h"

namespace tavik {

// `c` with a-z replaced by A-Z; every other byte stays.
constexpr char AsciiUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}

// Upper-cases the first byte of `text` when it is a letter a to z.
template <size_t N>
void UpperCaseFirst(FixedText<N>& text) {
  text.Set(0, AsciiUpper(text[0]));
}

// The first 20 bytes of `text` with a-z replaced by A-Z. Texts are compared
// without regard to case by comparing their UpperWord forms.
Word20 UpperWord(std::string_view text);

// The first 20 bytes of `text` with 32 added to every byte whose code is 90
// or less (so a blank becomes '@' and digits become P to Y); higher codes stay.
Word20 Add32UpToZ(std::string_view text);

// Leading blanks, an optional sign and decimal digits up to the end of the
// text; anything else, or a value outside 32 signed bits, gives 0. The result
// is the value's low 16 bits as a signed number.
int16_t Int16FromText(std::string_view text);

// The shortest decimal text of `value`, with "-" before a negative number.
Line255 DecimalText(int16_t value);

}  // namespace tavik
