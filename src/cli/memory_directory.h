#pragma once

// Finding and entering the data directory, as every program that holds
// conversations does it (tavik, tavik serve): the directories of -C, or else
// the memory home when the current directory holds no data file.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavik {

// Enters the directories of -C in turn; false, after a one-line report
// ("PROGRAM: cannot change to directory ..."), when one cannot be entered.
bool EnterDirectories(const std::vector<std::string>& directories, std::string_view program);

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

}  // namespace tavik
