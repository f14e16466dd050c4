#pragma once

#include <string>
#include <string_view>

#include "services/terminal_link.h"
#include "platform/output_failure.h"
#include "platform/raw_mode.h"

namespace tavik {

// The terminal link over the terminal the program runs on: keys are read from
// in_fd (the terminal whose mode is changed), output goes to out_fd.
//
// While it exists the terminal is in raw mode, and signal handlers keep the
// terminal safe: SIGINT, SIGTERM, SIGHUP, SIGQUIT and SIGABRT give the
// terminal back and then kill the process as they would have; std::terminate
// gives it back before the previous terminate handler runs; SIGTSTP gives it
// back before stopping and SIGCONT takes it again (notice `redraw`). SIGTSTP
// sent by a process stops tavik whatever its parent; the suspend key stops
// it as the system decides, that is not when no shell could continue it (an
// orphaned process group). When the stop does not happen, the terminal is
// taken again at once. SIGWINCH gives the notice `resized`. Giving the terminal back
// restores its mode, resets the scroll region and colours and puts the cursor
// on a fresh last line. A failed write is the quiet end (kClosed) when the
// terminal hung up, and thrown otherwise (HandleOutputFailure). Only one may
// exist at a time.
class TtyLink : public TerminalLink {
 public:
  // `write` replaces write(2) on out_fd (tests inject faults with it).
  TtyLink(int in_fd, int out_fd, WriteSome write = {});
  ~TtyLink() override;
  TtyLink(const TtyLink&) = delete;
  TtyLink& operator=(const TtyLink&) = delete;

  // Gives the terminal back. Safe at any time, more than once, with or
  // without a link.
  static void RestoreAll();

  SendResult Send(std::string_view bytes) override;
  ReadResult Read(std::string& bytes, int timeout_ms) override;
  TerminalSize Size() override;
  Notices TakeNotices() override;

 private:
  int in_fd_;
  int out_fd_;
  WriteSome write_;
  RawMode raw_;
  TerminalSize size_;
  bool input_ended_ = false;
};

}  // namespace tavik
