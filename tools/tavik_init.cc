// tavik-init [DIR]: prepares a data directory for tavik.

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "data_set.h"

namespace {

constexpr std::string_view kUsage =
    "Usage: tavik-init [DIR]\n"
    "\n"
    "Creates DIR (default: the current directory) if needed and writes every\n"
    "data file tavik needs that is missing there: the empty memories (br, sr,\n"
    "nouns, sent, is1, is2, is3, people), the settings pause.TVK, the adjective\n"
    "list ad.TVK and an empty transcript TAVIK.TXT. Existing files are never\n"
    "changed.\n";

}  // namespace

int main(int argc, char** argv) {
  std::string dir = ".";
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage.data(), stdout);
      return 0;
    }
    if (arg.starts_with("-") && arg != "-") {
      std::fprintf(stderr, "tavik-init: unknown option %s\n%s", argv[i], kUsage.data());
      return 2;
    }
    if (i != argc - 1) {
      std::fprintf(stderr, "tavik-init: give at most one directory\n");
      return 2;
    }
    dir = arg;
  }
  try {
    const auto created = tavik::CreateDataSet(dir);
    if (created.empty()) {
      std::printf("tavik-init: every data file is already in %s\n", dir.c_str());
    }
    for (const std::string& name : created) {
      std::printf("tavik-init: created %s/%s\n", dir.c_str(), name.c_str());
    }
    return 0;
  } catch (const tavik::FileError& error) {
    std::fprintf(stderr, "tavik-init: cannot %s %s in %s: %s\n", error.operation().c_str(),
                 error.file().c_str(), dir.c_str(), std::strerror(error.error_number()));
    return 1;
  }
}
