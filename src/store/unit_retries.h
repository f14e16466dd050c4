#pragma once

#include "store/memory_store.h"

namespace tavik {

// How often a unit that met a concurrent one is run again before the
// caller gives up: each run that fails lost to a unit that landed, so this
// many in a row means the store is not making progress.
inline constexpr int kMostRunsAgain = 100;

// The runs of one unit of work: whether a run that failed with a
// StoreError is to be run again from its start. After a concurrent unit got
// in first (kRunAgain), up to kMostRunsAgain times; once after the
// connection to the store was lost (kLost; the store reconnects as the unit
// begins again). Not after any other error, or a second lost connection.
class UnitRetries {
 public:
  bool RunAgain(const StoreError& error) {
    if (error.kind() == StoreError::Kind::kRunAgain && runs_again_ < kMostRunsAgain) {
      ++runs_again_;
      return true;
    }
    if (error.kind() == StoreError::Kind::kLost && !reconnected_) {
      reconnected_ = true;
      return true;
    }
    return false;
  }

 private:
  int runs_again_ = 0;
  bool reconnected_ = false;
};

}  // namespace tavik
