#include "driver/intro.h"

#include <string>

#include "analysis/parser.h"
#include "clock/time_phrases.h"
#include "common/data_files.h"
#include "common/data_names.h"
#include "driver/line_input.h"
#include "driver/pacing.h"
#include "driver/writer.h"
#include "memory/facts.h"

namespace tavik {

namespace {

void AskName(State& state, ParsedSentence& sentence) {
  Console& console = state.console;
  for (;;) {
    console.SetForeground(PcColor(state.UserColor));
    console.Write("> ");
    ReadInputLine(state, LineVariant::kName, sentence);
    PARSE(state, sentence);
    if (sentence.Count < 3) return;
    console.SetForeground(PcColor(state.BotColor));
    console.Write("TAVIK> ");
    WRITER(state, "Please, just enter your first name!");
  }
}

template <size_t N>
void UpperCaseFirst(FixedText<N>& text) {
  const char c = text[0];
  if (c >= 'a' && c <= 'z') text.Set(0, static_cast<char>(c - 32));
}

Line255 Greeting(State& state) {
  const std::string name(state.UserName.view());
  if (state.random.Draw(2) == 0) return Line255("I'm your new best friend, " + name + "!!");
  return Line255("Good " + DAYPART(state.clock).str() + ", " + name + "!!");
}

// Either an invitation, or what someone told Tavik about the user: the
// teller and the fact come from one fact, drawn once.
Line255 OpeningRemark(State& state) {
  if (state.random.Draw(3) == 0) return "Feel free to talk to me about anything... ";
  Line255 key(state.UserName);
  key.Append(' ');  // the fact files hold each subject word followed by a blank
  const int32_t n = state.random.Draw(NUMASSOC(state, key)) + 1;
  ASSOCIATION(state, key, n, false);  // for the teller it sets
  if (state.Teller == "***") return "Let's talk about whatever is on your mind...";
  UpperCaseFirst(state.Teller);
  Line255 remark(state.Teller);
  remark.Append(" told me that you are ");
  remark.Append(ASSOCIATION(state, key, n, false));
  // The fact ends in a blank: the backspace puts the "!" in its place on
  // the screen.
  remark.Append('\b');
  remark.Append('!');
  return remark;
}

// "TAVIK> ", a pause, then the text typed.
void Say(State& state, const Line255& text) {
  state.console.Write("TAVIK> ");
  PauseFor(state, 14 * state.TypingDelay);
  WRITER(state, text);
}

}  // namespace

void INTRO(State& state, ParsedSentence& sentence) {
  Console& console = state.console;
  console.MoveCursor(1, kLastWindowRow);
  console.SetForeground(PcColor(state.BotColor));
  console.Write("TAVIK> ");
  WRITER(state, "Hello, I'm Tavik!  What's your name?");
  AskName(state, sentence);

  state.UserName = sentence.AsTyped;  // its first 20 characters, as typed
  UpperCaseFirst(state.UserName);

  const DateTime today = state.clock.Now();
  AppendFile transcript(state.data, kTranscriptName);
  transcript.WriteLine("");
  transcript.WriteLine("***Transcript of " + std::to_string(today.month) + "/" +
                       std::to_string(today.day) + "/" + std::to_string(today.year) +
                       "... starting at " + TIMETEXT(state).str());
  transcript.WriteLine("***Talking to: " + state.UserName.str());

  console.SetForeground(PcColor(state.BotColor));
  const Line255 greeting = Greeting(state);
  Say(state, greeting);
  transcript.WriteLine("TAVIK> " + greeting.str());

  const Line255 remark = OpeningRemark(state);
  Say(state, remark);
  transcript.WriteLine("TAVIK> " + remark.str());
  transcript.Close();
}

}  // namespace tavik
