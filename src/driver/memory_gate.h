#pragma once

#include <exception>

#include "driver/state.h"

namespace tavik {

// Holds the front end's memory gate (State::gate) for as long as it lives:
// every piece of a conversation that reads or writes the data directory (a
// turn's learning, answer and writes; the settings; the name's learning; the
// transcript) runs inside one, and nothing that waits for the user or paces
// the typewriter does. Without a gate (the terminal) it does nothing.
//
// Leaving the gate may report that the work's writes did not reach the disk
// (MemoryGate::Leave throws the FileError): the end of the scope then throws
// it, so that the conversation stops there, as at a failed write. When the
// scope is left by an exception already, the gate is left quietly.
class MemoryWork {
 public:
  explicit MemoryWork(State& state) : gate_(state.gate), exceptions_(std::uncaught_exceptions()) {
    if (gate_ != nullptr) gate_->Enter();
  }
  ~MemoryWork() noexcept(false) {
    if (gate_ == nullptr) return;
    if (std::uncaught_exceptions() == exceptions_) {
      gate_->Leave();
      return;
    }
    try {
      gate_->Leave();
    } catch (...) {
      // The exception on its way ends the conversation anyway.
    }
  }
  MemoryWork(const MemoryWork&) = delete;
  MemoryWork& operator=(const MemoryWork&) = delete;

 private:
  MemoryGate* gate_;
  int exceptions_;  // on the way when the work began
};

}  // namespace tavik
