#pragma once

#include "driver/state.h"
#include "storage/data_files.h"

namespace tavik {

// Holds the front end's memory gate (State::gate) for as long as it lives:
// every piece of a conversation that reads or writes the data directory (a
// turn's learning, answer and writes; the settings; the name's learning; the
// transcript) runs inside one, and nothing that waits for the user or paces
// the typewriter does. Without a gate (the terminal) it only opens the data
// directory's unit of work (DataWork): each data file is looked at once in
// it, and a change from outside made meanwhile is seen by the next.
class MemoryWork {
 public:
  explicit MemoryWork(State& state) : gate_(Enter(state.gate)), unit_(state.data) {}
  ~MemoryWork() {
    if (gate_ != nullptr) gate_->Leave();
  }
  MemoryWork(const MemoryWork&) = delete;
  MemoryWork& operator=(const MemoryWork&) = delete;

 private:
  // The gate is entered before the unit opens, and left after it ends.
  static MemoryGate* Enter(MemoryGate* gate) {
    if (gate != nullptr) gate->Enter();
    return gate;
  }

  MemoryGate* gate_;
  DataWork unit_;
};

}  // namespace tavik
