#pragma once

#include <exception>
#include <optional>

#include "driver/state.h"
#include "storage/data_files.h"

namespace tavik {

// Holds the front end's memory gate (State::gate) for as long as it lives:
// every piece of a conversation that reads or writes the data directory (a
// turn's learning, answer and writes; the settings; the name's learning; the
// transcript) runs inside one, and nothing that waits for the user or paces
// the typewriter does. Inside the gate it opens the data directory's unit of
// work (DataWork): each data file is looked at once in it, and a change from
// outside made meanwhile is seen by the next. Without a gate (the terminal)
// it only opens the unit.
//
// Leaving the gate may report that the work's writes did not reach the disk
// (MemoryGate::Leave throws the FileError): the end of the scope then throws
// it, so that the conversation stops there, as at a failed write. When the
// scope is left by an exception already, the gate is left quietly.
class MemoryWork {
 public:
  explicit MemoryWork(State& state)
      : gate_(Enter(state.gate)), exceptions_(std::uncaught_exceptions()) {
    unit_.emplace(state.data);
  }
  ~MemoryWork() noexcept(false) {
    // The unit ends inside the gate: it touches the directory's shared cache.
    unit_.reset();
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
  static MemoryGate* Enter(MemoryGate* gate) {
    if (gate != nullptr) gate->Enter();
    return gate;
  }

  MemoryGate* gate_;
  int exceptions_;  // on the way when the work began
  std::optional<DataWork> unit_;
};

}  // namespace tavik
