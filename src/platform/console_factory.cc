#include "platform/console_factory.h"

#include <unistd.h>

#include "platform/plain_console.h"
#include "platform/terminal_console.h"

namespace tavik {

std::unique_ptr<Console> OpenConsole() {
  if (::isatty(STDIN_FILENO) && ::isatty(STDOUT_FILENO)) {
    return std::make_unique<TerminalConsole>();
  }
  return std::make_unique<PlainConsole>(STDIN_FILENO, STDOUT_FILENO, !::isatty(STDIN_FILENO));
}

void RestoreTerminal() {
  TerminalConsole::RestoreAll();
}

}  // namespace tavik
