#pragma once

#include <string_view>

#include "text/convert.h"
#include "text/fixed_text.h"

namespace tavik {

// Two texts are the same entry of a memory when their first 20 bytes agree,
// ignoring the case of the letters a to z.
inline bool SameKey(std::string_view a, std::string_view b) {
  return UpperWord(a) == UpperWord(b);
}

// Upper-cases the first byte of `text` when it is a letter a to z.
template <size_t N>
void UpcaseFirst(FixedText<N>& text) {
  const char first = text[0];
  if (first >= 'a' && first <= 'z') text.Set(0, static_cast<char>(first - 32));
}

}  // namespace tavik
