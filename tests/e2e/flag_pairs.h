#pragma once

// The command lines of the kill tests: "--flag value" pairs.

#include <cstdio>
#include <map>
#include <string>

namespace tavik::testing {

// Puts each flag's value into the string `flags` names for it; false, with
// a message naming `program`, for a flag it does not name or one without
// a value.
inline bool ReadFlagPairs(int argc, char** argv, const char* program,
                          const std::map<std::string, std::string*>& flags) {
  for (int i = 1; i < argc; i += 2) {
    const auto it = flags.find(argv[i]);
    if (it == flags.end() || i + 1 >= argc) {
      std::fprintf(stderr, "%s: unknown option or missing value: %s\n", program, argv[i]);
      return false;
    }
    *it->second = argv[i + 1];
  }
  return true;
}

}  // namespace tavik::testing
