// bench_typewriter: the typewriter's pacing in a pseudo-terminal.
//
//   bench_typewriter [--delays 5,50] [--runs N]
//
// For each delay d, N times: a child on a fresh pseudo-terminal types one
// 200-character answer with TypeOut through the terminal console and the
// program's own pause, with a seeded random source; the parent timestamps,
// on the terminal's master side, a marker the child writes just before the
// answer and one it writes just after. Each run is set against its ideal,
// k x d for the k characters plus 5 x d for each typo (the wrong letter stays
// 4 x d, the backspace d), with the typos as the child counted them (the
// backspaces that reached the terminal are shown beside them).

#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "bench_fakes.h"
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

RunFigures TypeOnce(int delay, uint64_t seed) {
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  int master = -1;
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0) {
    std::perror("forkpty");
    std::exit(1);
  }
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

}  // namespace
}  // namespace tavik::bench

int main(int argc, char** argv) {
  std::vector<int> delays = {5, 50};
  int runs = 3;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--delays" && i + 1 < argc) {
      delays.clear();
      std::stringstream list(argv[++i]);
      std::string item;
      while (std::getline(list, item, ',')) delays.push_back(std::stoi(item));
    } else if (arg == "--runs" && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr, "Usage: bench_typewriter [--delays 5,50] [--runs N]\n");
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
  std::fflush(stdout);
  return 0;
}
