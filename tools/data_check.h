#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tavik {

// What `tavik-init --check` finds in a data directory, one finding per line.
// A fault is something tavik cannot run with or would lose memory over: a
// data file that is missing, not a regular file, too large, unreadable or
// (for the files it appends to) not writable; fact files out of line beyond
// what one interrupted fact explains; a settings file that is not five
// integers; a leftover that tavik cannot remove. A note is something tavik
// reads fine or repairs by itself but never writes: more entries or longer
// lines than it keeps, an odd number of lines in a file of pairs, the trace
// of one interrupted fact or rewrite, a last line without a line end,
// control characters or bytes that are not UTF-8 in stored texts.
struct Finding {
  enum class Kind { kFault, kNote };
  Kind kind;
  std::string file;  // the data file or leftover the finding is about
  std::string text;

  // "fault: <file>: <text>" or "note: <file>: <text>".
  std::string Line() const;
};

// No data file is read past this size; a larger one is a fault.
inline constexpr uint64_t kMaxCheckedFileBytes = uint64_t{256} << 20;

// Checks the data-file set in `dir`. Reads every file in bounded memory and
// never blocks on a file that is not a regular one.
std::vector<Finding> CheckDataSet(const std::string& dir);

bool HasFault(const std::vector<Finding>& findings);

// Prints each finding's line on stdout, then "tavik-init: checked WHERE: F
// faults, N notes". Returns the exit status: 1 with a fault, else 0.
int PrintCheckReport(const std::vector<Finding>& findings, const std::string& where);

// What the checker makes of a settings file's content: empty when tavik reads
// five integers from it as it stands, otherwise why not. Exposed for tests.
std::string SettingsProblem(const std::string& content);

}  // namespace tavik
