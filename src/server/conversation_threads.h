#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "driver/trace_log.h"
#include "server/arrival_gate.h"
#include "server/conversation_host.h"
#include "server/server_metrics.h"
#include "server/web_link.h"
#include "storage/data_files.h"

namespace tavik {

// The conversations of a server, one thread each. Every connection's run is
// one run of the conversation program as the terminal runs it (RunProgram):
// the introduction, conversations until one ends with "bye" alone or Esc,
// then the connection is closed with 1000. Each has its own screen and line
// editor (a VtConsole over a WebLink), typewriter pause, random stream and
// clock; all share the data directory and the one ArrivalGate, and use the
// directory only inside the gate.
//
// A data-file error ends that run only: it is reported to the operator in
// one line and its connection is closed with 1011. The settings file's offer
// to make an initialized file is not made to a visitor (no one visitor's
// answer writes files for everyone): the conversation goes on with the
// default settings, the operator is told, and the conversation's end writes
// the settings back as it always does.
//
// Unlike the terminal, a run whose input ends before a name is given leaves
// no trace (a page looked at and closed), and unless open_names is set a
// name belongs to the visitor who gave it first: another visitor is refused
// it at the name question.
class ConversationThreads : public server::ConversationHost {
 public:
  struct Options {
    // With group commit (DataDir::WithGroupCommit), the gate commits the
    // conversations' writes, and no answer is typed before its turn's
    // writes are on the disk.
    DataDir data;
    // Every conversation's random generator starts from this and the
    // conversation's number (SeedFor).
    uint64_t seed = 0;
    TraceLog* trace = nullptr;  // written under the gate; may be null
    // Gets each line for the operator (a data-file error, an unreadable
    // settings file), without its line end. Called from the conversations'
    // threads, one at a time.
    std::function<void(std::string_view line)> report;
    // Any visitor may give any name, as at the terminal (--open-names);
    // otherwise a name belongs to the visitor who gave it first
    // (memory/name_claims.h).
    bool open_names = false;
    // Where the turns, the waits for the gate and the group commits are
    // counted; may be null. Must outlive the host.
    server::ServerMetrics* metrics = nullptr;
    // The memory, shared by every conversation (used under the gate, one
    // unit at a time); null: the data files of `data`. A conversation waits
    // before it begins until the store is reachable, and one whose store
    // cannot be reached even after one reconnection ends with 1011.
    MemoryStore* store = nullptr;
    // With a store: makes each conversation a store of its own on the same
    // memory (a connection of a pool for each unit), whose units run beside
    // the other conversations' without the gate, the store ordering them.
    // `store` is then used only for the health check, and must answer
    // Reachable from any thread; each conversation gets its own scratch
    // directory inside `data`, since what it keeps there (the time phrase's
    // file) has one name. Null: every conversation uses `store`.
    std::function<std::unique_ptr<MemoryStore>()> conversation_store = nullptr;
  };

  explicit ConversationThreads(Options options);
  // Stops every run (StopAll) and waits for it.
  ~ConversationThreads() override;
  ConversationThreads(const ConversationThreads&) = delete;
  ConversationThreads& operator=(const ConversationThreads&) = delete;

  // Numbers the run (1, 2, ... in the order the calls come, which is the
  // order the network accepts the connections) and starts its thread. Also
  // joins the threads of runs that have finished. After StopAll, closes the
  // sink with 1001 and starts nothing.
  std::shared_ptr<server::ConversationRun> StartRun(std::shared_ptr<server::ConnectionSink> sink,
                                                    const server::Visitor& visitor) override;
  void StopAll() override;

  // The threads started and not joined yet: the running ones and those
  // finished since the last StartRun.
  size_t ThreadsKept();

  // What the memory gate has seen since the last call (see ArrivalGate).
  ArrivalGate::Figures TakeGateFigures() { return gate_.TakeFigures(); }

  // Whether the shared store can take work now, asked under the gate unless
  // the conversations have stores of their own (a database's store
  // reconnects here): for the health check.
  bool StoreReachable();

  // The start of the random stream of conversation `number`: the two mixed
  // so that neighbouring numbers give unrelated streams.
  static uint64_t SeedFor(uint64_t seed, uint64_t number);

  // What every line of conversation `number` in the transcript and the
  // trace begins with: "[17] ".
  static std::string MarkFor(uint64_t number);

 private:
  class Run;
  void Converse(Run& run, uint64_t number);
  // Whether `store` can take work now, asked under the gate when `gated`.
  bool Reachable(MemoryStore& store, bool gated);
  // Waits until `store` is reachable; false when the visitor left first.
  bool WaitForStore(Run& run, uint64_t number, MemoryStore& store, bool gated);
  // The conversation itself, on the run's thread, on `store` (null: the
  // data files) with the scratch or data directory `data`, under the gate
  // when `gated`.
  void Talk(Run& run, uint64_t number, const DataDir& data, MemoryStore* store, bool gated);
  void Report(uint64_t number, std::string_view what);

  struct Entry {
    std::shared_ptr<Run> run;
    std::thread thread;
    bool done = false;  // the thread has finished its work (guarded by mutex_)
  };

  const Options options_;
  ArrivalGate gate_{&options_.data, options_.metrics};
  std::mutex report_mutex_;

  std::mutex mutex_;  // guards what follows; never held while waiting for a run
  std::list<Entry> entries_;
  uint64_t last_number_ = 0;
  bool stopping_ = false;
};

}  // namespace tavik
