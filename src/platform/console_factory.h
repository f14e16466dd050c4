#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "services/console.h"

namespace tavik {

// How the conversation is shown.
struct ScreenChoice {
  bool vt = true;      // the VT console (title row, window, line editor); false: plain
  bool colour = true;  // colour escapes on the VT console
  friend bool operator==(const ScreenChoice&, const ScreenChoice&) = default;
};

// Whether a terminal type can position the cursor; nullopt when nothing is
// known of it (TerminfoHasCursorAddressing).
using CursorAddressing = std::function<std::optional<bool>(std::string_view term)>;

// The choice for a run whose standard input and output are both terminals
// (`terminals`) or not, with the environment's TERM and NO_COLOR (null when
// unset):
// - not both terminals, TERM=dumb, or a TERM whose terminfo entry has no
//   cursor addressing: plain, as on a pipe;
// - otherwise the VT console, also when TERM is unset or has no terminfo
//   entry here: the terminals in use speak VT100, and a system without the
//   terminfo database (a minimal container) is no reason to lose the screen;
// - NO_COLOR set to anything but the empty text: no colour escapes.
ScreenChoice ChooseScreen(bool terminals, const char* term, const char* no_color,
                          const CursorAddressing& cursor_addressing);

// The console ChooseScreen picks for this process: the terminal console
// (raw mode, scroll region, signal handlers that restore the terminal) or the
// plain console (no escape sequences; lines read from stdin, echoed when
// stdin is not a terminal).
std::unique_ptr<Console> OpenConsole();

// Puts the terminal back into the mode it had before OpenConsole, resets the
// scroll region and colours. Safe to call at any time and more than once.
void RestoreTerminal();

}  // namespace tavik
