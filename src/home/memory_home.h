#pragma once

// Where Tavik's memory (its data directory) lives. One rule for every
// program that opens the memory (tavik, tavik-init, tavik serve):
//
//   1. a directory the user named (tavik -C DIR, tavik-init DIR) is used as
//      it is, whatever it holds;
//   2. otherwise the current directory, when it holds at least one of
//      Tavik's data files (DataSetFileNames; anything by that name counts,
//      even a broken link, so that its problem is reported as before);
//   3. otherwise the memory home: $XDG_DATA_HOME/tavik when XDG_DATA_HOME
//      is an absolute path (a relative one is ignored, as the XDG base
//      directory rules ask), else $HOME/.local/share/tavik.
//
// With HomeUse::kCreate, a memory home that holds none of the data files yet
// (it does not exist, or is empty of them) is made private to the user (mode
// 0700, with the missing directories above it) and given the initial data
// set, as tavik-init writes it. A memory home that holds some of the files
// is used as it is, as any other directory.

#include <sys/types.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "storage/file_system.h"

namespace tavik {

// The mode of a memory home (and of the directories above it that are made
// with it): it holds private conversations, so only its owner may enter it.
inline constexpr mode_t kPrivateDirectoryMode = 0700;

// The environment values the rule reads; empty when unset.
struct HomeEnvironment {
  std::string xdg_data_home;
  std::string home;

  // The values of the running process's environment.
  static HomeEnvironment FromProcess();
};

// What LocateMemory does with a memory home that holds no data file yet.
enum class HomeUse {
  kCreate,    // makes it and writes the initial data set
  kLookOnly,  // changes nothing (tavik-init, which writes the files itself; --check)
};

// The directory chosen, and how.
struct MemoryLocation {
  enum class Source { kNamed, kCurrent, kHome };
  std::string path;  // the named directory or `current` as given, or the memory home
  Source source = Source::kNamed;
  // The files of the initial data set written now, when a new memory home
  // was made (kCreate only); empty otherwise.
  std::vector<std::string> created;
};

// No memory home can be named: neither XDG_DATA_HOME nor HOME is an
// absolute path. what() says so, for a one-line report.
class NoMemoryHome : public std::runtime_error {
 public:
  NoMemoryHome();
};

// The memory home that `env` names, without looking at the disk: the
// absolute path of rule 3 without trailing slashes; nothing when there is
// none.
std::optional<std::string> MemoryHomePath(const HomeEnvironment& env);

// True when `dir` holds anything by the name of one of Tavik's data files.
// A name that cannot be looked up for another reason than its absence
// (a directory that may not be searched) counts as held.
bool HoldsDataFile(const std::string& dir, FileSystem& fs = PosixFileSystem());

// Chooses the data directory by the rule above. `named` is the directory the
// user gave, if any; `current` the directory the program runs in. Throws
// NoMemoryHome when rule 3 applies and no home can be named, and FileError
// when a new memory home cannot be made ("create directory" naming the
// directory, or "create" naming a data file).
MemoryLocation LocateMemory(const std::optional<std::string>& named, const HomeEnvironment& env,
                            HomeUse use, FileSystem& fs = PosixFileSystem(),
                            const std::string& current = ".");

}  // namespace tavik
