// bench_server: tavik-serve under load, on the reference data set, over
// loopback only, every run bounded in connections, turns and seconds.
//
//   bench_server --serve PATH [--work DIR] [--facts N] [--quick]
//                [--connections 1,10,100,1000] [--seconds S] [--conversations N]
//                [SCENARIO ...]
//
// Scenarios (the first four when none is named):
// - throughput: for each connection count C, C conversations as "Zoe" type
//   the reference lines back to back (each line once the answer to the one
//   before is complete, delay 0) for S seconds. Turns per second, against
//   1 / (Tavik's own turn in this process, measured right before on the
//   same data set, the terminal's way, every rewrite synced); the server's
//   syncs and commits per turn from its --figures report of that window.
// - latency: the settings' typing delay at 50 ms (real pacing). The p50 of
//   an idle server (one conversation), then C = 1000 conversations, each
//   sending a line every 2 s (or at its prompt when its answer took
//   longer): p50, p99 and max from the Enter written to the first byte of
//   the answer; the gate's longest wait (passes let in while one waited).
// - memory: the server's resident set idle and with 1000 conversations
//   connected and named, per conversation; then clients that stop reading
//   (a 4 KiB receive buffer; every 1 ms a new size, 999 or 1000 columns,
//   which makes the conversation draw its title row again): the server's
//   peak resident set above where it was, per such client, against the
//   output cap, and whether the server dropped them.
// - addresses: 600 connections from 127.0.0.2 that send one byte of a
//   request each and reconnect when closed; from 127.0.0.3 a page load and a
//   conversation's turn times, without and with them, on one server with
//   its own caps, then on one without the shares per address.
// - soak: N conversations (default 100 000; 5 000 with --quick) through one
//   server, 250 at a time, three turns each of lines that teach no facts:
//   the resident set, threads and descriptors once idle after each step,
//   the resident set at the end against its value after the first 1 000.
//
// Tables go to stdout in Markdown.

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "load_client.h"
#include "reference_data.h"
#include "slow_clients.h"
#include "turn_world.h"

namespace tavik::bench {
namespace {

using load::Clock;
using load::LoadOptions;
using load::LoadRun;
using load::ServeProcess;

constexpr int kOutputCapKiB = 1024;  // the server's pending output per connection
constexpr int kRealDelayMs = 50;     // a new memory's typing delay

struct Args {
  std::string serve;
  std::string work = "/tmp/tavik-bench-server";
  int facts = 10000;
  bool quick = false;
  std::vector<int> connections = {1, 10, 100, 1000};
  int seconds = 10;
  int conversations = 100000;  // soak
  std::vector<std::string> scenarios;
};

double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

std::vector<int> ParseCounts(const std::string& text) {
  std::vector<int> counts;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) counts.push_back(std::stoi(item));
  return counts;
}

// What one --figures report of the server says.
struct ServerFigures {
  double passes = 0, commits = 0, gate_commits = 0, largest_group = 0, replaced = 0,
         coalesced = 0, appends_synced = 0, syncs = 0, most_ahead = 0, mean_ahead = 0;

  static ServerFigures Of(const std::string& line) {
    using load::NumberBefore;
    ServerFigures f;
    f.passes = NumberBefore(line, "passes through");
    f.commits = NumberBefore(line, "commits (");
    f.gate_commits = NumberBefore(line, "by the gate");
    f.largest_group = NumberBefore(line, "passes in one");
    f.replaced = NumberBefore(line, "files replaced");
    f.coalesced = NumberBefore(line, "rewrites made void");
    f.appends_synced = NumberBefore(line, "appended files synced");
    f.syncs = NumberBefore(line, "syncs;");
    f.most_ahead = NumberBefore(line, "passes (");
    f.mean_ahead = NumberBefore(line, "on average");
    return f;
  }
};

// A fresh reference data set and a server on it.
class ServerRun {
 public:
  // The load clients all come from 127.0.0.1: by default the server's caps
  // are raised far above the load, its shares per address included;
  // `caps` in their place are the server's own caps for the run.
  ServerRun(const Args& args, const std::string& name, int delay_ms,
            std::vector<std::string> caps = {"--max-conversations", "2000",
                                             "--max-http-connections", "2000",
                                             "--max-conversations-per-address", "2000",
                                             "--max-http-connections-per-address", "2000"})
      : dir_(args.work + "/" + name), stderr_(dir_ + ".stderr") {
    std::filesystem::remove_all(dir_);
    std::filesystem::remove(stderr_);
    WriteReferenceDataSet(dir_, args.facts);
    if (delay_ms > 0) {
      std::ofstream(dir_ + "/pause.TVK", std::ios::binary | std::ios::trunc)
          << delay_ms << "\r\n0\r\n10\r\n15\r\n1\r\n";
    }
    std::vector<std::string> words = {"-C", dir_, "--seed", "1", "--idle-timeout", "600",
                                      "--figures"};
    words.insert(words.end(), caps.begin(), caps.end());
    server_.emplace(args.serve, words, stderr_);
  }

  ServeProcess& server() { return *server_; }
  uint16_t port() const { return server_->port(); }

  // The server's figures since its last report.
  ServerFigures Report() {
    const size_t before = Reports().size();
    server_->Signal(SIGUSR1);
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < deadline) {
      const std::vector<std::string> reports = Reports();
      if (reports.size() > before) return ServerFigures::Of(reports.back());
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    throw std::runtime_error("the server gave no figures; see " + stderr_);
  }

  // SIGTERM; the exit status (-1 when it did not end within a minute).
  int Stop() {
    server_->Signal(SIGTERM);
    const std::optional<int> status = server_->Wait(std::chrono::seconds(60));
    if (!status) return -1;
    return WIFEXITED(*status) ? WEXITSTATUS(*status) : 128 + WTERMSIG(*status);
  }

 private:
  std::vector<std::string> Reports() const {
    return load::LinesStartingWith(stderr_, "tavik serve: figures:");
  }

  std::string dir_;
  std::string stderr_;
  std::optional<ServeProcess> server_;
};

// The reference lines, connection i starting at its own place in them.
LoadOptions ReferenceLoad(uint16_t port, int connections, const std::vector<std::string>& lines) {
  LoadOptions options;
  options.port = port;
  options.connections = connections;
  options.line = [&lines](int i, int k) {
    return lines[(static_cast<size_t>(i) * 37 + static_cast<size_t>(k)) % lines.size()];
  };
  options.threads = connections >= 100 ? 4 : 2;
  return options;
}

// Tavik's own turns per second in this process: the second of two passes
// through the lines (the first fills the caches, as the server's start
// does), each rewrite synced as the terminal does it.
double InProcessTurnsPerSecond(int facts, const std::vector<std::string>& lines) {
  TurnWorld world(facts, lines);
  for (size_t k = 0; k < lines.size(); ++k) world.Turn();
  world.RestoreFacts();
  const auto start = Clock::now();
  for (size_t k = 0; k < lines.size(); ++k) world.Turn();
  return static_cast<double>(lines.size()) / (Ms(Clock::now() - start) / 1000);
}

struct Latencies {
  std::vector<double> first_byte_ms;  // Enter to the first byte of the answer
  int unanswered = 0;                 // sent in the window, no answer before the end
};

Latencies LatenciesOf(const std::vector<load::ConnectionResult>& results, Clock::time_point from,
                      Clock::time_point to) {
  Latencies l;
  for (const auto& r : results) {
    for (const auto& t : r.turns) {
      if (t.sent < from || t.sent > to) continue;
      if (t.answered) {
        l.first_byte_ms.push_back(Ms(t.first_byte - t.sent));
      } else {
        ++l.unanswered;
      }
    }
  }
  return l;
}

int FinishedBetween(const std::vector<load::ConnectionResult>& results, Clock::time_point from,
                    Clock::time_point to) {
  int n = 0;
  for (const auto& r : results) {
    for (const auto& t : r.turns) n += t.finished && t.done >= from && t.done <= to;
  }
  return n;
}

// A timed window of load over connected conversations: the server's figures
// over it (those of the start left out), what the clients saw, and how the
// server ended once both sides were closed.
struct LoadWindow {
  Clock::time_point from;
  Clock::time_point to;
  ServerFigures figures;
  std::vector<load::ConnectionResult> results;
  int status = 0;
};

LoadWindow RunWindow(ServerRun& run, LoadRun& load, int seconds) {
  LoadWindow w;
  run.Report();
  load.Go();
  w.from = load.started();
  w.to = w.from + std::chrono::seconds(seconds);
  load.WaitUntil(w.to);
  w.figures = run.Report();
  load.Close();
  w.status = run.Stop();
  w.results = load.Results();
  return w;
}

void Throughput(const Args& args) {
  const std::vector<std::string> lines = ReferenceLines();
  const int seconds = args.quick ? std::min(args.seconds, 3) : args.seconds;
  std::printf("### Throughput: C conversations typing back to back, delay 0, %d facts, %d s each\n\n",
              args.facts, seconds);
  std::printf(
      "| C | turns | turns/s | in process, turns/s | ratio | goal ≥ 0.8 at C = 100 | syncs/turn "
      "| goal ≤ 0.2 | commits | passes/commit (max) | Enter to prompt p50 (ms) | p99 (ms) | server "
      "exit |\n");
  std::printf("|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
  for (const int c : args.connections) {
    const double in_process = InProcessTurnsPerSecond(args.facts, lines);
    ServerRun run(args, "throughput-" + std::to_string(c), 0);
    LoadRun load(ReferenceLoad(run.port(), c, lines));
    if (!load.Connect(std::chrono::seconds(120))) {
      std::printf("| %d | could not connect and name every conversation | | | | | | | | | | | |\n",
                  c);
      load.Close();
      run.Stop();
      continue;
    }
    const LoadWindow w = RunWindow(run, load, seconds);
    const auto& results = w.results;
    const Clock::time_point to = w.to;
    const ServerFigures& window = w.figures;
    const int status = w.status;
    const int turns = FinishedBetween(results, w.from, to);
    std::vector<double> whole_ms;
    for (const auto& r : results) {
      for (const auto& t : r.turns) {
        if (t.finished && t.done <= to) whole_ms.push_back(Ms(t.done - t.sent));
      }
    }
    const double tps = turns / static_cast<double>(seconds);
    const double ratio = tps / in_process;
    const double syncs_per_turn = window.syncs / std::max(window.passes, 1.0);
    std::printf(
        "| %d | %d | %.0f | %.0f | %.2f | %s | %.3f | %s | %.0f | %.1f (%.0f) | %.2f | %.2f | %d "
        "|\n",
        c, turns, tps, in_process, ratio, c == 100 ? (ratio >= 0.8 ? "met" : "not met") : "",
        syncs_per_turn, c >= 100 ? (syncs_per_turn <= 0.2 ? "met" : "not met") : "",
        window.commits, window.passes / std::max(window.commits, 1.0), window.largest_group,
        load::Percentile(whole_ms, 0.5), load::Percentile(whole_ms, 0.99), status);
    std::fflush(stdout);
  }
  std::printf(
      "\nsyncs/turn: the server's fsync calls in the window over its passes through the memory "
      "gate in it (each a turn).\n\n");
}

void Latency(const Args& args) {
  const std::vector<std::string> lines = ReferenceLines();
  const int idle_turns = args.quick ? 5 : 15;
  const int connections = 1000;
  const int seconds = args.quick ? 10 : 30;
  const auto interval = std::chrono::milliseconds(2000);
  std::printf(
      "### Latency and fairness: typing delay %d ms, a line every 2 s per conversation, %d facts\n\n",
      kRealDelayMs, args.facts);

  double idle_p50 = 0;
  {
    ServerRun run(args, "latency-idle", kRealDelayMs);
    LoadOptions options = ReferenceLoad(run.port(), 1, lines);
    options.interval = interval;
    options.max_turns = idle_turns;
    LoadRun load(options);
    if (load.Connect(std::chrono::seconds(30))) {
      load.Go();
      load.WaitUntil(Clock::now() + std::chrono::seconds(20L * idle_turns));
    }
    load.Close();
    run.Stop();
    const Latencies l = LatenciesOf(load.Results(), Clock::time_point::min(), Clock::now());
    idle_p50 = load::Percentile(l.first_byte_ms, 0.5);
    std::printf("Idle server (one conversation, %zu turns): Enter to first byte p50 %.2f ms, "
                "max %.2f ms.\n\n",
                l.first_byte_ms.size(), idle_p50, load::Percentile(l.first_byte_ms, 1.0));
  }

  ServerRun run(args, "latency-1000", kRealDelayMs);
  LoadOptions options = ReferenceLoad(run.port(), connections, lines);
  options.interval = interval;
  LoadRun load(options);
  if (!load.Connect(std::chrono::seconds(120))) {
    std::printf("Could not connect and name %d conversations.\n\n", connections);
    load.Close();
    run.Stop();
    return;
  }
  const LoadWindow w = RunWindow(run, load, seconds);
  const ServerFigures& window = w.figures;
  const int status = w.status;
  // The turns sent in the window; those sent in its last second may still
  // be answered after it, so the window's answers are waited for by the
  // close, which lets every turn under way finish.
  const Latencies l = LatenciesOf(w.results, w.from, w.to - std::chrono::seconds(1));
  const double p50 = load::Percentile(l.first_byte_ms, 0.5);
  const double p99 = load::Percentile(l.first_byte_ms, 0.99);
  const double max = load::Percentile(l.first_byte_ms, 1.0);
  std::printf("| conversations | turns timed | unanswered | p50 (ms) | p99 (ms) | max (ms) | idle "
              "p50 (ms) | p99 ≤ 5 × idle p50 | longest wait for the gate (passes) | mean wait "
              "(passes) | ≤ 20 | syncs/turn | server exit |\n");
  std::printf("|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
  std::printf("| %d | %zu | %d | %.2f | %.2f | %.2f | %.2f | %s (%.1f ×) | %.0f | %.2f | %s | %.3f | "
              "%d |\n\n",
              connections, l.first_byte_ms.size(), l.unanswered, p50, p99, max, idle_p50,
              p99 <= 5 * idle_p50 ? "met" : "not met", idle_p50 > 0 ? p99 / idle_p50 : 0,
              window.most_ahead, window.mean_ahead, window.most_ahead <= 20 ? "met" : "not met",
              window.syncs / std::max(window.passes, 1.0), status);
  std::fflush(stdout);
}

void Memory(const Args& args) {
  const std::vector<std::string> lines = ReferenceLines();
  const int connections = 1000;
  std::printf("### Memory: the server's resident set (VmRSS), %d facts\n\n", args.facts);
  {
    ServerRun run(args, "memory-1000", 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const long idle = run.server().ResidentKiB();
    LoadOptions options = ReferenceLoad(run.port(), connections, lines);
    options.max_turns = 3;
    LoadRun load(options);
    const bool connected = load.Connect(std::chrono::seconds(120));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const long named = run.server().ResidentKiB();
    const long threads = run.server().Threads();
    long after_turns = -1;
    if (connected) {
      load.Go();
      // Each connection closes itself after its three turns; the resident
      // set is taken once most have typed them and before they all go.
      const auto deadline = Clock::now() + std::chrono::seconds(60);
      while (Clock::now() < deadline && load.Ended() < connections / 2) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      after_turns = run.server().ResidentKiB();
    }
    load.Close();
    run.Stop();
    const double per = connected ? static_cast<double>(named - idle) / connections : -1;
    std::printf("| | resident (KiB) | per conversation above idle (KiB) | goal ≤ 256 KiB |\n");
    std::printf("|---|---|---|---|\n");
    std::printf("| idle server | %ld | | |\n", idle);
    std::printf("| %d conversations named, at their prompt (%ld threads) | %ld | %.1f | %s |\n",
                connections, threads, named, per, per >= 0 && per <= 256 ? "met" : "not met");
    if (after_turns >= 0) {
      const double per_turned = static_cast<double>(after_turns - idle) / connections;
      std::printf("| the same after three turns each (half of them closing) | %ld | %.1f | %s |\n",
                  after_turns, per_turned, per_turned <= 256 ? "met" : "not met");
    }
    std::printf("\n");
  }
  {
    const int slow = 4;
    const int seconds = args.quick ? 5 : 15;
    ServerRun run(args, "memory-slow", 0);
    LoadOptions options = ReferenceLoad(run.port(), slow, lines);
    options.stop_reading = true;
    options.receive_buffer = 4096;
    options.interval = std::chrono::milliseconds(1);
    // Sizes one column apart, each making the conversation draw its title
    // row (about 1000 bytes) again: output that piles up, and teaches nothing.
    options.control = [](int, int k) {
      return "{\"cols\":" + std::to_string(999 + k % 2) + ",\"rows\":500}";
    };
    LoadRun load(options);
    const bool connected = load.Connect(std::chrono::seconds(30));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const long before = run.server().ResidentKiB();
    long peak = before;
    if (connected) {
      load.Go();
      const auto end = Clock::now() + std::chrono::seconds(seconds);
      while (Clock::now() < end && load.Ended() < slow) {
        peak = std::max(peak, run.server().ResidentKiB());
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
    // The peak since the server started: the slow clients' phase is the
    // only one that makes it grow, and sampling may miss its top.
    peak = std::max(peak, run.server().PeakResidentKiB());
    const int dropped = load.Ended();
    load.Close();
    run.Stop();
    size_t sent = 0;
    for (const auto& r : load.Results()) sent += r.turns.size();
    const double per = static_cast<double>(peak - before) / slow;
    std::printf("| clients that stop reading | sizes sent | dropped by the server within "
                "%d s | peak resident above before (KiB) | per client (KiB) | goal ≤ the cap "
                "(%d KiB) |\n",
                seconds, kOutputCapKiB);
    std::printf("|---|---|---|---|---|---|\n");
    std::printf("| %d | %zu | %d | %ld | %.1f | %s |\n\n", slow, sent, dropped, peak - before, per,
                per <= kOutputCapKiB ? "met" : "not met");
  }
  std::fflush(stdout);
}

// The server's resident set, threads and descriptors once it is idle again
// after a round: threads are waited for (at most 10 s) to come back to
// `idle_threads`, as the finished conversations' threads end.
struct IdleFigures {
  long resident_kib = -1, threads = -1, descriptors = -1;
};

IdleFigures SettledFigures(const ServeProcess& server, long idle_threads) {
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (server.Threads() > idle_threads && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return {server.ResidentKiB(), server.Threads(), server.Descriptors()};
}

// Many conversations through one server, as months of visitors would bring
// them: rounds of 250 at once, each named Zoe (one of the data set's
// people), three turns of lines that teach no facts, then closed by the
// client; the memory's files keep their size, so what grows is the server.
void Soak(const Args& args) {
  const std::vector<std::string> lines = {"hello", "do you like music?", "what time is it?",
                                          "I like dogs",  "tell me a joke",    "you are silly",
                                          "why?",         "thanks"};
  const int per_round = 250;
  const int total = args.quick ? 5000 : args.conversations;
  const int baseline_at = 1000;
  std::printf("### Soak: %d conversations through one server, %d at a time, three turns each, "
              "%d facts\n\n",
              total, per_round, args.facts);
  ServerRun run(args, "soak", 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const IdleFigures idle = {run.server().ResidentKiB(), run.server().Threads(),
                            run.server().Descriptors()};
  std::printf("| conversations | resident (KiB) | against %d | threads | descriptors | "
              "unfinished |\n|---|---|---|---|---|---|\n",
              baseline_at);
  std::printf("| 0 (idle) | %ld | | %ld | %ld | |\n", idle.resident_kib, idle.threads,
              idle.descriptors);
  std::fflush(stdout);
  IdleFigures baseline, last;
  int done = 0, unfinished = 0, unfinished_since_row = 0, next_row = baseline_at;
  const auto started = Clock::now();
  while (done < total) {
    LoadOptions options = ReferenceLoad(run.port(), std::min(per_round, total - done), lines);
    options.max_turns = 3;
    LoadRun load(options);
    if (load.Connect(std::chrono::seconds(60))) {
      load.Go();
      load.WaitUntil(Clock::now() + std::chrono::seconds(60));
    }
    load.Close();
    for (const auto& r : load.Results()) {
      const bool finished = r.named && r.turns.size() == 3 && r.turns.back().finished;
      unfinished_since_row += !finished;
    }
    done += options.connections;
    if (done >= next_row || done >= total) {
      last = SettledFigures(run.server(), idle.threads);
      if (done == baseline_at) baseline = last;
      const double against =
          baseline.resident_kib > 0 ? static_cast<double>(last.resident_kib) / baseline.resident_kib
                                    : 0;
      std::printf("| %d | %ld | %.2f | %ld | %ld | %d |\n", done, last.resident_kib, against,
                  last.threads, last.descriptors, unfinished_since_row);
      std::fflush(stdout);
      unfinished += unfinished_since_row;
      unfinished_since_row = 0;
      next_row = next_row < 10000 ? next_row * 2 : next_row + 10000;
    }
  }
  const double seconds = Ms(Clock::now() - started) / 1000;
  const int status = run.Stop();
  const double ratio =
      baseline.resident_kib > 0 ? static_cast<double>(last.resident_kib) / baseline.resident_kib : 0;
  std::printf("\n%d conversations in %.0f s (%.0f a second), %d unfinished, server exit %d\n\n",
              total, seconds, total / seconds, unfinished, status);
  std::printf("| goal | figure in this run | met |\n|---|---|---|\n");
  std::printf("| resident set at the end ≤ 1.5 × after the first %d | %ld KiB against %ld KiB: "
              "%.2f × | %s |\n",
              baseline_at, last.resident_kib, baseline.resident_kib, ratio,
              ratio > 0 && ratio <= 1.5 ? "yes" : "no");
  // Idle after the first conversations: the fact files and their index,
  // opened by the first fact look-up, stay open from then on.
  std::printf("| threads and descriptors at their idle values (as after the first %d) | "
              "threads %ld (%ld), descriptors %ld (%ld; %ld at the start) | %s |\n\n",
              baseline_at, last.threads, baseline.threads, last.descriptors, baseline.descriptors,
              idle.descriptors,
              last.threads == idle.threads && last.threads == baseline.threads &&
                      last.descriptors == baseline.descriptors
                  ? "yes"
                  : "no");
  std::fflush(stdout);
}

// One visitor's conversation from `source`: `turns` reference lines, one
// every 300 ms, each timed from its Enter to the next prompt.
struct Visit {
  bool connected = false;
  std::vector<double> turn_ms;
};

Visit TimedVisit(uint16_t port, const std::string& source, const std::vector<std::string>& lines,
                 int turns) {
  LoadOptions options = ReferenceLoad(port, 1, lines);
  options.source = source;
  options.interval = std::chrono::milliseconds(300);
  options.max_turns = turns;
  LoadRun load(options);
  Visit visit;
  visit.connected = load.Connect(std::chrono::seconds(10));
  if (visit.connected) {
    load.Go();
    load.WaitUntil(Clock::now() + options.interval * turns + std::chrono::seconds(20));
  }
  load.Close();
  for (const auto& r : load.Results()) {
    for (const auto& t : r.turns) {
      if (t.finished) visit.turn_ms.push_back(Ms(t.done - t.sent));
    }
  }
  return visit;
}

// 600 connections from 127.0.0.2 that each send one byte of a request and
// reconnect when closed, against a page load and a conversation from
// 127.0.0.3: with the server's own caps (its shares per address) and with
// the shares lifted, each without and then with the slow connections, on
// one server.
void Addresses(const Args& args) {
  const std::vector<std::string> lines = ReferenceLines();
  const int slow = 600;
  const int turns = args.quick ? 10 : 30;
  constexpr int kPageFetches = 20;
  std::printf("### One address's %d slow connections, another's page and conversation, %d facts\n\n",
              slow, args.facts);
  std::printf(
      "From 127.0.0.2, %d connections each send one byte of a request and nothing more, and "
      "connect again 100 ms after the server closes one; from 127.0.0.3, %d GET / one after "
      "the other and then a "
      "conversation typing %d reference lines, one every 300 ms (delay 0).\n\n",
      slow, kPageFetches, turns);
  std::printf("| server | slow connections | open 1 s after all were tried | their connects in "
              "the phase | pages for 127.0.0.3 (200s, p50 ms) | turns answered | Enter to prompt p50 "
              "(ms) | max (ms) | server exit |\n");
  std::printf("|---|---|---|---|---|---|---|---|---|\n");
  struct Setting {
    const char* name;
    std::vector<std::string> caps;
  };
  const Setting settings[] = {
      {"its own caps (512 and 256; from one address 32 and 8)", {}},
      {"no share per address (512 and 256 only)",
       {"--max-http-connections-per-address", "100000", "--max-conversations-per-address",
        "10000"}},
  };
  for (size_t i = 0; i < std::size(settings); ++i) {
    ServerRun run(args, "addresses-" + std::to_string(i), 0, settings[i].caps);
    std::string rows[2];
    for (const bool flooded : {false, true}) {
      std::optional<SlowClients> flood;
      int open = 0;
      if (flooded) {
        SlowClients::Options options;
        options.port = run.port();
        options.source = "127.0.0.2";
        options.connections = slow;
        flood.emplace(options);
        flood->WaitAllTried(std::chrono::seconds(30));
        std::this_thread::sleep_for(std::chrono::seconds(1));
        open = flood->OpenNow();
      }
      int pages = 0;
      std::vector<double> page_ms;
      for (int k = 0; k < kPageFetches; ++k) {
        const PageFetch page = FetchPage(run.port(), "127.0.0.3", std::chrono::seconds(5));
        pages += page.status == 200;
        page_ms.push_back(page.ms);
      }
      const Visit visit = TimedVisit(run.port(), "127.0.0.3", lines, turns);
      const long connects = flood ? flood->Connects() : 0;
      flood.reset();
      char row[512];
      std::snprintf(row, sizeof row, "| %s | %s | %s | %s | %d of %d, %.2f | %s | %.2f | %.2f |",
                    settings[i].name, flooded ? "600" : "none",
                    flooded ? std::to_string(open).c_str() : "",
                    flooded ? std::to_string(connects).c_str() : "", pages, kPageFetches,
                    load::Percentile(page_ms, 0.5),
                    visit.connected ? (std::to_string(visit.turn_ms.size()) + " of " +
                                       std::to_string(turns))
                                          .c_str()
                                    : "could not connect",
                    load::Percentile(visit.turn_ms, 0.5), load::Percentile(visit.turn_ms, 1.0));
      rows[flooded] = row;
    }
    const int status = run.Stop();
    for (const std::string& row : rows) std::printf("%s %d |\n", row.c_str(), status);
    std::fflush(stdout);
  }
  std::printf("\n");
}

int Usage() {
  std::fprintf(stderr,
               "usage: bench_server --serve PATH [--work DIR] [--facts N] [--quick] "
               "[--connections 1,10,100,1000] [--seconds S] [--conversations N] "
               "[throughput|latency|memory|addresses|soak ...]\n");
  return 2;
}

}  // namespace
}  // namespace tavik::bench

int main(int argc, char** argv) {
  using namespace tavik::bench;
  Args args;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool has_value = i + 1 < argc;
    if (a == "--serve" && has_value) {
      args.serve = argv[++i];
    } else if (a == "--work" && has_value) {
      args.work = argv[++i];
    } else if (a == "--facts" && has_value) {
      args.facts = std::stoi(argv[++i]);
    } else if (a == "--connections" && has_value) {
      args.connections = ParseCounts(argv[++i]);
    } else if (a == "--seconds" && has_value) {
      args.seconds = std::stoi(argv[++i]);
    } else if (a == "--conversations" && has_value) {
      args.conversations = std::stoi(argv[++i]);
    } else if (a == "--quick") {
      args.quick = true;
    } else if (a == "throughput" || a == "latency" || a == "memory" || a == "addresses" ||
               a == "soak") {
      args.scenarios.push_back(a);
    } else {
      return Usage();
    }
  }
  if (args.serve.empty()) return Usage();
  if (args.scenarios.empty()) args.scenarios = {"throughput", "latency", "memory", "addresses"};
  std::filesystem::create_directories(args.work);
  // The turn in process writes its scratch data set beside the server's.
  ::setenv("TMPDIR", args.work.c_str(), 1);
  std::signal(SIGPIPE, SIG_IGN);
  try {
    for (const std::string& scenario : args.scenarios) {
      if (scenario == "throughput") Throughput(args);
      if (scenario == "latency") Latency(args);
      if (scenario == "memory") Memory(args);
      if (scenario == "soak") Soak(args);
      if (scenario == "addresses") Addresses(args);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_server: %s\n", e.what());
    return 1;
  }
  return 0;
}
