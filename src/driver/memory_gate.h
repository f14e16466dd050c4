#pragma once

#include <optional>

#include "driver/state.h"
#include "storage/data_files.h"

namespace tavik {

// What keeps conversations that share one data directory from reading and
// writing it at the same time: a front end that runs several at once gives
// every conversation the same gate, and each holds it (MemoryWork, below)
// around its memory work. Enter waits until the caller may go in; Leave lets
// the next one in, and may first wait until the work's writes are on the
// disk (throwing the FileError when they could not be).
class MemoryGate {
 public:
  virtual ~MemoryGate() = default;
  virtual void Enter() = 0;
  virtual void Leave() = 0;
};

// Holds the front end's memory gate (State::gate) from its construction to
// Finish(): every piece of a conversation that reads or writes the data
// directory (a turn's learning, answer and writes; the settings; the name's
// learning; the transcript) runs inside one, and nothing that waits for the
// user or paces the typewriter does. Inside the gate it opens the data
// directory's unit of work (DataWork): each data file is looked at once in
// it, and a change from outside made meanwhile is seen by the next. Without
// a gate (the terminal) it only opens the unit.
//
// Finish() ends the work where it succeeded: it may report that the work's
// writes did not reach the disk (MemoryGate::Leave throws the FileError), so
// that the conversation stops there, as at a failed write. Work left
// without Finish() (an exception on its way) leaves the gate quietly; the
// destructor never throws.
class MemoryWork {
 public:
  explicit MemoryWork(State& state) : gate_(Enter(state.gate)) { unit_.emplace(state.data); }
  ~MemoryWork() {
    if (finished_) return;
    unit_.reset();
    if (gate_ == nullptr) return;
    try {
      gate_->Leave();
    } catch (...) {
      // The exception on its way ends the conversation anyway.
    }
  }
  MemoryWork(const MemoryWork&) = delete;
  MemoryWork& operator=(const MemoryWork&) = delete;

  // Ends the unit of work and leaves the gate; throws the FileError of
  // writes that could not be completed. Called once, at the end of the
  // work's scope.
  void Finish() {
    finished_ = true;
    // The unit ends inside the gate: it touches the directory's shared cache.
    unit_.reset();
    if (gate_ != nullptr) gate_->Leave();
  }

 private:
  static MemoryGate* Enter(MemoryGate* gate) {
    if (gate != nullptr) gate->Enter();
    return gate;
  }

  MemoryGate* gate_;
  bool finished_ = false;
  std::optional<DataWork> unit_;
};

}  // namespace tavik
