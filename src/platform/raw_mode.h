#pragma once

#include <signal.h>
#include <termios.h>

namespace tavik {

// The terminal mode for reading keys one at a time, derived from the mode the
// terminal had (`cooked`).
termios MakeRawMode(const termios& cooked);

// Saves the mode of the terminal `fd`; Enter switches it to raw mode, Leave
// and the destructor put the saved mode back. Does nothing when `fd` is not a
// terminal. Enter and Leave only call tcsetattr, so signal handlers may call
// them.
class RawMode {
 public:
  explicit RawMode(int fd);
  ~RawMode() { Leave(); }
  RawMode(const RawMode&) = delete;
  RawMode& operator=(const RawMode&) = delete;

  void Enter();  // into raw mode; nothing when already in it
  void Leave();  // back to the saved mode; nothing when not in raw mode
  bool in_raw_mode() const { return in_raw_ != 0; }

 private:
  int fd_;
  bool saved_ok_ = false;
  termios saved_{};
  termios raw_{};
  volatile sig_atomic_t in_raw_ = 0;
};

}  // namespace tavik
