#include "driver/line_input.h"

namespace tavik {

void DiscardTypeAhead(State& state) {
  state.console.FlushKeys();
}

LineEnd ReadInputLine(State& state, LineVariant variant, ParsedSentence& sentence) {
  Console& console = state.console;
  // Only what was typed while Tavik was typing is thrown away; the key that
  // starts the user's own line is read by the editor below.
  const Key drained = console.FlushKeys();
  bool bye = variant == LineVariant::kTurn &&
             (drained == Key::kEsc || (drained == Key::kNone && console.LatestKey() == Key::kEsc));
  LineEnd end = bye ? LineEnd::kEsc : LineEnd::kTyped;
  if (!bye) {
    EditedLine edited = console.EditLine(kMaxInputBytes);
    if (edited.escaped) {
      bye = true;
      end = edited.ended ? LineEnd::kInputEnded : LineEnd::kEsc;
    } else {
      sentence.line = edited.text;
    }
  }
  if (bye) {
    sentence.line = "BYE";
    console.Write("BYE");
    console.EndLine();
  }
  return end;
}

}  // namespace tavik
