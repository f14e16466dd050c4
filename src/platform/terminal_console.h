#pragma once

#include <unistd.h>

#include <utility>

#include "platform/tty_link.h"
#include "platform/vt_console.h"

namespace tavik {

namespace detail {
// Holds the link so that it is made before the console that uses it and
// destroyed after it (a base class is built before the members and bases
// that follow it).
struct TtyLinkHolder {
  TtyLinkHolder(int in_fd, int out_fd, WriteSome write)
      : tty_link(in_fd, out_fd, std::move(write)) {}
  TtyLink tty_link;
};
}  // namespace detail

// The console on the terminal the program runs on: the VT console over the
// tty link (raw mode, the signal handlers that keep the terminal safe; see
// TtyLink). Only one may exist at a time.
class TerminalConsole : private detail::TtyLinkHolder, public VtConsole {
 public:
  explicit TerminalConsole(VtOptions options = {})
      : TerminalConsole(STDIN_FILENO, STDOUT_FILENO, options) {}
  // Keys are read from in_fd (the terminal whose mode is changed); output goes
  // to out_fd (through `write`, when given).
  TerminalConsole(int in_fd, int out_fd, VtOptions options = {}, WriteSome write = {})
      : TtyLinkHolder(in_fd, out_fd, std::move(write)), VtConsole(tty_link, options) {}

  // Puts the terminal back as it was (mode, scroll region, colours, cursor
  // on a fresh last line). Safe at any time, more than once, with or without
  // a terminal console.
  static void RestoreAll() { TtyLink::RestoreAll(); }
};

}  // namespace tavik
