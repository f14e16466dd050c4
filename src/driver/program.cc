/*
 * Runs one console from the start-up work on the facts through repeated conversations to exit
 * status 0, and turns file errors into report text.
 */
#include "driver/program.h"

#include <cerrno>
#include <optional>

#include "driver/conversation.h"
#include "driver/line_input.h"
#include "driver/memory_gate.h"
#include "memory/facts.h"
#include "storage/data_files.h"
#include "text/convert.h"

namespace tavik {

int RunProgram(State& state) {
  RunMemoryWork(state, [&](MemoryWork&) { StartFacts(state); });
  for (;;) {
    const std::optional<Line255> last_line = RunConversation(state);
    // A conversation ends when the line's first word is "bye", but the loop ends only when that is
    // the whole line: "bye for now" starts another conversation.
    if (!last_line || UpperWord(*last_line) == "BYE") break;
  }
  DiscardTypeAhead(state);
  return 0;
}

std::string DescribeFileError(const FileError& error) {
  return "tavik: " + FileErrorText(error);
}

std::string FileErrorText(const FileError& error) {
  std::string report = "error " + std::to_string(error.error_number()) + " on " +
                       error.operation() + " of " + error.file() + " (" + error.reason() + ")";
  if (error.error_number() == ENOENT) {
    report += "; tavik-init creates the data files";
  }
  return report;
}

}  // namespace tavik
