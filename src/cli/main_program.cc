#include "cli/main_program.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "driver/program.h"
#include "driver/program_exit.h"
#include "driver/trace_log.h"
#include "home/data_set.h"
#include "home/memory_home.h"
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
};

// Applies an option's value to `options`; false (with `error` set) when the
// value is not acceptable.
using ApplyOption = bool (*)(std::string_view value, Options& options, std::string& error);

// One row per option, in the order the help lists them. `name` is "-X" for a
// short option (its value as "-X VALUE" or "-XVALUE") or "--name" for a long
// one ("--name VALUE" or "--name=VALUE"); `value` names the option's
// argument, empty when it takes none.
struct OptionSpec {
  std::string_view name;
  std::string_view value;
  std::string_view help;
  ApplyOption apply;
};

bool ApplySeed(std::string_view value, Options& options, std::string& error) {
  uint64_t seed = 0;
  const char* end = value.data() + value.size();
  const auto [stop, failure] = std::from_chars(value.data(), end, seed);
  if (value.empty() || failure != std::errc() || stop != end) {
    error = "--seed needs a whole number from 0 to 18446744073709551615, not '" +
            std::string(value) + "'";
    return false;
  }
  options.seed = seed;
  return true;
}

constexpr OptionSpec kOptions[] = {
    {"-C", "DIR",
     "run in DIR, as if tavik had been started there (entered before\n"
     "anything else; several are entered one after the other)",
     [](std::string_view value, Options& options, std::string&) {
       options.directories.emplace_back(value);
       return true;
     }},
    {"--seed", "N",
     "start the random generator from N: the same input then gives\n"
     "the same answers, typos and files (by default the time of day\n"
     "seeds it)",
     ApplySeed},
    {"--trace", "FILE",
     "append to FILE, for every turn, the parsed words and their\n"
     "tags, the rule that answered and where a learned answer came\n"
     "from (FILE is taken after -C)",
     [](std::string_view value, Options& options, std::string&) {
       options.trace = std::string(value);
       return true;
     }},
    {"--help", "", "show this help and exit",
     [](std::string_view, Options& options, std::string&) { return options.help = true; }},
    {"--version", "", "show the version and exit",
     [](std::string_view, Options& options, std::string&) { return options.version = true; }},
};

std::string Usage() {
  std::string usage = "Usage: tavik";
  for (const OptionSpec& option : kOptions) {
    usage += " [" + std::string(option.name);
    if (!option.value.empty()) usage += " " + std::string(option.value);
    usage += "]";
  }
  usage +=
      "\n"
      "\n"
      "Chat with Tavik. What Tavik learns is kept in the current directory when\n"
      "it holds Tavik's data files, else in $XDG_DATA_HOME/tavik or\n"
      "~/.local/share/tavik, made on first use. Type a line and press Enter;\n"
      "type bye or press Esc at the prompt to end.\n"
      "\n"
      "Options:\n";
  constexpr size_t kHelpColumn = 14;
  for (const OptionSpec& option : kOptions) {
    std::string head = "  " + std::string(option.name);
    if (!option.value.empty()) head += " " + std::string(option.value);
    head.resize(std::max(kHelpColumn, head.size() + 2), ' ');
    usage += head;
    for (const char c : option.help) {
      usage += c;
      if (c == '\n') usage.append(kHelpColumn, ' ');
    }
    usage += '\n';
  }
  return usage;
}

bool IsLong(const OptionSpec& option) {
  return option.name.starts_with("--");
}

// Reads the arguments into `options`. Words that are not options are ignored,
// and so is everything after "--". Returns an error text, empty when the
// arguments were fine.
std::string ParseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--") break;
    if (!arg.starts_with('-')) continue;
    const OptionSpec* found = nullptr;
    std::optional<std::string_view> value;
    for (const OptionSpec& option : kOptions) {
      if (arg == option.name) {
        found = &option;
      } else if (arg.starts_with(option.name) && !option.value.empty()) {
        // A value attached to the name: "--seed=5", "-Cdir".
        const std::string_view rest = arg.substr(option.name.size());
        if (!IsLong(option)) {
          value = rest;
        } else if (rest.starts_with('=')) {
          value = rest.substr(1);
        } else {
          continue;
        }
        found = &option;
      } else if (IsLong(option) && arg.starts_with(std::string(option.name) + "=")) {
        return std::string(option.name) + " takes no value";
      }
      if (found != nullptr) break;
    }
    if (found == nullptr) return "unknown option '" + std::string(arg) + "'";
    if (!found->value.empty() && !value) {
      if (i + 1 >= argc) {
        return std::string(found->name) + " needs a value (" + std::string(found->value) + ")";
      }
      value = argv[++i];
    }
    std::string error;
    if (!found->apply(value.value_or(""), options, error)) return error;
  }
  return "";
}

// Enters the directories of -C in turn; false, after a one-line report, when
// one cannot be entered.
bool EnterDirectories(const Options& options) {
  for (const std::string& directory : options.directories) {
    if (::chdir(directory.c_str()) != 0) {
      std::fprintf(stderr, "tavik: cannot change to directory '%s': %s\n", directory.c_str(),
                   std::strerror(errno));
      return false;
    }
  }
  return true;
}

// The status of a tavik that finds another one using its directory.
constexpr int kBusyStatus = 1;

// Enters the memory home when the current directory holds none of the data
// files, making it with the initial data set on first use; `made` is then
// the home's path. A relative trace file stays relative to the directory
// tavik was started in. False after a one-line report when there is no home
// or it cannot be made or entered.
bool EnterMemoryHome(Options& options, std::string& made) {
  const HomeEnvironment environment = HomeEnvironment::FromProcess();
  MemoryLocation location;
  try {
    location = LocateMemory(std::nullopt, environment, HomeUse::kCreate);
  } catch (const NoMemoryHome& error) {
    std::fprintf(stderr, "tavik: %s; name a data directory with -C DIR\n", error.what());
    return false;
  } catch (const FileError& error) {
    const std::string report = DescribeDataSetError(error, MemoryHomePath(environment).value());
    std::fprintf(stderr, "tavik: %s\n", report.c_str());
    return false;
  }
  if (location.source != MemoryLocation::Source::kHome) return true;
  if (options.trace && !options.trace->starts_with('/')) {
    std::error_code ignored;
    options.trace = std::filesystem::absolute(*options.trace, ignored).string();
  }
  if (::chdir(location.path.c_str()) != 0) {
    std::fprintf(stderr, "tavik: cannot change to the memory's directory '%s': %s\n",
                 location.path.c_str(), std::strerror(errno));
    return false;
  }
  if (!location.created.empty()) made = location.path;
  return true;
}

void AnnounceNewMemory(const std::string& path) {
  if (path.empty()) return;
  std::fprintf(stderr, "tavik: a new memory was made in %s\n", path.c_str());
}

// The conversations in the current directory, which this run has locked:
// the trace file, the real platform services, the exit status.
int RunInCurrentDirectory(const Options& options) {
  std::optional<TraceLog> trace;
  if (options.trace) {
    try {
      trace.emplace(*options.trace);
    } catch (const FileError& error) {
      std::fprintf(stderr, "tavik: cannot open the trace file '%s': %s\n", options.trace->c_str(),
                   error.reason().c_str());
      return 2;
    }
  }
  auto console = OpenConsole();
  SystemClock clock;
  SystemPause pause;
  SystemRandom random = options.seed ? SystemRandom(*options.seed) : SystemRandom();
  State state(*console, clock, pause, random, DataDir("."));
  if (trace) state.trace_log = &*trace;
  return RunProgram(state);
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
  Options options;
  if (const std::string error = ParseOptions(argc, argv, options); !error.empty()) {
    std::fprintf(stderr, "tavik: %s\nTry 'tavik --help'.\n", error.c_str());
    return 2;
  }
  if (options.help) {
    std::fputs(Usage().c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::printf("tavik %s\n", TAVIK_VERSION);
    return 0;
  }
  if (!EnterDirectories(options)) return 2;
  std::string new_memory;
  if (options.directories.empty() && !EnterMemoryHome(options, new_memory)) return 1;
  // On a terminal the conversation's screen would hide the line at once, so
  // it is printed when the terminal is given back.
  const bool announce_at_end = !new_memory.empty() && ::isatty(STDERR_FILENO);
  const auto announce = [&] { AnnounceNewMemory(new_memory); };
  if (!announce_at_end) announce();
  std::optional<DataDirLock> lock;
  int status;
  try {
    if (auto taken = LockDataDir(DataDir("."))) lock.emplace(std::move(*taken));
    if (lock) {
      status = RunInCurrentDirectory(options);
    } else {
      std::fputs("tavik: another tavik is using this directory\n", stderr);
      status = kBusyStatus;
    }
  } catch (...) {
    status = ReportEnding(std::current_exception());
  }
  if (lock && status != 0) lock->ReleaseAndRemoveIfCreated();
  if (announce_at_end) announce();
  return status;
}

}  // namespace tavik
