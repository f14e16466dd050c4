#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <map>
#include <mutex>

#include "driver/memory_gate.h"
#include "server/server_metrics.h"
#include "storage/data_files.h"
#include "storage/group_commit.h"

namespace tavik {

// The one memory gate of a server: every conversation's memory work passes
// it, one at a time, in the order the conversations arrived at it (a ticket
// is drawn on arrival and the tickets are served in turn), so that a busy
// conversation cannot starve a waiting one. Not reentrant: a conversation
// enters it only from outside.
//
// Given a data directory with group commit (DataDir::WithGroupCommit), the
// gate also sees to it that no conversation goes on (types its answer)
// before what its memory work wrote is on the disk, and that the
// conversations queued up meanwhile share the syncs. One that leaves while
// others wait to enter lets the next one in and waits; the last of such a
// run (no one waits behind it), or the kMostInGroup-th, commits what all of
// them wrote (CommitWrites) while it still holds the gate, and then they all
// go on. A commit that fails is thrown to every conversation whose writes
// it lost.
class ArrivalGate : public MemoryGate {
 public:
  // How many passes one commit covers at most: the longest a conversation's
  // answer waits for the memory work of others after its own.
  static constexpr uint64_t kMostInGroup = 64;

  // `data` (which must outlive the gate): the directory whose writes to
  // commit; null or one without group commit: Leave lets the next one in
  // and returns at once.
  // `metrics` (may be null) gets each arrival's wait and each group
  // commit's size.
  explicit ArrivalGate(const DataDir* data = nullptr, server::ServerMetrics* metrics = nullptr);

  void Enter() override;
  // Throws what a failed commit threw (a FileError) when the writes of this
  // pass were lost.
  void Leave() override;

  // How many have arrived and not left yet, the one inside among them.
  uint64_t Waiting();

  // What the gate has seen since the last TakeFigures (or its start).
  struct Figures {
    uint64_t passes = 0;         // entries
    uint64_t commits = 0;        // commits made by leaving conversations
    uint64_t most_ahead = 0;     // the most passes let in while one arrival waited
    uint64_t ahead_total = 0;    // the passes let in while arrivals waited, summed
    uint64_t largest_group = 0;  // the most passes one commit covered
    CommitFigures storage;       // what the directory's commits did meanwhile
  };
  // The figures since the last call, and counting starts again.
  Figures TakeFigures();

 private:
  struct Waiter {
    std::condition_variable wake;
  };

  // Lets in the next ticket (its waiter alone is woken).
  void PassOn();
  // Ends the open group: its passes go on, or get `error` when they wake
  // (all but the `told_here` who get it from the caller).
  void CloseGroup(std::exception_ptr error, uint64_t told_here);

  const DataDir* const data_;
  server::ServerMetrics* const metrics_;
  std::mutex mutex_;  // guards everything below
  std::deque<Waiter*> queue_;  // the arrivals waiting to enter, in ticket order
  uint64_t next_ticket_ = 0;   // the ticket the next arrival draws
  uint64_t serving_ = 0;       // the ticket that may go in now

  std::condition_variable committed_;
  uint64_t group_ = 0;            // the group that leaving passes join now
  uint64_t members_ = 0;          // passes of the open group waiting for its commit
  uint64_t failures_seen_ = 0;    // the directory's failed commits known to the gate
  struct Failure {
    std::exception_ptr error;
    uint64_t untold;  // members not told yet
  };
  std::map<uint64_t, Failure> failed_;  // by group
  Figures figures_;
  CommitFigures storage_now_;    // the directory's figures as the last pass left them
  CommitFigures storage_taken_;  // and as the last TakeFigures saw them
};

}  // namespace tavik
