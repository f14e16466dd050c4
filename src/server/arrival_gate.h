#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "driver/state.h"

namespace tavik {

// The one memory gate of a server: every conversation's memory work passes
// it, one at a time, in the order the conversations arrived at it (a ticket
// is drawn on arrival and the tickets are served in turn), so that a busy
// conversation cannot starve a waiting one. Not reentrant: a conversation
// enters it only from outside.
class ArrivalGate : public MemoryGate {
 public:
  void Enter() override;
  void Leave() override;

  // How many have arrived and not left yet, the one inside among them.
  uint64_t Waiting();

 private:
  std::mutex mutex_;
  std::condition_variable turn_changed_;
  uint64_t next_ticket_ = 0;  // the ticket the next arrival draws
  uint64_t serving_ = 0;      // the ticket that may go in now
};

}  // namespace tavik
