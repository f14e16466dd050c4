#include "driver/intro.h"

#include <optional>
#include <string>

#include "analysis/parser.h"
#include "driver/conversation.h"
#include "driver/line_input.h"
#include "driver/memory_gate.h"
#include "driver/pacing.h"
#include "driver/typewriter.h"
#include "memory/facts.h"
#include "storage/data_files.h"
#include "storage/data_names.h"
#include "text/convert.h"
#include "time_phrases/time_phrases.h"

namespace tavik {

namespace {

void AskName(State& state, ParsedSentence& sentence) {
  Console& console = state.console;
  for (;;) {
    console.SetForeground(PcColor(state.user_color));
    console.Write("> ");
    ReadInputLine(state, LineVariant::kName, sentence);
    {
      MemoryWork work(state);  // the parser reads the people file
      ParseSentence(state, sentence);
      work.Finish();
    }
    if (sentence.count < 3) return;
    console.SetForeground(PcColor(state.bot_color));
    console.Write("TAVIK> ");
    TypeOut(state, "Please, just enter your first name!");
  }
}

Line255 Greeting(State& state) {
  const std::string name(state.user_name.view());
  if (state.random.Draw(2) == 0) return Line255("I'm your new best friend, " + name + "!!");
  return Line255("Good " + PartOfDay(state.clock).str() + ", " + name + "!!");
}

// Either an invitation, or what someone told Tavik about the user: the
// teller and the fact come from one fact, drawn once.
Line255 OpeningRemark(State& state) {
  if (state.random.Draw(3) == 0) return "Feel free to talk to me about anything... ";
  Line255 key(state.user_name);
  key.Append(' ');  // the fact files hold each subject word followed by a blank
  const int32_t n = state.random.Draw(CountFactsAbout(state, key)) + 1;
  FactAbout(state, key, n, false);  // for the teller it sets
  if (state.teller == "***") return "Let's talk about whatever is on your mind...";
  UpperCaseFirst(state.teller);
  Line255 remark(state.teller);
  remark.Append(" told me that you are ");
  remark.Append(FactAbout(state, key, n, false));
  // The fact ends in a blank: the backspace puts the "!" in its place on
  // the screen.
  remark.Append('\b');
  remark.Append('!');
  return remark;
}

// "TAVIK> ", a pause, then the text typed.
void Say(State& state, const Line255& text) {
  state.console.Write("TAVIK> ");
  PauseFor(state, 14 * state.typing_delay);
  TypeOut(state, text);
}

}  // namespace

void RunIntroduction(State& state, ParsedSentence& sentence) {
  Console& console = state.console;
  console.MoveCursor(1, kLastWindowRow);
  console.SetForeground(PcColor(state.bot_color));
  console.Write("TAVIK> ");
  TypeOut(state, "Hello, I'm Tavik!  What's your name?");
  AskName(state, sentence);

  // The transcript's lines and the fact look-ups are memory work; the
  // greeting and the remark are typed outside it. The draws keep their
  // order: the greeting's, its typing, the remark's, its typing.
  std::optional<AppendFile> transcript;
  Line255 greeting;
  {
    MemoryWork work(state);
    state.user_name = sentence.as_typed;  // its first 20 characters, as typed
    UpperCaseFirst(state.user_name);

    const DateTime today = state.clock.Now();
    transcript.emplace(state.data, kTranscriptName);
    WriteTranscriptLine(state, *transcript, "");
    WriteTranscriptLine(state, *transcript,
                        "***Transcript of " + std::to_string(today.month) + "/" +
                            std::to_string(today.day) + "/" + std::to_string(today.year) +
                            "... starting at " + CurrentTimeText(state).str());
    WriteTranscriptLine(state, *transcript, "***Talking to: " + state.user_name.str());
    greeting = Greeting(state);
    WriteTranscriptLine(state, *transcript, "TAVIK> " + greeting.str());
    work.Finish();
  }
  console.SetForeground(PcColor(state.bot_color));
  Say(state, greeting);

  Line255 remark;
  {
    MemoryWork work(state);
    remark = OpeningRemark(state);
    WriteTranscriptLine(state, *transcript, "TAVIK> " + remark.str());
    transcript->Close();
    work.Finish();
  }
  Say(state, remark);
}

}  // namespace tavik
