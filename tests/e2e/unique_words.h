#pragma once

#include <cstdint>
#include <string>

namespace tavik::testing {

// A word of letters only after `prefix`, different for every number: a
// subject or noun that a test can look for in the memory afterwards.
inline std::string Word(const char* prefix, uint64_t n) {
  std::string word(prefix);
  do {
    word += static_cast<char>('a' + n % 26);
    n /= 26;
  } while (n > 0);
  return word;
}

}  // namespace tavik::testing
