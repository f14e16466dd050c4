#pragma once

namespace tavik {

// Blocking pauses. Implementations keep a running deadline, so that a run of
// pauses lasts their sum without each sleep's overshoot adding up.
class Pause {
 public:
  virtual ~Pause() = default;
  // Waits `ms` milliseconds; 0 or less returns at once.
  virtual void Wait(int ms) = 0;
};

}  // namespace tavik
