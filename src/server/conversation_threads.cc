/*
 * Runs each web conversation on a thread of its own. StartRun makes the run, numbers it and starts
 * Converse, which waits for the page's size and, if there is one, the memory store, has Talk run
 * the program, then closes the sink with a code for how it ended. Conversations on the shared data
 * directory or store pass one gate; with a conversation_store, each has its own store and scratch
 * directory and needs none. mutex_ guards the list of runs, whose threads are joined by a later
 * StartRun or by StopAll.
 */
#include "server/conversation_threads.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <utility>

#include "driver/program.h"
#include "driver/program_exit.h"
#include "home/scratch_dir.h"
#include "platform/system_services.h"
#include "platform/vt_console.h"
#include "server/web_pause.h"
#include "storage/file_error.h"

namespace tavik {

namespace {

constexpr uint16_t kRunEnded = 1000;
constexpr uint16_t kGoingAway = 1001;
constexpr uint16_t kInternalError = 1011;

// The page sends its size as its first message; a conversation waits this
// long for it before it draws its screen at 80 by 25.
constexpr std::chrono::milliseconds kFirstSizeWait{500};

// How often a conversation that waits for its store asks again.
constexpr std::chrono::milliseconds kStoreRetry{500};

}  // namespace

// One connection's run: its sink and the link its console reads and writes;
// it counts its turns, and times them for the server's metrics.
class ConversationThreads::Run : public server::ConversationRun, public TurnWatch {
 public:
  Run(std::shared_ptr<server::ConnectionSink> sink_in, std::string visitor_key_in,
      server::ServerMetrics* metrics_in)
      : sink(std::move(sink_in)),
        link(sink),
        visitor_key(std::move(visitor_key_in)),
        metrics(metrics_in) {}

  void TakeKeys(std::string_view bytes) override { link.TakeKeys(bytes); }
  void Resize(int columns, int rows) override { link.Resize(columns, rows); }
  void EndInput() override { link.EndInput(); }
  uint64_t Number() const override { return number.load(std::memory_order_relaxed); }
  uint64_t Turns() const override { return turns.load(std::memory_order_relaxed); }

  void LineEntered() override { entered = std::chrono::steady_clock::now(); }
  // LineEntered has to come first on the same thread, since the time taken is counted from
  // `entered`. The turn is counted even without metrics. `facts` is stored, not added, so the
  // metric shows what the conversation that settled last reported.
  void AnswerSettled(uint64_t facts) override {
    turns.fetch_add(1, std::memory_order_relaxed);
    if (metrics == nullptr) return;
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - entered;
    metrics->turns_total.fetch_add(1, std::memory_order_relaxed);
    metrics->turn_seconds.Observe(took.count());
    metrics->facts.store(facts, std::memory_order_relaxed);
  }
  void UnitRunAgain(bool reconnected) override {
    if (metrics == nullptr) return;
    (reconnected ? metrics->units_reconnected : metrics->units_run_again)
        .fetch_add(1, std::memory_order_relaxed);
  }

  // Declared before `link`, which is built from it: members are initialised in the order of their
  // declaration.
  const std::shared_ptr<server::ConnectionSink> sink;
  WebLink link;
  const std::string visitor_key;
  server::ServerMetrics* const metrics;
  // Stays 0 until StartRun numbers the run, and for a run refused during shutdown; real numbers
  // start at 1.
  std::atomic<uint64_t> number{0};
  std::atomic<uint64_t> turns{0};
  std::chrono::steady_clock::time_point entered;  // on the run's thread only
};

ConversationThreads::ConversationThreads(Options options) : options_(std::move(options)) {}

ConversationThreads::~ConversationThreads() {
  StopAll();
}

// Gives conversation n the n-th output of a SplitMix64 generator started at `seed`. The same seed
// and number repeat the same draws, while two numbers under one seed never share a result, as each
// step can be undone.
uint64_t ConversationThreads::SeedFor(uint64_t seed, uint64_t number) {
  // SplitMix64's step and finaliser.
  uint64_t z = seed + number * 0x9E3779B97F4A7C15u;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
  return z ^ (z >> 31);
}

std::string ConversationThreads::MarkFor(uint64_t number) {
  return "[" + std::to_string(number) + "] ";
}

std::shared_ptr<server::ConversationRun> ConversationThreads::StartRun(
    std::shared_ptr<server::ConnectionSink> sink, const server::Visitor& visitor) {
  auto run = std::make_shared<Run>(std::move(sink), visitor.key, options_.metrics);
  std::list<Entry> finished;
  {
    std::lock_guard lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end();) {
      if (it->done) {
        // The iterator moves on before its node changes lists; otherwise the loop would continue
        // in `finished`.
        finished.splice(finished.end(), entries_, it++);
      } else {
        ++it;
      }
    }
    if (stopping_) {
      run->sink->Close(kGoingAway, "server shutting down");
    } else {
      // Drawn under the lock, so numbers follow the order of starting. A number whose thread fails
      // to start is not used again.
      const uint64_t number = ++last_number_;
      run->number.store(number, std::memory_order_relaxed);
      Entry& entry = entries_.emplace_back();
      entry.run = run;
      try {
        // The thread keeps its own share of the run, so the run outlives a connection that drops
        // it. The reference to `entry` stays good because list nodes don't move, even when spliced
        // into another list. `done` can't be set before StartRun releases mutex_.
        entry.thread = std::thread([this, run, number, &entry] {
          Converse(*run, number);
          std::lock_guard done_lock(mutex_);
          entry.done = true;
        });
      } catch (...) {
        // The lock is still held, so the last entry is the one just added.
        entries_.pop_back();
        throw;  // the network closes the connection with 1011
      }
    }
  }
  // These threads set `done` as their last step under mutex_, so joining them hardly holds up the
  // network thread.
  for (Entry& entry : finished) entry.thread.join();
  return run;
}

void ConversationThreads::StopAll() {
  std::list<Entry> all;
  {
    std::lock_guard lock(mutex_);
    // Set in the same locked step that takes the entries: a StartRun after it is refused, one
    // before it is in `all`. A second call, as from the destructor, finds nothing left to join.
    stopping_ = true;
    all.splice(all.end(), entries_);
  }
  // Every run is told before the first join, so they wind down side by side. The joins happen
  // without mutex_, which each thread still needs to set `done`.
  for (Entry& entry : all) entry.run->EndInput();
  for (Entry& entry : all) entry.thread.join();
}

size_t ConversationThreads::ThreadsKept() {
  std::lock_guard lock(mutex_);
  // Includes threads that have finished but not been joined: three ended conversations count as 3
  // until the next StartRun or StopAll.
  return entries_.size();
}

void ConversationThreads::Report(uint64_t number, std::string_view what) {
  const std::string line =
      "tavik serve: conversation " + std::to_string(number) + ": " + std::string(what);
  // A lock apart from mutex_ keeps lines whole and the callback to one thread at a time. The
  // callback must not call Report, which would deadlock.
  std::lock_guard lock(report_mutex_);
  if (options_.report) {
    options_.report(line);
  } else {
    std::fprintf(stderr, "%s\n", line.c_str());
  }
}

bool ConversationThreads::StoreReachable() {
  if (options_.store == nullptr) return true;
  return Reachable(*options_.store, !options_.conversation_store);
}

bool ConversationThreads::Reachable(MemoryStore& store, bool gated) {
  // Here an exception from the store reaches the caller; behind the gate it counts as unreachable.
  if (!gated) return store.Reachable();
  gate_.Enter();
  bool reachable = false;
  try {
    reachable = store.Reachable();
  } catch (...) {
  }
  // Leave is called even after the store threw, or the gate would stay shut to everyone else. If
  // Leave itself throws, the answer is unreachable too.
  try {
    gate_.Leave();
  } catch (...) {
    reachable = false;
  }
  return reachable;
}

bool ConversationThreads::WaitForStore(Run& run, uint64_t number, MemoryStore& store,
                                       bool gated) {
  bool told = false;
  while (!Reachable(store, gated)) {
    if (!told) Report(number, "waits for the memory store to be reachable");
    told = true;
    // The gate is not held during this pause, so others can pass. False ends the wait without a
    // conversation, and Converse then closes with the ordinary code.
    if (!run.link.WaitUntil(std::chrono::steady_clock::now() + kStoreRetry)) return false;
  }
  if (told) Report(number, "the memory store is reachable again");
  return true;
}

void ConversationThreads::Talk(Run& run, uint64_t number, const DataDir& data,
                               MemoryStore* store, bool gated) {
  VtConsole console(run.link);
  SystemClock clock;
  WebPause pause(run.link);
  SystemRandom random(SeedFor(options_.seed, number));
  // Built last and so destroyed first, as it is handed the console, clock, pause and random source
  // above.
  State state(console, clock, pause, random, data, store);
  state.gate = gated ? &gate_ : nullptr;
  state.trace_log = options_.trace;
  state.transcript_mark = MarkFor(number);
  state.quiet_end_before_name = true;
  state.names_claimed = !options_.open_names;
  state.visitor_key = run.visitor_key;
  state.turn_watch = &run;
  state.settings_unreadable = [&](std::string_view file) {
    Report(number, std::string(file) +
                       " cannot be read; the conversation goes on with the default settings "
                       "and writes them back at its end");
  };
  RunProgram(state);
}

void ConversationThreads::Converse(Run& run, uint64_t number) {
  if (options_.metrics != nullptr) {
    options_.metrics->conversations_total.fetch_add(1, std::memory_order_relaxed);
    options_.metrics->conversations_open.fetch_add(1, std::memory_order_relaxed);
  }
  uint16_t code = kRunEnded;
  std::string reason = "the conversation ended";
  try {
    run.link.WaitForSize(std::chrono::steady_clock::now() + kFirstSizeWait);
    if (options_.store == nullptr) {
      Talk(run, number, options_.data, nullptr, true);
    } else if (!options_.conversation_store) {
      // A visitor who leaves while the conversation waits for its store
      // leaves no trace.
      if (WaitForStore(run, number, *options_.store, true)) {
        Talk(run, number, options_.data, options_.store, true);
      }
    } else {
      const std::unique_ptr<MemoryStore> store = options_.conversation_store();
      ScratchDir scratch;
      std::string failed_at;
      if (!scratch.Make(failed_at, options_.data.path())) {
        throw std::runtime_error("cannot make a scratch directory in " + failed_at + ": " +
                                 std::strerror(errno));
      }
      if (WaitForStore(run, number, *store, false)) {
        Talk(run, number, DataDir(scratch.path(), options_.data.fs()), store.get(), false);
      }
    }
  } catch (const FileError& error) {
    Report(number, FileErrorText(error));
    code = kInternalError;
    reason = "data file error";
  } catch (const StoreError& error) {
    Report(number, error.what());
    code = kInternalError;
    reason = "memory store unavailable";
  } catch (const std::exception& error) {
    Report(number, error.what());
    code = kInternalError;
    reason = "internal error";
  } catch (...) {
    Report(number, "internal error");
    code = kInternalError;
    reason = "internal error";
  }
  if (options_.metrics != nullptr) {
    options_.metrics->conversations_open.fetch_sub(1, std::memory_order_relaxed);
  }
  run.sink->Close(code, reason);
}

}  // namespace tavik
