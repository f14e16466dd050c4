#include "platform/raw_mode.h"

#include <cerrno>

namespace tavik {

termios MakeRawMode(const termios& cooked) {
  termios raw = cooked;
  // ECHO off: the line editor echoes what it accepts, in the current colours.
  // ICANON off: keys arrive one by one, not a line at a time.
  // IEXTEN off: Ctrl-V and Ctrl-O are keys, not taken by the terminal driver.
  // ISIG stays on: Ctrl-C, Ctrl-\ and Ctrl-Z still raise their signals, whose
  // handlers put this mode back before the process goes.
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | IEXTEN);
  raw.c_lflag |= ISIG;
  // ICRNL, INLCR, IGNCR off: Enter arrives as the CR it sends, untranslated
  // (the key decoder takes CR, LF and CR LF each as one Enter).
  // IXON off: Ctrl-S and Ctrl-Q are keys; output stopped by an accidental
  // Ctrl-S would look like a hung program.
  // ISTRIP off: all eight bits of every byte, for UTF-8.
  raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | ISTRIP);
  // Output processing (c_oflag) stays as it was: the console writes CR LF for
  // a line end itself, which is right with or without ONLCR.
  // One byte satisfies a read, with no inter-byte timer; the wait after a
  // lone ESC is done with poll.
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  return raw;
}

RawMode::RawMode(int fd) : fd_(fd) {
  if (::tcgetattr(fd_, &saved_) != 0) return;
  saved_ok_ = true;
  raw_ = MakeRawMode(saved_);
}

void RawMode::Leave() {
  if (in_raw_ == 0) return;
  in_raw_ = 0;
  const int saved_errno = errno;
  while (::tcsetattr(fd_, TCSANOW, &saved_) != 0 && errno == EINTR) {
  }
  errno = saved_errno;
}

void RawMode::Enter() {
  if (!saved_ok_ || in_raw_ != 0) return;
  const int saved_errno = errno;
  // Marked first: a signal that arrives while the mode changes then restores
  // the saved mode rather than leave the terminal raw.
  in_raw_ = 1;
  int rc;
  while ((rc = ::tcsetattr(fd_, TCSANOW, &raw_)) != 0 && errno == EINTR) {
  }
  if (rc != 0) in_raw_ = 0;
  errno = saved_errno;
}

}  // namespace tavik
