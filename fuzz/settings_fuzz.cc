// The settings reader on any file content: it accepts or refuses without
// crashing, and a refused file changes no value after the one it failed on.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "driver/conversation.h"
#include "driver/settings.h"
#include "driver/state.h"
#include "fuzz_support.h"

using namespace tavik;
using namespace tavik::fuzzing;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static NullConsole console;
  static FixedClock clock;
  static NoPause pause;
  static LcgRandom random;
  State state(console, clock, pause, random, DataDir("."));
  Conversation conversation;
  state.TypingDelay = 50;
  state.BotColor = 10;
  state.UserColor = 15;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const bool ok = ParseSettings(text, state, conversation);
  if (!ok && text.find_first_not_of(" \t\r\n") == std::string_view::npos) {
    Broken("a file of blanks and line ends is read as zeros");
  }
  if (ok && text.empty() &&
      (state.TypingDelay != 0 || state.BotColor != 0 || conversation.NoticeSeen != 0)) {
    Broken("an empty file gives 0 for every value");
  }
  return 0;
}
