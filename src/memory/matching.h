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

}  // namespace tavik
