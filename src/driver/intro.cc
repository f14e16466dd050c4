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
#include "memory/name_claims.h"
#include "storage/data_files.h"
#include "text/convert.h"
#include "time_phrases/time_phrases.h"

namespace tavik {

namespace {

constexpr std::string_view kNotAFirstName = "Please, just enter your first name!";
// A name another visitor of the server claimed; it asks again.
constexpr std::string_view kSomeoneElsesName =
    "Hey, that's somebody else's name!  What's your name?";

// The user name a line given at the name question makes.
Word20 NameFrom(const ParsedSentence& sentence) {
  Word20 name(sentence.as_typed);  // its first 20 characters, as typed
  UpperCaseFirst(name);
  return name;
}

// Asks until a name is given that the user may use. False when the input
// ended first and the front end wants no trace of such a run.
bool AskName(State& state, ParsedSentence& sentence) {
  Console& console = state.console;
  for (;;) {
    console.SetForeground(PcColor(state.user_color));
    console.Write("> ");
    const LineEnd end = ReadInputLine(state, LineVariant::kName, sentence);
    if (end == LineEnd::kInputEnded && state.quiet_end_before_name) return false;
    std::string_view refusal = kNotAFirstName;
    bool named = false;
    const ParsedSentence line_read = sentence;
    // The parser reads the people memory.
    RunMemoryWork(
        state,
        [&](MemoryWork&) {
          ParseSentence(state, sentence);
          named = sentence.count < 3 &&
                  (!state.names_claimed || UseName(state.store, NameFrom(sentence).view(),
                                                   state.visitor_key) != NameUse::kTaken);
        },
        [&] { sentence = line_read; });
    if (named) return true;
    if (sentence.count < 3) refusal = kSomeoneElsesName;
    console.SetForeground(PcColor(state.bot_color));
    console.Write("TAVIK> ");
    TypeOut(state, Line255(refusal));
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

bool RunIntroduction(State& state, ParsedSentence& sentence) {
  Console& console = state.console;
  console.MoveCursor(1, kLastWindowRow);
  console.SetForeground(PcColor(state.bot_color));
  console.Write("TAVIK> ");
  TypeOut(state, "Hello, I'm Tavik!  What's your name?");
  if (!AskName(state, sentence)) return false;

  // The transcript's lines and the fact look-ups are memory work; the
  // greeting and the remark are typed outside it. The draws keep their
  // order: the greeting's, its typing, the remark's, its typing.
  std::unique_ptr<TranscriptLines> transcript;
  Line255 greeting;
  RunMemoryWork(state, [&](MemoryWork&) {
    state.user_name = NameFrom(sentence);

    const DateTime today = state.clock.Now();
    transcript = state.store.OpenTranscript();
    WriteTranscriptLine(state, *transcript, "");
    WriteTranscriptLine(state, *transcript,
                        "***Transcript of " + std::to_string(today.month) + "/" +
                            std::to_string(today.day) + "/" + std::to_string(today.year) +
                            "... starting at " + CurrentTimeText(state).str());
    WriteTranscriptLine(state, *transcript, "***Talking to: " + state.user_name.str());
    greeting = Greeting(state);
    WriteTranscriptLine(state, *transcript, "TAVIK> " + greeting.str());
  });
  console.SetForeground(PcColor(state.bot_color));
  Say(state, greeting);

  Line255 remark;
  RunMemoryWork(state, [&](MemoryWork&) {
    remark = OpeningRemark(state);
    WriteTranscriptLine(state, *transcript, "TAVIK> " + remark.str());
    transcript->Close();
  });
  Say(state, remark);
  return true;
}

}  // namespace tavik
