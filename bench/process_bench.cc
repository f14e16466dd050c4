// bench_process: whole-process figures of tavik in plain mode (stdin and
// stdout pipes, delay 0) on the reference data set, and of peer programs
// given on the command line, all from one run.
//
//   bench_process --tavik PATH [--facts 0,1000,10000,100000] [--work DIR]
//                 [--startups N] [--peer NAME=COMMAND ...]
//
// For tavik at each fact count, on a freshly written reference data set:
// - the first run on it (it gives the name and says bye): the fact index is
//   built then, and kept beside the files when they are large enough; its
//   time and its peak memory;
// - then, the fact counts taking turns, N times each: start-up (from
//   posix_spawn to the first prompt, the name question, read on the pipe), a
//   whole run that gives the name and says bye, and in this process the
//   first fact look-up after a start (a fresh data directory object: the
//   start's fact work, then one count and fact of a stored subject);
// - a scripted conversation of the 200 reference lines on a second data set
//   (warmed by one such first run), each turn timed from the line written to
//   the next prompt read (all of the turn's work is done by then), median
//   and p99; the conversations at all fact counts take turns line by line;
// - beside the turns, the files each turn replaced and appended to. Before a
//   turn every file of the data directory is held open, so no inode number
//   can be reused while the turn runs; after it a file whose path names
//   another inode was replaced (and an identical replace, when its bytes are
//   the old ones), a file that kept its inode and grew was appended to;
// - the floor of those operations, measured right after each turn in a
//   scratch directory on the same file system: a replace as the data-file
//   module does it (write a scratch file of the new size, fsync, close,
//   rename over the old file) and an append (open with O_APPEND, write the
//   grown bytes, close);
// - peak memory: the conversation's process's VmHWM after the last line (its
//   peak resident set since its exec);
// - the per-reply work in process: the same 200 lines through RunTurn in
//   this process with the bench fakes;
// - the figures against those at 10 000 facts (else the smallest count).
// For each peer (a command that prints "ready", then "> " after every reply,
// and writes one line per reply with the microseconds its reply took to the
// file named by BENCH_REPLY_TIMES): start-up to its first prompt, the same
// conversation, its own per-reply time and its peak memory; then Tavik's
// figures as ratios to the peers'.
//
// Tables go to stdout in Markdown; the per-turn figures to WORK/turns.csv.
// The child process is child_process.h's, the file census and the floor
// file_census.h's.
//
// Longer than most files: the runs and the report that sets them side by
// side serve only each other and read best in one place.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "child_process.h"
#include "figures.h"
#include "file_census.h"
#include "memory/facts.h"
#include "reference_data.h"
#include "turn_world.h"

namespace tavik::bench {
namespace {

using Clock = std::chrono::steady_clock;

// ---- runs ----

struct Options {
  std::string tavik;
  std::vector<int> facts = {0, 1000, 10000, 100000};
  std::string work;
  int startups = 21;
  std::vector<std::pair<std::string, std::string>> peers;  // name, command
};

struct StartupFigures {
  double median_ms = NAN;
  double min_ms = NAN;
};

// Start-up to the first prompt; the input is then closed and the child
// allowed to end by itself.
StartupFigures MeasureStartup(const std::vector<std::string>& argv, const std::string& cwd,
                              std::string_view first_prompt, int runs, const std::string& log,
                              const std::vector<std::pair<std::string, std::string>>& env = {}) {
  std::vector<double> times;
  for (int k = 0; k < runs; ++k) {
    const auto start = Clock::now();
    Child child(argv, cwd, env, log);
    if (!child.WaitFor(first_prompt)) {
      throw std::runtime_error("no first prompt from " + argv[0] + "; output: " + child.Output());
    }
    times.push_back(MsSince(start, Clock::now()));
    child.Finish();
  }
  StartupFigures f;
  f.median_ms = Median(times);
  f.min_ms = *std::min_element(times.begin(), times.end());
  return f;
}

struct TurnRecord {
  std::string kind;
  std::string line;
  double ms = 0;
  TurnFiles files;
  double floor_ms = 0;
};

struct ConversationFigures {
  std::vector<TurnRecord> turns;
  long peak_kib = 0;
  std::vector<double> reply_us;  // the program's own per-reply times (peers)
};

std::vector<double> Column(const std::vector<TurnRecord>& turns, double TurnRecord::*field) {
  std::vector<double> v;
  for (const TurnRecord& t : turns) v.push_back(t.*field);
  return v;
}

bool HelpMentions(const std::string& tavik, const std::string& option) {
  const std::string command = "'" + tavik + "' --help 2>/dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return false;
  std::string text;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
  ::pclose(pipe);
  return text.find(option) != std::string::npos;
}

// The turn prompt of the reference user.
std::string TurnPrompt() {
  std::string prompt = "\n";
  for (char c : std::string(kReferenceUser)) {
    prompt += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return prompt + "> ";
}

// A conversation of tavik's, one turn at a time, so that the conversations
// at several fact counts can take turns line by line and share the
// machine's ups and downs.
class TavikConversation {
 public:
  TavikConversation(const Options& o, const std::vector<std::string>& argv, std::string dir)
      : dir_(std::move(dir)), child_(argv, dir_, {}, o.work + "/tavik.stderr") {
    if (!child_.WaitFor("\n> ")) throw std::runtime_error("no name prompt: " + child_.Output());
    child_.Clear();
    child_.Send(std::string(kReferenceUser) + "\n");
    if (!child_.WaitFor(prompt_)) throw std::runtime_error("no turn prompt: " + child_.Output());
  }
  void Turn(const ReferenceLine& line, Floor& floor) {
    child_.Clear();
    std::vector<HeldFile> held = HoldFiles(dir_);
    const auto start = Clock::now();
    child_.Send(line.text + "\n");
    if (!child_.WaitFor(prompt_)) {
      throw std::runtime_error("no prompt after \"" + line.text + "\": " + child_.Output());
    }
    TurnRecord record;
    record.ms = MsSince(start, Clock::now());
    record.kind = line.kind;
    record.line = line.text;
    record.files = CompareFiles(dir_, held);
    record.floor_ms = floor.Replay(record.files.ops);
    figures_.turns.push_back(std::move(record));
  }
  ConversationFigures Finish() {
    figures_.peak_kib = child_.PeakKib();
    child_.Clear();
    child_.Send("bye\n");
    child_.Finish();
    if (!WIFEXITED(child_.Status()) || WEXITSTATUS(child_.Status()) != 0) {
      throw std::runtime_error("tavik did not end with status 0 after bye");
    }
    return std::move(figures_);
  }

 private:
  std::string dir_;
  std::string prompt_ = TurnPrompt();
  Child child_;
  ConversationFigures figures_;
};

// Waits until files just written are older than a timestamp step, as the
// data files are when a run starts on them (tavik reads files changed
// within a step again, to be sure of them).
void SettleFiles() {
  ::usleep(30000);
}

// A whole run of tavik that gives the name and says bye: from the start
// of the process to its end, and its peak memory up to the first turn
// (VmHWM: the peak resident set since its exec).
struct ShortRun {
  double ms = NAN;
  long peak_kib = 0;
};
ShortRun NameAndBye(const Options& o, const std::vector<std::string>& argv,
                    const std::string& dir) {
  const auto start = Clock::now();
  Child child(argv, dir, {}, o.work + "/tavik.stderr");
  if (!child.WaitFor("\n> ")) throw std::runtime_error("no name prompt: " + child.Output());
  child.Send(std::string(kReferenceUser) + "\n");
  if (!child.WaitFor(TurnPrompt())) throw std::runtime_error("no turn prompt: " + child.Output());
  // The start's work is done by the first turn's prompt.
  const long peak_kib = child.PeakKib();
  child.Send("bye\n");
  child.Finish();
  ShortRun run;
  run.ms = MsSince(start, Clock::now());
  run.peak_kib = peak_kib;
  if (!WIFEXITED(child.Status()) || WEXITSTATUS(child.Status()) != 0) {
    throw std::runtime_error("tavik did not end with status 0 after bye");
  }
  return run;
}

// The first fact look-up after a start, in this process: a fresh data
// directory object on `dir` (nothing known, as in a new process), the
// start's work on the facts (recovery, the index taken from the side file
// or built, alignment), then one look-up as the introduction makes it: the
// count and the fact of a subject the reference data holds.
struct FirstLookUp {
  std::vector<double> start_us;
  std::vector<double> lookup_us;
};
FirstLookUp MeasureFirstLookUp(const std::string& dir, int runs) {
  FirstLookUp f;
  FixedClock clock;
  SeededRandom random(kReferenceSeed);
  for (int k = 0; k < runs; ++k) {
    RunContext state(clock, random, DataDir(dir));
    state.user_name = kReferenceUser;
    const auto start = Clock::now();
    RecoverDataFiles(state.data);
    StartFacts(state);
    const auto started = Clock::now();
    const Line255 key("the garden ");
    const int32_t n = CountFactsAbout(state, key);
    FactAbout(state, key, n, false);
    f.start_us.push_back(1000 * MsSince(start, started));
    f.lookup_us.push_back(1000 * MsSince(started, Clock::now()));
  }
  return f;
}

ConversationFigures PeerConversation(const Options& o, const std::string& name,
                                     const std::vector<std::string>& argv,
                                     const std::vector<std::string>& lines) {
  ConversationFigures figures;
  const std::string times_file = o.work + "/" + name + ".reply-times";
  std::filesystem::remove(times_file);
  Child child(argv, o.work, {{"BENCH_REPLY_TIMES", times_file}}, o.work + "/" + name + ".stderr");
  if (!child.WaitFor("\n> ")) throw std::runtime_error(name + ": no prompt: " + child.Output());
  for (const std::string& line : lines) {
    child.Clear();
    const auto start = Clock::now();
    child.Send(line + "\n");
    if (!child.WaitFor("\n> ")) throw std::runtime_error(name + ": no reply to " + line);
    TurnRecord record;
    record.ms = MsSince(start, Clock::now());
    record.line = line;
    figures.turns.push_back(std::move(record));
  }
  figures.peak_kib = child.PeakKib();
  child.Finish();
  for (const std::string& t : ReadLinesFile(times_file)) {
    if (!t.empty()) figures.reply_us.push_back(std::stod(t));
  }
  return figures;
}

// Tavik's own per-turn work in this process, the lines once each.
std::vector<double> InProcessTurns(int facts, const std::vector<std::string>& lines) {
  TurnWorld world(facts, lines);
  std::vector<double> us;
  for (size_t k = 0; k < lines.size(); ++k) {
    const auto start = Clock::now();
    world.Turn();
    us.push_back(1000 * MsSince(start, Clock::now()));
  }
  return us;
}

std::vector<std::string> SplitWords(const std::string& command) {
  std::istringstream in(command);
  std::vector<std::string> words;
  std::string w;
  while (in >> w) words.push_back(w);
  return words;
}

Options ParseOptions(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool value = i + 1 < argc;
    if (arg == "--tavik" && value) {
      o.tavik = std::filesystem::absolute(argv[++i]).string();
    } else if (arg == "--work" && value) {
      o.work = std::filesystem::absolute(argv[++i]).string();
    } else if (arg == "--startups" && value) {
      o.startups = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--facts" && value) {
      o.facts.clear();
      std::stringstream list(argv[++i]);
      std::string item;
      while (std::getline(list, item, ',')) o.facts.push_back(std::stoi(item));
    } else if (arg == "--peer" && value) {
      const std::string spec = argv[++i];
      const size_t eq = spec.find('=');
      if (eq == std::string::npos) throw std::runtime_error("--peer wants NAME=COMMAND");
      o.peers.emplace_back(spec.substr(0, eq), spec.substr(eq + 1));
    } else {
      throw std::runtime_error("unknown argument " + std::string(arg));
    }
  }
  if (o.tavik.empty()) throw std::runtime_error("--tavik PATH is required");
  if (o.work.empty()) o.work = ScratchRoot() + "/tavik-bench-process";
  return o;
}

struct TavikAtCount {
  int facts;
  ShortRun cold;  // name and bye on the fresh data set: the index is built
  StartupFigures startup;
  std::vector<double> startup_ms;
  std::vector<double> name_and_bye_ms;
  FirstLookUp first_lookup;
  ConversationFigures conversation;
  std::vector<double> in_process_us;
};

std::string Verdict(bool met) {
  return met ? "met" : "**missed**";
}

// How the figures grow with the facts, against the reference count (10 000
// facts, else the smallest): the turns (their median, and the median of
// what each turn took beyond its floor), a run that gives the name and says
// bye, its first run on the fresh data set (which builds the index), the
// peak memory, and the first fact look-up after a start.
void ReportScaling(const std::vector<TavikAtCount>& results) {
  if (results.empty()) return;
  const TavikAtCount* base = &results.front();
  for (const TavikAtCount& r : results) {
    if (r.facts == 10000) base = &r;
  }
  const auto above_floor = [](const TavikAtCount& r) {
    std::vector<double> v;
    for (const TurnRecord& t : r.conversation.turns) v.push_back(t.ms - t.floor_ms);
    return Median(v);
  };
  const auto turns = [](const TavikAtCount& r) {
    return Median(Column(r.conversation.turns, &TurnRecord::ms));
  };
  std::printf("\n### Growing with the facts: against %d facts, the conversations taking turns\n\n",
              base->facts);
  std::printf(
      "| facts | turn median (ms) | ratio | turn beyond its floor, median (ms) | ratio | name and "
      "bye, median (ms) | ratio | first name and bye on the fresh set (ms) | peak RSS (MiB) | "
      "peak RSS of the first run (MiB) |\n|---|---|---|---|---|---|---|---|---|---|\n");
  for (const TavikAtCount& r : results) {
    std::printf("| %d | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n", r.facts,
                Fixed(turns(r), 3).c_str(), Fixed(turns(r) / turns(*base), 2).c_str(),
                Fixed(above_floor(r), 3).c_str(),
                Fixed(above_floor(r) / above_floor(*base), 2).c_str(),
                Fixed(Median(r.name_and_bye_ms), 2).c_str(),
                Fixed(Median(r.name_and_bye_ms) / Median(base->name_and_bye_ms), 2).c_str(),
                Fixed(r.cold.ms, 1).c_str(), Fixed(r.conversation.peak_kib / 1024.0, 1).c_str(),
                Fixed(r.cold.peak_kib / 1024.0, 1).c_str());
  }
  std::printf(
      "\nThe first fact look-up after a start, in process (a fresh data directory object on the "
      "name-and-bye data set; medians of the runs):\n\n");
  std::printf(
      "| facts | the start's fact work (µs) | the first look-up (µs) | look-up ≤ 1 ms |\n"
      "|---|---|---|---|\n");
  for (const TavikAtCount& r : results) {
    const double lookup = Median(r.first_lookup.lookup_us);
    std::printf("| %d | %s | %s | %s |\n", r.facts,
                Fixed(Median(r.first_lookup.start_us), 1).c_str(), Fixed(lookup, 1).c_str(),
                Verdict(lookup <= 1000).c_str());
  }
}

int Run(const Options& o) {
  std::filesystem::remove_all(o.work);
  std::filesystem::create_directories(o.work);
  std::vector<std::string> kinds;
  const std::vector<ReferenceLine> kinded = ReferenceLinesWithKinds(kReferenceSeed, &kinds);
  const std::vector<std::string> lines = ReferenceLines();
  WriteLinesFile(o.work + "/reference-lines.txt", lines);
  // The whole conversation's input, for running tavik under a profiler.
  std::vector<std::string> input = {kReferenceUser};
  input.insert(input.end(), lines.begin(), lines.end());
  input.push_back("bye");
  WriteLinesFile(o.work + "/conversation-input.txt", input);
  Floor floor(o.work + "/floor");

  std::vector<std::string> tavik_argv = {o.tavik};
  const bool seeded = HelpMentions(o.tavik, "--seed");
  if (seeded) tavik_argv.insert(tavik_argv.end(), {"--seed", "1"});

  // Each fact count on its own data set: first a run that gives the name
  // and says bye on the fresh set (it builds the fact index, and keeps it
  // when the facts are large enough), then the figures of a run as it
  // usually is.
  std::vector<TavikAtCount> results;
  std::vector<std::unique_ptr<TavikConversation>> conversations;
  std::vector<std::string> startup_dirs;
  for (int facts : o.facts) {
    std::fprintf(stderr, "bench_process: tavik with %d facts\n", facts);
    TavikAtCount r;
    r.facts = facts;
    r.in_process_us = InProcessTurns(facts, lines);
    const std::string startup_dir = o.work + "/startup-" + std::to_string(facts);
    WriteReferenceDataSet(startup_dir, facts);
    SettleFiles();
    r.cold = NameAndBye(o, tavik_argv, startup_dir);
    startup_dirs.push_back(startup_dir);
    results.push_back(std::move(r));
  }
  // The runs at the several fact counts take turns too, so that they share
  // the machine's ups and downs.
  for (int k = 0; k < o.startups; ++k) {
    for (size_t c = 0; c < results.size(); ++c) {
      const StartupFigures one =
          MeasureStartup(tavik_argv, startup_dirs[c], "\n> ", 1, o.work + "/tavik.stderr");
      results[c].startup_ms.push_back(one.median_ms);
      results[c].name_and_bye_ms.push_back(NameAndBye(o, tavik_argv, startup_dirs[c]).ms);
      const FirstLookUp lookup = MeasureFirstLookUp(startup_dirs[c], 1);
      results[c].first_lookup.start_us.push_back(lookup.start_us.front());
      results[c].first_lookup.lookup_us.push_back(lookup.lookup_us.front());
    }
  }
  for (TavikAtCount& r : results) {
    r.startup.median_ms = Median(r.startup_ms);
    r.startup.min_ms = *std::min_element(r.startup_ms.begin(), r.startup_ms.end());
    const std::string dir = o.work + "/conversation-" + std::to_string(r.facts);
    WriteReferenceDataSet(dir, r.facts);
    SettleFiles();
    NameAndBye(o, tavik_argv, dir);
    conversations.push_back(std::make_unique<TavikConversation>(o, tavik_argv, dir));
  }
  // The conversations take turns, line by line.
  for (const ReferenceLine& line : kinded) {
    for (auto& conversation : conversations) conversation->Turn(line, floor);
  }
  for (size_t k = 0; k < results.size(); ++k) results[k].conversation = conversations[k]->Finish();

  struct PeerResult {
    std::string name;
    StartupFigures startup;
    ConversationFigures conversation;
  };
  std::vector<PeerResult> peers;
  for (const auto& [name, command] : o.peers) {
    std::fprintf(stderr, "bench_process: peer %s\n", name.c_str());
    PeerResult p;
    p.name = name;
    const std::vector<std::string> argv = SplitWords(command);
    p.startup = MeasureStartup(argv, o.work, "\n> ", o.startups, o.work + "/" + name + ".stderr",
                               {{"BENCH_REPLY_TIMES", "/dev/null"}});
    p.conversation = PeerConversation(o, name, argv, lines);
    peers.push_back(std::move(p));
  }

  std::ofstream csv(o.work + "/turns.csv");
  csv << "facts,turn,ms,replaced,appended,identical,floor_ms,kind,line\n";
  for (const TavikAtCount& r : results) {
    int k = 0;
    for (const TurnRecord& t : r.conversation.turns) {
      csv << r.facts << ',' << ++k << ',' << Fixed(t.ms, 4) << ',' << t.files.replaced << ','
          << t.files.appended << ',' << t.files.identical << ',' << Fixed(t.floor_ms, 4) << ",\""
          << t.kind << "\",\"" << t.line << "\"\n";
    }
  }

  std::printf("### Whole process: %zu reference lines through the plain mode, delay 0%s\n\n",
              lines.size(), seeded ? " (--seed 1)" : "");
  std::printf(
      "| facts | start-up median (ms) | turn median (ms) | turn p99 (ms) | floor median (ms) | "
      "floor p99 (ms) | median ≤ 1.3×floor+0.1 | p99 ≤ 3×floor+1 | replaced / turn (mean, max) | "
      "appended / turn (mean, max) | identical replaces | peak RSS (MiB) |\n");
  std::printf("|---|---|---|---|---|---|---|---|---|---|---|---|\n");
  std::map<std::string, int> identical_by_file;
  for (const TavikAtCount& r : results) {
    const auto& turns = r.conversation.turns;
    const std::vector<double> ms = Column(turns, &TurnRecord::ms);
    const std::vector<double> floor_ms = Column(turns, &TurnRecord::floor_ms);
    double replaced = 0, appended = 0;
    int max_replaced = 0, max_appended = 0, identical = 0;
    for (const TurnRecord& t : turns) {
      replaced += t.files.replaced;
      appended += t.files.appended;
      max_replaced = std::max(max_replaced, t.files.replaced);
      max_appended = std::max(max_appended, t.files.appended);
      identical += t.files.identical;
      for (const std::string& n : t.files.identical_names) ++identical_by_file[n];
    }
    const double n = static_cast<double>(turns.size());
    const double median = Median(ms), p99 = Percentile(ms, 99);
    const double floor_median = Median(floor_ms), floor_p99 = Percentile(floor_ms, 99);
    std::printf("| %d | %s | %s | %s | %s | %s | %s (%s) | %s (%s) | %s, %d | %s, %d | %d | %s |\n",
                r.facts, Fixed(r.startup.median_ms, 2).c_str(), Fixed(median, 3).c_str(),
                Fixed(p99, 3).c_str(), Fixed(floor_median, 3).c_str(), Fixed(floor_p99, 3).c_str(),
                Verdict(median <= 1.3 * floor_median + 0.1).c_str(),
                Fixed(1.3 * floor_median + 0.1, 3).c_str(),
                Verdict(p99 <= 3 * floor_p99 + 1).c_str(), Fixed(3 * floor_p99 + 1, 3).c_str(),
                Fixed(replaced / n, 2).c_str(), max_replaced, Fixed(appended / n, 2).c_str(),
                max_appended, identical, Fixed(r.conversation.peak_kib / 1024.0, 1).c_str());
  }
  ReportScaling(results);
  if (!identical_by_file.empty()) {
    std::printf("\nIdentical replaces by file (all fact counts):");
    for (const auto& [name, count] : identical_by_file) std::printf(" %s %d;", name.c_str(), count);
    std::printf("\n");
  }

  // By kind of line: the turn median at each fact count, and the files and
  // the floor over all of them.
  std::printf(
      "\nTurns by kind of line (median ms at each fact count; files and floor over all):\n\n");
  std::printf("| kind | lines |");
  for (const TavikAtCount& r : results) std::printf(" %d facts |", r.facts);
  std::printf(" replaced / turn | appended / turn | floor median (ms) |\n|---|---|");
  for (size_t k = 0; k < results.size(); ++k) std::printf("---|");
  std::printf("---|---|---|\n");
  for (const std::string& kind : kinds) {
    int lines_of_kind = 0;
    for (const ReferenceLine& l : kinded) lines_of_kind += l.kind == kind;
    std::printf("| %s | %d |", kind.c_str(), lines_of_kind);
    double replaced = 0, appended = 0, n = 0;
    std::vector<double> floors;
    for (const TavikAtCount& r : results) {
      std::vector<double> ms;
      for (const TurnRecord& t : r.conversation.turns) {
        if (t.kind != kind) continue;
        ms.push_back(t.ms);
        replaced += t.files.replaced;
        appended += t.files.appended;
        floors.push_back(t.floor_ms);
        ++n;
      }
      std::printf(" %s |", Fixed(Median(ms), 3).c_str());
    }
    std::printf(" %s | %s | %s |\n", Fixed(replaced / n, 2).c_str(), Fixed(appended / n, 2).c_str(),
                Fixed(Median(floors), 3).c_str());
  }

  std::printf("\n### Tavik's turn inside the process (RunTurn, the same lines once each)\n\n");
  std::printf("| facts | median (µs) | p99 (µs) |\n|---|---|---|\n");
  for (const TavikAtCount& r : results) {
    std::printf("| %d | %s | %s |\n", r.facts, Fixed(Median(r.in_process_us), 1).c_str(),
                Fixed(Percentile(r.in_process_us, 99), 1).c_str());
  }

  if (!peers.empty()) {
    std::printf("\n### Peers, the same %zu lines\n\n", lines.size());
    std::printf(
        "| program | start-up median (ms) | reply in process median (µs) | whole-process turn "
        "median (ms) | peak RSS (MiB) |\n|---|---|---|---|---|\n");
    for (const TavikAtCount& r : results) {
      std::printf("| tavik, %d facts | %s | %s | %s | %s |\n", r.facts,
                  Fixed(r.startup.median_ms, 2).c_str(), Fixed(Median(r.in_process_us), 1).c_str(),
                  Fixed(Median(Column(r.conversation.turns, &TurnRecord::ms)), 3).c_str(),
                  Fixed(r.conversation.peak_kib / 1024.0, 1).c_str());
    }
    for (const PeerResult& p : peers) {
      std::printf("| %s | %s | %s | %s | %s |\n", p.name.c_str(),
                  Fixed(p.startup.median_ms, 2).c_str(),
                  Fixed(Median(p.conversation.reply_us), 1).c_str(),
                  Fixed(Median(Column(p.conversation.turns, &TurnRecord::ms)), 3).c_str(),
                  Fixed(p.conversation.peak_kib / 1024.0, 1).c_str());
    }
    std::printf("\nTavik as a ratio to each peer (below 1: Tavik needs less):\n\n");
    std::printf("| tavik at | peer | start-up | reply in process | peak memory |\n");
    std::printf("|---|---|---|---|---|\n");
    for (const TavikAtCount& r : results) {
      for (const PeerResult& p : peers) {
        std::printf("| %d facts | %s | %s | %s | %s |\n", r.facts, p.name.c_str(),
                    Fixed(r.startup.median_ms / p.startup.median_ms, 2).c_str(),
                    Fixed(Median(r.in_process_us) / Median(p.conversation.reply_us), 2).c_str(),
                    Fixed(static_cast<double>(r.conversation.peak_kib) /
                              static_cast<double>(p.conversation.peak_kib),
                          2)
                        .c_str());
      }
    }
  }
  return 0;
}

}  // namespace
}  // namespace tavik::bench

int main(int argc, char** argv) {
  ::signal(SIGPIPE, SIG_IGN);
  try {
    return tavik::bench::Run(tavik::bench::ParseOptions(argc, argv));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_process: %s\n", e.what());
    return 1;
  }
}
