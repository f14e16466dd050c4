#pragma once

#include <string>

#include "common/file_error.h"
#include "driver/state.h"

namespace tavik {

// Runs conversations until one ends with the single word "bye" (or Esc),
// then discards pending keys. Returns the exit status, 0.
int RunProgram(State& state);

// The one-line report for a failed data-file operation.
std::string DescribeFileError(const FileError& error);

// The program entry: arguments, the real platform services, the error exits.
int Main(int argc, char** argv);

}  // namespace tavik
