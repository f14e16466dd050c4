#include "driver/intro.h"

#include "analysis/parser.h"
#include "driver/line_input.h"
#include "driver/pacing.h"
#include "driver/writer.h"

namespace tavik {

void INTRO(State& state, ParsedSentence& sentence) {
  Console& console = state.console;
  console.MoveCursor(1, kLastWindowRow);
  console.SetForeground(PcColor(state.BotColor));
  console.Write("TAVIK> ");
  WRITER(state, "Hello, I'm Tavik!  What's your name?");
  for (;;) {
    console.SetForeground(PcColor(state.UserColor));
    console.Write("> ");
    ReadInputLine(state, LineVariant::kName, sentence);
    PARSE(state, sentence);
    if (sentence.Count < 3) break;
    console.SetForeground(PcColor(state.BotColor));
    console.Write("TAVIK> ");
    WRITER(state, "Please, just enter your first name!");
  }
  state.UserName = sentence.AsTyped;
  if (!state.UserName.empty()) {
    const char first = state.UserName[0];
    if (first >= 'a' && first <= 'z') state.UserName.Set(0, static_cast<char>(first - 32));
  }
}

}  // namespace tavik
