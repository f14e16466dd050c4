#pragma once

#include <signal.h>
#include <termios.h>

namespace tavik {

// The terminal mode for reading keys one at a time, derived from the mode the
// terminal had (`cooked`).
termios MakeRawMode(const termios& cooked);

// Saves the mode of the terminal `fd` and switches it to raw mode; puts the
// saved mode back when destroyed. Does nothing when `fd` is not a terminal.
// Leave and Enter only call tcsetattr, so signal handlers may call them.
class RawMode {
 public:
  explicit RawMode(int fd);
  ~RawMode() { Leave(); }
  RawMode(const RawMode&) = delete;
  RawMode& operator=(const RawMode&) = delete;

  void Leave();  // back to the saved mode; nothing when not in raw mode
  void Enter();  // raw mode again after Leave
  bool in_raw_mode() const { return in_raw_ != 0; }

 private:
  int fd_;
  bool saved_ok_ = false;
  termios saved_{};
  termios raw_{};
  volatile sig_atomic_t in_raw_ = 0;
};

}  // namespace tavik
