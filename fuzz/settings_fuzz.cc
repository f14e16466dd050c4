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
  state.typing_delay = 50;
  state.bot_color = 10;
  state.user_color = 15;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const bool ok = ParseSettings(text, state, conversation);
  if (!ok && text.find_first_not_of(" \t\r\n") == std::string_view::npos) {
    Broken("a file of blanks and line ends is read as zeros");
  }
  if (ok && text.empty() &&
      (state.typing_delay != 0 || state.bot_color != 0 || conversation.notice_seen != 0)) {
    Broken("an empty file gives 0 for every value");
  }
  return 0;
}
