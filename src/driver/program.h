#pragma once

#include <string>

#include "driver/state.h"
#include "storage/file_error.h"

namespace tavik {

// The conversation loop of one console: repairs what an interrupted run left
// in the data files, runs conversations until one ends with the single word
// "bye" (or Esc), then discards pending keys. Returns the exit status, 0.
// Every front end runs a user's console through this.
int RunProgram(State& state);

// The one-line report for a failed data-file operation: "tavik: " and
// FileErrorText.
std::string DescribeFileError(const FileError& error);
// What failed, on which file and why: "error 2 on open of is1.TVK (No such
// file or directory); tavik-init creates the data files".
std::string FileErrorText(const FileError& error);

}  // namespace tavik
