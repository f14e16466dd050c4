#pragma once

// Finding and entering the data directory, as every program that holds
// conversations does it (tavik, tavik serve): the directories of -C, or else
// the memory home when the current directory holds no data file; then
// holding its lock for the run.

#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavik {

// Enters the directories of -C in turn; false, after a one-line report
// ("PROGRAM: cannot change to directory ..."), when one cannot be entered.
bool ChangeToDirectories(const std::vector<std::string>& directories, std::string_view program);

// Enters the memory home when the current directory holds none of the data
// files, making it with the initial data set on first use; `made` is then
// the home's path. A relative `trace` file is made absolute first, so that it
// stays relative to the directory the program was started in. False after a
// one-line report when there is no home or it cannot be made or entered.
bool EnterMemoryHome(std::optional<std::string>& trace, std::string& made,
                     std::string_view program);

// "PROGRAM: a new memory was made in PATH" on stderr; nothing for an empty
// path.
void AnnounceNewMemory(const std::string& path, std::string_view program);

// Runs `run` in the current directory with the directory's lock held, and
// returns its status. When another tavik holds the lock: "PROGRAM: another
// tavik is using this directory" and status 1. An exception, of `run` or of
// the locking, is given to `report`, whose status is the run's. A run whose
// status is not 0 removes the lock file it made, so that a failed start
// leaves the directory as it found it.
int RunWithDirectoryLocked(std::string_view program, const std::function<int()>& run,
                           const std::function<int(std::exception_ptr)>& report);

}  // namespace tavik
