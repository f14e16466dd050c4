/*
 * Settles which directory a run works in and holds that directory's lock while it runs. The
 * functions share the process's current directory: the entering ones change it with chdir, and the
 * locked run takes "." as its data directory, so entering must come before locking. A failure to
 * enter is printed and returned as false, while an exception inside the locked run becomes an exit
 * status.
 */
#include "cli/memory_directory.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <utility>

#include "home/data_set.h"
#include "home/memory_home.h"
#include "storage/data_files.h"
#include "storage/file_error.h"

namespace tavik {

bool ChangeToDirectories(const std::vector<std::string>& directories, std::string_view program) {
  for (const std::string& directory : directories) {
    // Each relative name is resolved from the directory entered before it: "a" then "b" ends in
    // a/b. A failure leaves the process in the last one entered.
    if (::chdir(directory.c_str()) != 0) {
      std::fprintf(stderr, "%.*s: cannot change to directory '%s': %s\n",
                   static_cast<int>(program.size()), program.data(), directory.c_str(),
                   std::strerror(errno));
      return false;
    }
  }
  return true;
}

bool EnterMemoryHome(std::optional<std::string>& trace, std::string& made,
                     std::string_view program) {
  const std::string name(program);
  const HomeEnvironment environment = HomeEnvironment::FromProcess();
  MemoryLocation location;
  try {
    location = LocateMemory(std::nullopt, environment, HomeUse::kCreate);
  } catch (const NoMemoryHome& error) {
    std::fprintf(stderr, "%s: %s; name a data directory with -C DIR\n", name.c_str(),
                 error.what());
    return false;
  } catch (const FileError& error) {
    const std::string report = DescribeDataSetError(error, MemoryHomePath(environment).value());
    std::fprintf(stderr, "%s: %s\n", name.c_str(), report.c_str());
    return false;
  }
  if (location.source != MemoryLocation::Source::kHome) return true;
  // This must precede the chdir below: started in /work, "t.log" becomes "/work/t.log".
  if (trace && !trace->starts_with('/')) {
    std::error_code ignored;
    trace = std::filesystem::absolute(*trace, ignored).string();
  }
  if (::chdir(location.path.c_str()) != 0) {
    std::fprintf(stderr, "%s: cannot change to the memory's directory '%s': %s\n", name.c_str(),
                 location.path.c_str(), std::strerror(errno));
    return false;
  }
  // A home that already existed leaves `made` untouched, so a caller's empty string announces
  // nothing.
  if (!location.created.empty()) made = location.path;
  return true;
}

void AnnounceNewMemory(const std::string& path, std::string_view program) {
  if (path.empty()) return;
  std::fprintf(stderr, "%.*s: a new memory was made in %s\n", static_cast<int>(program.size()),
               program.data(), path.c_str());
}

// The status of a program that finds another tavik using its directory.
constexpr int kBusyStatus = 1;

int RunWithDirectoryLocked(std::string_view program, const std::function<int()>& run,
                           const std::function<int(std::exception_ptr)>& report) {
  // Declared outside the try so that the lock is still held while `report` handles an exception.
  std::optional<DataDirLock> lock;
  int status;
  try {
    if (auto taken = LockDataDir(DataDir("."))) lock.emplace(std::move(*taken));
    if (lock) {
      status = run();
    } else {
      std::fprintf(stderr, "%.*s: another tavik is using this directory\n",
                   static_cast<int>(program.size()), program.data());
      status = kBusyStatus;
    }
  } catch (...) {
    status = report(std::current_exception());
  }
  // The busy case has a nonzero status but no lock, so it leaves the other program's lock file
  // alone.
  if (lock && status != 0) lock->ReleaseAndRemoveIfCreated();
  return status;
}

}  // namespace tavik
