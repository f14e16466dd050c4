#pragma once

#include <exception>

namespace tavik {

// The exit status when the program ends by anything but a data-file error or
// a planned exit: an internal software error (as sysexits' EX_SOFTWARE).
inline constexpr int kInternalErrorStatus = 70;

// Ends the program for an exception that left the conversations: restores the
// terminal, reports on stderr and returns the exit status. A FileError gives
// its error number (DescribeFileError is the report), a ProgramExit its status
// (no report), anything else kInternalErrorStatus ("tavik: " and what()).
int ReportEnding(std::exception_ptr ending);

// The program entry: the command-line options, the data directory and its
// lock, the real platform services, the conversation loop, the error exits.
int Main(int argc, char** argv);

}  // namespace tavik
