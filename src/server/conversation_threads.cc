#include "server/conversation_threads.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <string>
#include <utility>

#include "driver/program.h"
#include "driver/program_exit.h"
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

}  // namespace

// One connection's run: its sink and the link its console reads and writes.
class ConversationThreads::Run : public server::ConversationRun {
 public:
  Run(std::shared_ptr<server::ConnectionSink> sink_in, std::string visitor_key_in)
      : sink(std::move(sink_in)), link(sink), visitor_key(std::move(visitor_key_in)) {}

  void TakeKeys(std::string_view bytes) override { link.TakeKeys(bytes); }
  void Resize(int columns, int rows) override { link.Resize(columns, rows); }
  void EndInput() override { link.EndInput(); }

  const std::shared_ptr<server::ConnectionSink> sink;
  WebLink link;
  const std::string visitor_key;
};

ConversationThreads::ConversationThreads(Options options) : options_(std::move(options)) {}

ConversationThreads::~ConversationThreads() {
  StopAll();
}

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
  auto run = std::make_shared<Run>(std::move(sink), visitor.key);
  std::list<Entry> finished;
  {
    std::lock_guard lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end();) {
      if (it->done) {
        finished.splice(finished.end(), entries_, it++);
      } else {
        ++it;
      }
    }
    if (stopping_) {
      run->sink->Close(kGoingAway, "server shutting down");
    } else {
      const uint64_t number = ++last_number_;
      Entry& entry = entries_.emplace_back();
      entry.run = run;
      try {
        entry.thread = std::thread([this, run, number, &entry] {
          Converse(*run, number);
          std::lock_guard done_lock(mutex_);
          entry.done = true;
        });
      } catch (...) {
        entries_.pop_back();
        throw;  // the network closes the connection with 1011
      }
    }
  }
  for (Entry& entry : finished) entry.thread.join();
  return run;
}

void ConversationThreads::StopAll() {
  std::list<Entry> all;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    all.splice(all.end(), entries_);
  }
  for (Entry& entry : all) entry.run->EndInput();
  for (Entry& entry : all) entry.thread.join();
}

size_t ConversationThreads::ThreadsKept() {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

void ConversationThreads::Report(uint64_t number, std::string_view what) {
  const std::string line =
      "tavik serve: conversation " + std::to_string(number) + ": " + std::string(what);
  std::lock_guard lock(report_mutex_);
  if (options_.report) {
    options_.report(line);
  } else {
    std::fprintf(stderr, "%s\n", line.c_str());
  }
}

void ConversationThreads::Converse(Run& run, uint64_t number) {
  uint16_t code = kRunEnded;
  std::string reason = "the conversation ended";
  try {
    run.link.WaitForSize(std::chrono::steady_clock::now() + kFirstSizeWait);
    VtConsole console(run.link);
    SystemClock clock;
    WebPause pause(run.link);
    SystemRandom random(SeedFor(options_.seed, number));
    State state(console, clock, pause, random, options_.data);
    state.gate = &gate_;
    state.trace_log = options_.trace;
    state.transcript_mark = MarkFor(number);
    state.quiet_end_before_name = true;
    state.names_claimed = !options_.open_names;
    state.visitor_key = run.visitor_key;
    state.settings_unreadable = [&](std::string_view file) {
      Report(number, std::string(file) +
                         " cannot be read; the conversation goes on with the default settings "
                         "and writes them back at its end");
    };
    RunProgram(state);
  } catch (const FileError& error) {
    Report(number, FileErrorText(error));
    code = kInternalError;
    reason = "data file error";
  } catch (const std::exception& error) {
    Report(number, error.what());
    code = kInternalError;
    reason = "internal error";
  } catch (...) {
    Report(number, "internal error");
    code = kInternalError;
    reason = "internal error";
  }
  run.sink->Close(code, reason);
}

}  // namespace tavik
