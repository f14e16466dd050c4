#include "driver/program.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "common/convert.h"
#include "common/data_files.h"
#include "common/data_names.h"
#include "driver/conversation.h"
#include "driver/line_input.h"
#include "driver/program_exit.h"
#include "platform/console_factory.h"
#include "platform/system_services.h"

namespace tavik {

namespace {

constexpr std::string_view kUsage =
    "Usage: tavik [--help | --version]\n"
    "\n"
    "Chat with Tavik. Run it in a directory that holds the data files\n"
    "(create them with tavik-init). Type a line and press Enter; type bye\n"
    "or press Esc at the prompt to end.\n";

}  // namespace

int RunProgram(State& state) {
  RecoverDataFiles(state.data);
  AlignLineCounts(state.data,
                  {DataFileName(kIs1Base), DataFileName(kIs2Base), DataFileName(kIs3Base)});
  while (TOUPPER(CONVERSE(state)) != "BYE") {
  }
  FLUSHKEYS(state);
  return 0;
}

std::string DescribeFileError(const FileError& error) {
  std::string report = "tavik: error " + std::to_string(error.error_number()) + " on " +
                       error.operation() + " of " + error.file() + " (" +
                       std::strerror(error.error_number()) + ")";
  if (error.error_number() == ENOENT) {
    report += "; tavik-init creates the data files";
  }
  return report;
}

int Main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help") {
      std::fputs(kUsage.data(), stdout);
      return 0;
    }
    if (arg == "--version") {
      std::printf("tavik %s\n", TAVIK_VERSION);
      return 0;
    }
  }
  try {
    const auto lock = LockDataDir(DataDir("."));
    if (!lock) {
      std::fputs("tavik: another tavik is using this directory\n", stderr);
      return 1;
    }
    auto console = OpenConsole();
    SystemClock clock;
    SystemPause pause;
    SystemRandom random;
    State state(*console, clock, pause, random, DataDir("."));
    return RunProgram(state);
  } catch (const FileError& error) {
    RestoreTerminal();
    std::fprintf(stderr, "%s\n", DescribeFileError(error).c_str());
    return error.error_number() != 0 ? error.error_number() : 1;
  } catch (const ProgramExit& exit) {
    RestoreTerminal();
    return exit.status;
  }
}

}  // namespace tavik
