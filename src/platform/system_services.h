#pragma once

#include <chrono>
#include <cstdint>
#include <random>

#include "services/clock.h"
#include "services/pause.h"
#include "services/random.h"

namespace tavik {

// Opens each of the descriptors 0, 1 and 2 that is closed on /dev/null, so
// that no file opened later takes its number and receives what is meant for
// the screen. Call it before anything opens a file.
void OpenClosedStandardDescriptors();

// Raises this process's limit on open descriptors (its soft RLIMIT_NOFILE)
// to `wanted`, as far as the hard limit lets it; a limit already at or above
// `wanted` is left as it is. Returns the soft limit in force afterwards.
uint64_t RaiseOpenFileLimit(uint64_t wanted);

// Local time from the system clock.
class SystemClock : public Clock {
 public:
  DateTime Now() override;
};

// The running deadline of a run of pauses: each After(ms) moves it on by ms
// and returns it, so that a sleep until it takes the overshoot of the one
// before out of the next. After a long gap (the user typing) it starts again
// from now.
class PauseDeadline {
 public:
  std::chrono::steady_clock::time_point After(int ms);

 private:
  std::chrono::steady_clock::time_point deadline_{};
};

// Sleeps against a running deadline (PauseDeadline).
class SystemPause : public Pause {
 public:
  void Wait(int ms) override;

 private:
  PauseDeadline deadline_;
};

// Uniform draws from a 64-bit Mersenne Twister. Seeded from the time of day
// and the process by default, or from a given seed: the engine and the way a
// draw is made from it are fixed here, not left to the standard library, so a
// seed gives the same draws with any compiler.
class SystemRandom : public Random {
 public:
  SystemRandom();
  explicit SystemRandom(uint64_t seed);

 protected:
  int DrawBelow(int n) override;

 private:
  std::mt19937_64 engine_;
};

}  // namespace tavik
