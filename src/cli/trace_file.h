#pragma once

// The file of --trace, as every program that holds conversations opens it
// (tavik, tavik serve).

#include <optional>
#include <string>
#include <string_view>

#include "driver/trace_log.h"
#include "storage/file_system.h"

namespace tavik {

// Opens `path` into `trace` when a path is given (nothing to do otherwise:
// true). False, after the one-line report "PROGRAM: cannot open the trace
// file 'PATH': REASON" on stderr, when it cannot be opened.
bool OpenTraceFile(const std::optional<std::string>& path, std::string_view program,
                   std::optional<TraceLog>& trace, FileSystem& fs = PosixFileSystem());

}  // namespace tavik
