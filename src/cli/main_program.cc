#include "cli/main_program.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/memory_directory.h"
#include "cli/option_table.h"
#include "cli/serve_command.h"
#include "cli/store_url.h"
#include "cli/trace_file.h"
#include "driver/program.h"
#include "driver/program_exit.h"
#include "driver/trace_log.h"
#include "platform/console_factory.h"
#include "platform/system_services.h"
#include "storage/data_files.h"

namespace tavik {

namespace {

// What the command line asks for.
struct Options {
  bool help = false;
  bool version = false;
  std::vector<std::string> directories;  // -C, entered in order
  std::optional<uint64_t> seed;
  std::optional<std::string> trace;
  std::optional<std::string> store;
};

using Spec = OptionSpec<Options>;

constexpr Spec kOptions[] = {
    {"-C", "DIR",
     "run in DIR, as if tavik had been started there (entered before\n"
     "anything else; several are entered one after the other)",
     ApplyDirectory<Options>},
    {"--seed", "N",
     "start the random generator from N: the same input then gives\n"
     "the same answers, typos and files (by default the time of day\n"
     "seeds it)",
     ApplySeed<Options>},
    {"--trace", "FILE",
     "append to FILE, for every turn, the parsed words and their\n"
     "tags, the rule that answered and where a learned answer came\n"
     "from (FILE is taken after -C)",
     ApplyTrace<Options>},
    {"--store", "URL", kStoreHelp, ApplyStore<Options>},
    {"--help", "", "show this help and exit", ApplyHelp<Options>},
    {"--version", "", "show the version and exit", ApplyVersion<Options>},
};

std::string Usage() {
  return OptionUsage<Options>(
      "tavik", kOptions,
      "Chat with Tavik. Run it in a directory that holds the data files\n"
      "(create them with tavik-init). Type a line and press Enter; type bye\n"
      "or press Esc at the prompt to end.\n"
      "\n"
      "  tavik serve [OPTION]...  lets people chat with Tavik in their browsers\n"
      "                           instead (see tavik serve --help)\n",
      14);
}

// The conversations on `data`, whose memory is `store` (null: the data
// files of `data`): the trace file, the real platform services, the exit
// status.
int Converse(const Options& options, DataDir data, MemoryStore* store) {
  std::optional<TraceLog> trace;
  if (!OpenTraceFile(options.trace, "tavik", trace)) return 2;
  auto console = OpenConsole();
  SystemClock clock;
  SystemPause pause;
  SystemRandom random = options.seed ? SystemRandom(*options.seed) : SystemRandom();
  State state(*console, clock, pause, random, std::move(data), store);
  if (trace) state.trace_log = &*trace;
  return RunProgram(state);
}

// The conversations with the memory in a store: no data directory is
// used or locked (the database orders the work of every tavik on it).
int RunOnStore(const Options& options) {
  StoreRun run;
  if (!run.Open(*options.store, "tavik")) return 1;
  try {
    return Converse(options, DataDir(run.scratch()), &run.store());
  } catch (...) {
    return ReportEnding(std::current_exception());
  }
}

}  // namespace

int ReportEnding(std::exception_ptr ending) {
  RestoreTerminal();
  try {
    std::rethrow_exception(ending);
  } catch (const FileError& error) {
    std::fprintf(stderr, "%s\n", DescribeFileError(error).c_str());
    return error.error_number() != 0 ? error.error_number() : 1;
  } catch (const ProgramExit& exit) {
    return exit.status;
  } catch (const StoreError& error) {
    std::fprintf(stderr, "tavik: %s\n", error.what());
    return 1;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "tavik: %s\n", error.what());
  } catch (...) {
    std::fputs("tavik: internal error\n", stderr);
  }
  return kInternalErrorStatus;
}

int Main(int argc, char** argv) {
  OpenClosedStandardDescriptors();
  // A closed output (tavik | head) shows as a failed write, which the console
  // takes as the end of input, rather than killing the program unsaved.
  std::signal(SIGPIPE, SIG_IGN);
  if (argc >= 2 && std::string_view(argv[1]) == kServeCommand) return ExecServer(argc, argv);
  Options options;
  if (const std::optional<int> status =
          TakeCommandLine<Options>("tavik", TAVIK_VERSION, argc, argv, kOptions, options, Usage)) {
    return *status;
  }
  if (!ChangeToDirectories(options.directories, "tavik")) return 2;
  if (options.store) return RunOnStore(options);
  std::string new_memory;
  if (options.directories.empty() && !EnterMemoryHome(options.trace, new_memory, "tavik")) {
    return 1;
  }
  // On a terminal the conversation's screen would hide the line at once, so
  // it is printed when the terminal is given back.
  const bool announce_at_end = !new_memory.empty() && ::isatty(STDERR_FILENO);
  const auto announce = [&] { AnnounceNewMemory(new_memory, "tavik"); };
  if (!announce_at_end) announce();
  const int status = RunWithDirectoryLocked(
      "tavik", [&] { return Converse(options, DataDir("."), nullptr); }, ReportEnding);
  if (announce_at_end) announce();
  return status;
}

}  // namespace tavik
