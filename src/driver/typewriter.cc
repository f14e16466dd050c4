#include "driver/typewriter.h"

#include <string>

#include "driver/pacing.h"
#include "text/utf8.h"

namespace tavik {

namespace {

// A typo is made only on a character that shows a glyph: printable ASCII
// other than the blank, or a whole multi-byte UTF-8 character. Control
// characters (the backspace of a remark) are never mistyped.
bool CanMistype(std::string_view character) {
  if (character.size() == 1) {
    const auto c = static_cast<unsigned char>(character[0]);
    return c > ' ' && c < 127;
  }
  return Utf8SequenceAt(character, 0) == character.size();
}

}  // namespace

void TypeOut(State& state, Line255 text) {
  const std::string_view view = text.view();
  const int delay = state.typing_delay;
  // Without pauses the typing, typos and all, goes to the console in one
  // write: the same bytes, without a system call for every character.
  const bool at_once = delay <= 0;
  std::string typed;
  const auto type = [&](std::string_view bytes, int pause) {
    if (at_once) {
      typed.append(bytes);
      return;
    }
    state.console.Write(bytes);
    PauseFor(state, pause);
  };
  // Once the output is gone (a closed pipe or terminal, a closed connection)
  // the typing stops at once: no more writes, draws or pauses.
  for (size_t pos = 0; pos < view.size() && state.console.OutputOpen();) {
    const size_t length = CharLengthAt(view, pos);
    const std::string_view character = view.substr(pos, length);
    pos += length;
    if (character.size() == 1 && character[0] == kMarkChar) continue;
    if (state.random.Draw(80) == 0 && CanMistype(character)) {
      const char typo = static_cast<char>('a' + state.random.Draw(26));
      type(std::string_view(&typo, 1), 4 * delay);
      type("\b", delay);
    }
    type(character, delay);
  }
  if (!state.console.OutputOpen()) return;
  if (at_once && !typed.empty()) state.console.Write(typed);
  state.console.EndLine();
}

}  // namespace tavik
