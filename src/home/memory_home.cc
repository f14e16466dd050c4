/*
 * Chooses the data directory by trying the named one, then the current one, then a home derived
 * from the environment. Only the last can be filled here, and only when the caller asks for it and
 * no data file is found there.
 */
#include "home/memory_home.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "home/data_set.h"

namespace tavik {

namespace {

std::string EnvironmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// `dir` and `below` joined by one slash, whatever slashes `dir` ends in.
std::string Below(std::string dir, std::string_view below) {
  while (!dir.empty() && dir.back() == '/') dir.pop_back();
  // For a dir of "/" the loop leaves the empty string, and the result is "/tavik" rather than
  // "//tavik".
  return dir + "/" + std::string(below);
}

}  // namespace

HomeEnvironment HomeEnvironment::FromProcess() {
  return {EnvironmentValue("XDG_DATA_HOME"), EnvironmentValue("HOME")};
}

NoMemoryHome::NoMemoryHome()
    : std::runtime_error(
          "no place for the memory: neither XDG_DATA_HOME nor HOME is an absolute path") {}

std::optional<std::string> MemoryHomePath(const HomeEnvironment& env) {
  if (env.xdg_data_home.starts_with('/')) return Below(env.xdg_data_home, "tavik");
  if (env.home.starts_with('/')) return Below(env.home, ".local/share/tavik");
  return std::nullopt;
}

bool HoldsDataFile(const std::string& dir, FileSystem& fs) {
  for (const std::string& name : DataSetFileNames()) {
    struct stat info;
    // ENOTDIR counts as absent too: it is what a look-up gives when dir itself is a plain file.
    if (fs.LinkStatus(dir + "/" + name, &info) == 0 || (errno != ENOENT && errno != ENOTDIR)) {
      return true;
    }
  }
  return false;
}

MemoryLocation LocateMemory(const std::optional<std::string>& named, const HomeEnvironment& env,
                            HomeUse use, FileSystem& fs, const std::string& current) {
  if (named) return {*named, MemoryLocation::Source::kNamed, {}};
  if (HoldsDataFile(current, fs)) return {current, MemoryLocation::Source::kCurrent, {}};
  const std::optional<std::string> home = MemoryHomePath(env);
  if (!home) throw NoMemoryHome();
  MemoryLocation location{*home, MemoryLocation::Source::kHome, {}};
  // One data file found is enough to skip the creation, so a partly filled home is not completed
  // here.
  if (use == HomeUse::kCreate && !HoldsDataFile(*home, fs)) {
    location.created = CreateDataSet(*home, kPrivateDirectoryMode, fs);
  }
  return location;
}

}  // namespace tavik
