#pragma once

#include "driver/state.h"

namespace tavik {

// Holds the front end's memory gate (State::gate) for as long as it lives:
// every piece of a conversation that reads or writes the data directory (a
// turn's learning, answer and writes; the settings; the name's learning; the
// transcript) runs inside one, and nothing that waits for the user or paces
// the typewriter does. Without a gate (the terminal) it does nothing.
class MemoryWork {
 public:
  explicit MemoryWork(State& state) : gate_(state.gate) {
    if (gate_ != nullptr) gate_->Enter();
  }
  ~MemoryWork() {
    if (gate_ != nullptr) gate_->Leave();
  }
  MemoryWork(const MemoryWork&) = delete;
  MemoryWork& operator=(const MemoryWork&) = delete;

 private:
  MemoryGate* gate_;
};

}  // namespace tavik
