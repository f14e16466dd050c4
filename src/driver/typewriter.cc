#include "driver/typewriter.h"

#include <string>
#include <utility>

#include "driver/pacing.h"
#include "driver/row_breaker.h"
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

// The width of the word that starts at `pos` (up to the next blank or the
// end), as the console shows it; kMarkChar shows nothing.
int WordWidthAt(Console& console, std::string_view text, size_t pos) {
  std::string word;
  for (; pos < text.size() && text[pos] != ' '; ++pos) {
    if (text[pos] != kMarkChar) word += text[pos];
  }
  return console.TextWidth(word);
}

}  // namespace

void TypeOut(State& state, Line255 text) {
  Console& console = state.console;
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
    console.Write(bytes);
    PauseFor(state, pause);
  };
  RowBreaker rows(console.Columns(), console.RoomOnRow());
  // Once the output is gone (a closed pipe or terminal, a closed connection)
  // the typing stops at once: no more writes, draws or pauses.
  for (size_t pos = 0; pos < view.size() && console.OutputOpen();) {
    const size_t length = CharLengthAt(view, pos);
    const std::string_view character = view.substr(pos, length);
    pos += length;
    if (character.size() == 1 && character[0] == kMarkChar) continue;
    const bool typo = state.random.Draw(80) == 0 && CanMistype(character);
    if (character == " ") {
      // The typed row goes on as the screen is now: a window can change its
      // size while Tavik types.
      if (!at_once) rows.Sync(console.Columns(), console.RoomOnRow());
      // A backspace after the blank takes it back: no row ends there.
      const bool backspace_next = pos < view.size() && view[pos] == '\b';
      if (!backspace_next && rows.BreaksAtBlank(WordWidthAt(console, view, pos))) {
        if (at_once) console.Write(std::exchange(typed, {}));
        console.EndLine();
        rows.NewRow();
        PauseFor(state, at_once ? 0 : delay);
        continue;
      }
    }
    if (typo) {
      const char letter = static_cast<char>('a' + state.random.Draw(26));
      type(std::string_view(&letter, 1), 4 * delay);
      type("\b", delay);
    }
    type(character, delay);
    rows.Advance(console.TextWidth(character));
  }
  if (!console.OutputOpen()) return;
  if (at_once && !typed.empty()) console.Write(typed);
  console.EndLine();
}

}  // namespace tavik
