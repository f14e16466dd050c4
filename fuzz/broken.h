#pragma once

// How a fuzz target reports a broken promise: a crash that libFuzzer
// records, naming the promise. Includes nothing of Tavik, so that the
// server's targets, like the server's network layer, stay apart from the
// rest.

#include <cstdio>
#include <cstdlib>

namespace tavik::fuzzing {

[[noreturn]] inline void Broken(const char* what) {
  std::fprintf(stderr, "broken invariant: %s\n", what);
  std::abort();
}

}  // namespace tavik::fuzzing
