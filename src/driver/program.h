#pragma once

#include <exception>
#include <string>

#include "common/file_error.h"
#include "driver/state.h"

namespace tavik {

// Runs conversations until one ends with the single word "bye" (or Esc),
// then discards pending keys. Returns the exit status, 0.
int RunProgram(State& state);

// The one-line report for a failed data-file operation.
std::string DescribeFileError(const FileError& error);

// The exit status when the program ends by anything but a data-file error or
// a planned exit: an internal software error (as sysexits' EX_SOFTWARE).
inline constexpr int kInternalErrorStatus = 70;

// Ends the program for an exception that left the conversations: restores the
// terminal, reports on stderr and returns the exit status. A FileError gives
// its error number (DescribeFileError is the report), a ProgramExit its status
// (no report), anything else kInternalErrorStatus ("tavik: " and what()).
int ReportEnding(std::exception_ptr ending);

// The program entry: arguments, the real platform services, the error exits.
int Main(int argc, char** argv);

}  // namespace tavik
