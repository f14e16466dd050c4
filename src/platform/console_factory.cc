/*
 * ChooseScreen decides from its arguments alone, while OpenConsole feeds it the process's real
 * terminals and environment and builds the console it picks.
 */
#include "platform/console_factory.h"

#include <unistd.h>

#include <cstdlib>

#include "platform/plain_console.h"
#include "platform/terminal_console.h"
#include "platform/terminfo.h"

namespace tavik {

ScreenChoice ChooseScreen(bool terminals, const char* term, const char* no_color,
                          const CursorAddressing& cursor_addressing) {
  ScreenChoice choice;
  choice.colour = no_color == nullptr || *no_color == '\0';
  const std::string_view type = term != nullptr ? term : "";
  // The lookup runs only for a named type other than "dumb" on two terminals; nullopt counts as
  // true, so only a definite false rules out VT here.
  choice.vt =
      terminals && type != "dumb" && (type.empty() || cursor_addressing(type).value_or(true));
  return choice;
}

std::unique_ptr<Console> OpenConsole() {
  const bool terminals = ::isatty(STDIN_FILENO) && ::isatty(STDOUT_FILENO);
  const ScreenChoice choice = ChooseScreen(
      terminals, std::getenv("TERM"), std::getenv("NO_COLOR"), [](std::string_view term) {
        return TerminfoHasCursorAddressing(term, TerminfoDirectories());
      });
  if (choice.vt) return std::make_unique<TerminalConsole>(VtOptions{choice.colour});
  // Input is tested again because `terminals` is also false when only the output is redirected.
  return std::make_unique<PlainConsole>(STDIN_FILENO, STDOUT_FILENO, !::isatty(STDIN_FILENO));
}

void RestoreTerminal() {
  TerminalConsole::RestoreAll();
}

}  // namespace tavik
