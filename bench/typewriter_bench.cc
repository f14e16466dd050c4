// bench_typewriter: the typewriter's pacing in a pseudo-terminal.
//
//   bench_typewriter [--delays 5,50] [--runs N] [--tavik PATH] [--work DIR]
//
// For each delay d, N times: a child on a fresh pseudo-terminal types one
// 200-character answer with TypeOut through the terminal console and the
// program's own pause, with a seeded random source; the parent timestamps,
// on the terminal's master side, a marker the child writes just before the
// answer and one it writes just after. Each run is set against its ideal,
// k x d for the k characters plus 5 x d for each typo (the wrong letter stays
// 4 x d, the backspace d), with the typos as the child counted them (the
// backspaces that reached the terminal are shown beside them).
//
// With --tavik, the real program too: the reader of its output goes away
// (a closed pipe, a closed terminal) while it types its first answer, and
// the time until it has ended is set against the rest of the answer.

#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "bench_fakes.h"
#include "child_process.h"
#include "reference_data.h"
#include "turn_world.h"
#include "driver/state.h"
#include "driver/typewriter.h"
#include "platform/system_services.h"
#include "platform/terminal_console.h"

namespace tavik::bench {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kStart = "<<typing>>";
constexpr std::string_view kEnd = "<<typed ";

std::string Answer() {
  std::string text =
      "Tavik types its answers like a typist at an old machine, one character at a time, "
      "with a pause after each and now and then a wrong letter that is backed over and "
      "corrected before it goes on with the rest of the line.";
  while (text.size() < 200) text += " and so on";
  text.resize(200);
  return text;
}

void WriteRaw(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

// Counts the typos as TypeOut makes them: the letter of a typo is its only
// draw from 26.
class TypoCountingRandom : public SeededRandom {
 public:
  using SeededRandom::SeededRandom;
  int typos = 0;

 protected:
  int DrawBelow(int n) override {
    typos += n == 26;
    return SeededRandom::DrawBelow(n);
  }
};

[[noreturn]] void TypeInChild(int delay, uint64_t seed) {
  {
    TerminalConsole console;
    FixedClock clock;
    SystemPause pause;
    TypoCountingRandom random(seed);
    State state(console, clock, pause, random, DataDir("."));
    state.typing_delay = static_cast<int16_t>(delay);
    WriteRaw(kStart);
    TypeOut(state, Line255(Answer()));
    WriteRaw(std::string(kEnd) + std::to_string(random.typos) + ">>");
  }
  ::_exit(0);
}

struct RunFigures {
  double ms = NAN;
  int typos = -1;           // as the child counted them
  int backspaces_seen = 0;  // as they reached the terminal
};

// A child on a fresh 80×25 pseudo-terminal; `master` gets its master side.
pid_t ForkOnTerminal(int& master) {
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0) {
    std::perror("forkpty");
    std::exit(1);
  }
  return pid;
}

RunFigures TypeOnce(int delay, uint64_t seed) {
  int master = -1;
  const pid_t pid = ForkOnTerminal(master);
  if (pid == 0) TypeInChild(delay, seed);
  std::string seen;
  Clock::time_point started{}, ended{};
  bool have_start = false, have_end = false;
  size_t start_at = 0;
  while (!have_end) {
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, 120000) <= 0) break;
    char chunk[4096];
    const ssize_t n = ::read(master, chunk, sizeof chunk);
    if (n <= 0) break;
    const auto now = Clock::now();
    seen.append(chunk, static_cast<size_t>(n));
    if (!have_start && seen.find(kStart) != std::string::npos) {
      have_start = true;
      started = now;
      start_at = seen.find(kStart) + kStart.size();
    }
    const size_t end_at = have_start ? seen.find(kEnd, start_at) : std::string::npos;
    if (end_at != std::string::npos && seen.find(">>", end_at) != std::string::npos) {
      have_end = true;
      ended = now;
    }
  }
  // Drain what the child writes on its way out, then reap it.
  for (;;) {
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, 2000) <= 0) break;
    char chunk[4096];
    if (::read(master, chunk, sizeof chunk) <= 0) break;
  }
  ::close(master);
  ::waitpid(pid, nullptr, 0);
  RunFigures f;
  if (!have_end) return f;
  f.ms = std::chrono::duration<double, std::milli>(ended - started).count();
  const size_t end_at = seen.find(kEnd, start_at);
  for (size_t k = start_at; k < end_at; ++k) f.backspaces_seen += seen[k] == '\b';
  f.typos = std::atoi(seen.c_str() + end_at + kEnd.size());
  return f;
}

// ---- The output going away while an answer is typed ----

// A data set whose settings type at `delay` ms a character.
std::string PacedDataSet(const std::string& work, int delay) {
  const std::string dir = work + "/paced-" + std::to_string(delay);
  WriteReferenceDataSet(dir, 0);
  std::ofstream(dir + "/pause.TVK", std::ios::binary | std::ios::trunc)
      << delay << "\r\n0\r\n10\r\n15\r\n1\r\n";
  return dir;
}

// The real tavik types its first answer (the name question) at `delay`; as
// soon as its first two characters have arrived, the reader of its output
// goes away. What is measured is the time from then until the program has
// ended: once its output is gone it types no more and pauses no more, so
// the time is at most one pause (4 × d after a typo) and the program's own
// end, not the rest of the answer.
struct GoneFigures {
  double ms = NAN;
  double rest_ms = NAN;  // what typing the rest of the answer would have taken
  bool ended = false;
};

constexpr std::string_view kFirstAnswer = "Hello, I'm Tavik!  What's your name?";
constexpr int kGoneTimeoutMs = 30000;

GoneFigures GoneFromPipe(const std::string& tavik, const std::string& dir, int delay,
                         const std::string& log) {
  Child child({tavik}, dir, {}, log);
  GoneFigures f;
  // Two bytes of the answer after its prompt (a typo's letter counts).
  if (!child.WaitForText("TAVIK> ", kGoneTimeoutMs)) return f;
  const size_t answer_at = child.Output().find("TAVIK> ") + 7;
  if (!child.WaitForBytes(answer_at + 2, kGoneTimeoutMs)) return f;
  const auto closed = Clock::now();
  child.CloseOutput();  // stdin stays open: only the output is gone
  f.ended = child.Reap(kGoneTimeoutMs);
  f.ms = std::chrono::duration<double, std::milli>(Clock::now() - closed).count();
  f.rest_ms = static_cast<double>(kFirstAnswer.size() - 2) * delay;
  return f;
}

GoneFigures GoneFromTerminal(const std::string& tavik, const std::string& dir, int delay) {
  int master = -1;
  const pid_t pid = ForkOnTerminal(master);
  if (pid == 0) {
    if (::chdir(dir.c_str()) != 0) ::_exit(127);
    ::execl(tavik.c_str(), tavik.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  GoneFigures f;
  std::string seen;
  const auto deadline = Clock::now() + std::chrono::milliseconds(kGoneTimeoutMs);
  // Two bytes of the answer after its prompt (a typo's letter counts).
  const auto typed_two = [&] {
    const size_t at = seen.find("TAVIK> ");
    return at != std::string::npos && seen.size() >= at + 7 + 2;
  };
  while (!typed_two() && Clock::now() < deadline) {
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, 1000) <= 0) continue;
    char chunk[4096];
    const ssize_t n = ::read(master, chunk, sizeof chunk);
    if (n <= 0) break;
    seen.append(chunk, static_cast<size_t>(n));
  }
  const auto closed = Clock::now();
  ::close(master);
  while (Clock::now() - closed < std::chrono::milliseconds(kGoneTimeoutMs)) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      f.ended = true;
      break;
    }
    ::usleep(200);
  }
  f.ms = std::chrono::duration<double, std::milli>(Clock::now() - closed).count();
  if (!f.ended) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  f.rest_ms = static_cast<double>(kFirstAnswer.size() - 2) * delay;
  return f;
}

void ReportOutputGone(const std::string& tavik, const std::string& work,
                      const std::vector<int>& delays, int runs) {
  std::printf(
      "\n### The output goes away while an answer is typed (the real tavik, its first answer)\n\n");
  std::printf(
      "| output | delay d (ms) | run | ended by itself | from the output gone to the end (ms) | "
      "the rest of the answer would take (ms) | within 4 × d + 20 ms |\n"
      "|---|---|---|---|---|---|---|\n");
  for (int delay : delays) {
    const std::string dir = PacedDataSet(work, delay);
    for (int run = 1; run <= runs; ++run) {
      for (const char* output : {"pipe (plain mode)", "terminal (pty)"}) {
        const GoneFigures f = output[0] == 'p'
                                  ? GoneFromPipe(tavik, dir, delay, work + "/gone.stderr")
                                  : GoneFromTerminal(tavik, dir, delay);
        std::printf("| %s | %d | %d | %s | %.1f | %.0f | %s |\n", output, delay, run,
                    f.ended ? "yes" : "**no**", f.ms, f.rest_ms,
                    f.ended && f.ms <= 4.0 * delay + 20 ? "yes" : "**no**");
      }
    }
  }
}

}  // namespace
}  // namespace tavik::bench

int main(int argc, char** argv) {
  std::vector<int> delays = {5, 50};
  int runs = 3;
  std::string tavik;
  std::string work = tavik::bench::ScratchRoot() + "/tavik-bench-typewriter";
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--tavik" && i + 1 < argc) {
      tavik = std::filesystem::absolute(argv[++i]).string();
    } else if (arg == "--work" && i + 1 < argc) {
      work = std::filesystem::absolute(argv[++i]).string();
    } else if (arg == "--delays" && i + 1 < argc) {
      delays.clear();
      std::stringstream list(argv[++i]);
      std::string item;
      while (std::getline(list, item, ',')) delays.push_back(std::stoi(item));
    } else if (arg == "--runs" && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr,
                   "Usage: bench_typewriter [--delays 5,50] [--runs N] [--tavik PATH] "
                   "[--work DIR]\n");
      return 2;
    }
  }
  const size_t k = tavik::bench::Answer().size();
  std::printf("### Typewriter pacing in a pseudo-terminal: a %zu-character answer\n\n", k);
  std::printf(
      "| delay d (ms) | run | typos | backspaces seen | ideal k×d + 5×d×typos (ms) | measured (ms) "
      "| off by | within "
      "1 %% |\n|---|---|---|---|---|---|---|---|\n");
  for (int delay : delays) {
    for (int run = 1; run <= runs; ++run) {
      const auto f = tavik::bench::TypeOnce(delay, tavik::bench::kReferenceSeed + run);
      const double ideal = (static_cast<double>(k) + 5.0 * f.typos) * delay;
      const double off = (f.ms - ideal) / ideal * 100;
      const bool within = std::fabs(off) <= 1.0;
      std::printf("| %d | %d | %d | %d | %.1f | %.1f | %+.2f %% | %s |\n", delay, run, f.typos,
                  f.backspaces_seen, ideal, f.ms, off, within ? "yes" : "**no**");
    }
  }
  if (!tavik.empty()) {
    std::filesystem::create_directories(work);
    ::signal(SIGPIPE, SIG_IGN);
    tavik::bench::ReportOutputGone(tavik, work, delays, runs);
  }
  std::fflush(stdout);
  return 0;
}
