/*
 * Constructs the optional trace log in place, turning a FileError into one stderr line and false.
 */
#include "cli/trace_file.h"

#include <cstdio>

#include "storage/file_error.h"

namespace tavik {

bool OpenTraceFile(const std::optional<std::string>& path, std::string_view program,
                   std::optional<TraceLog>& trace, FileSystem& fs) {
  if (!path) return true;
  try {
    // emplace destroys any earlier log first, so a failed open leaves trace empty.
    trace.emplace(*path, fs);
  } catch (const FileError& error) {
    std::fprintf(stderr, "%.*s: cannot open the trace file '%s': %s\n",
                 static_cast<int>(program.size()), program.data(), path->c_str(),
                 error.reason().c_str());
    return false;
  }
  return true;
}

}  // namespace tavik
