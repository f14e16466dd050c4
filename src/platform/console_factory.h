#pragma once

#include <memory>

#include "services/console.h"

namespace tavik {

// The terminal console when stdin and stdout are both terminals (raw mode,
// colours, scroll region, signal handlers that restore the terminal), the
// plain console otherwise (no escape sequences; lines read from stdin).
std::unique_ptr<Console> OpenConsole();

// Puts the terminal back into the mode it had before OpenConsole, resets the
// scroll region and colours. Safe to call at any time and more than once.
void RestoreTerminal();

}  // namespace tavik
