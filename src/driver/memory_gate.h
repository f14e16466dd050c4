#pragma once

#include <utility>

#include "driver/state.h"
#include "store/memory_store.h"
#include "store/unit_retries.h"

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
// Finish(): every piece of a conversation that reads or writes the memory
// (a turn's learning, answer and writes; the settings; the name's
// learning; the transcript) runs inside one, and nothing that waits for the
// user or paces the typewriter does. Inside the gate it opens the memory
// store's unit of work: for the data files, each file is looked at once in
// it, and a change from outside made meanwhile is seen by the next; for a
// database, it is one transaction. Without a gate (the terminal) it only
// opens the unit.
//
// Finish() ends the work where it succeeded: it may report that the work's
// writes did not land (the store's EndWork or MemoryGate::Leave throws), so
// that the conversation stops there, as at a failed write, or runs the
// work again (RunMemoryWork, below). Work left without Finish() (an
// exception on its way) is abandoned and leaves the gate quietly; the
// destructor never throws.
class MemoryWork {
 public:
  explicit MemoryWork(State& state) : store_(state.store), gate_(Enter(state.gate)) {
    try {
      store_.BeginWork();
    } catch (...) {
      if (gate_ != nullptr) LeaveQuietly();
      throw;
    }
  }
  ~MemoryWork() {
    if (finished_) return;
    store_.AbandonWork();
    if (gate_ != nullptr) LeaveQuietly();
  }
  MemoryWork(const MemoryWork&) = delete;
  MemoryWork& operator=(const MemoryWork&) = delete;

  // Ends the unit of work and leaves the gate; throws the error of writes
  // that could not be completed. Called once, at the end of the work's
  // scope.
  void Finish() {
    // The unit ends inside the gate: it touches the store's shared state.
    try {
      store_.EndWork();
    } catch (...) {
      finished_ = true;
      store_.AbandonWork();
      if (gate_ != nullptr) LeaveQuietly();
      throw;
    }
    finished_ = true;
    if (gate_ != nullptr) gate_->Leave();
  }

 private:
  static MemoryGate* Enter(MemoryGate* gate) {
    if (gate != nullptr) gate->Enter();
    return gate;
  }
  void LeaveQuietly() noexcept {
    try {
      gate_->Leave();
    } catch (...) {
      // The exception on its way ends the conversation anyway.
    }
  }

  MemoryStore& store_;
  MemoryGate* gate_;
  bool finished_ = false;
};

// Runs `work` (given the open MemoryWork) as one unit, and again from its
// start when the store says it could not land: after a concurrent unit got
// in first (StoreError kRunAgain), up to kMostRunsAgain times, and once
// after the connection to the store was lost (kLost; the store reconnects
// as the unit begins again). `again` runs before each new run, to put back
// what the failed run changed outside the store. Any other error, or a
// second lost connection, is thrown.
template <typename Work, typename Again>
void RunMemoryWork(State& state, Work&& work, Again&& again) {
  UnitRetries retries;
  for (;;) {
    try {
      MemoryWork unit(state);
      work(unit);
      unit.Finish();
      return;
    } catch (const StoreError& error) {
      if (!retries.RunAgain(error)) throw;
      if (state.turn_watch != nullptr) {
        state.turn_watch->UnitRunAgain(error.kind() == StoreError::Kind::kLost);
      }
    }
    again();
  }
}

template <typename Work>
void RunMemoryWork(State& state, Work&& work) {
  RunMemoryWork(state, std::forward<Work>(work), [] {});
}

}  // namespace tavik
