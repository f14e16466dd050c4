#include "driver/turn.h"

#include <climits>
#include <string>

#include "analysis/noun_memory.h"
#include "analysis/parser.h"
#include "analysis/sentence_memory.h"
#include "driver/line_input.h"
#include "driver/memory_gate.h"
#include "driver/pacing.h"
#include "driver/typewriter.h"
#include "memory/blind_responses.h"
#include "memory/facts.h"
#include "memory/stimulus_response.h"
#include "respond/respond.h"
#include "text/convert.h"

namespace tavik {

namespace {

bool MayLearnFrom(const Line255& reply, const Line255& line) {
  return !reply.empty() && reply != kNoResponse && reply[0] != kMarkChar &&
         UpperWord(line) != "BYE";
}

// The facts and nouns of the parsed line. Every DEFX word between two other
// words stores (or, before NOT, removes) a fact of its own.
void LearnFactsAndNouns(State& state, const ParsedSentence& sentence) {
  for (int i = 1; i <= sentence.count; ++i) {
    if (sentence.Tag(i) == WordCategory::kDefinition && i > 1 && i < sentence.count) {
      const WordTag before = sentence.Tag(i - 1);
      if (before != WordCategory::kQuestion && before != PlainWord("THAT") &&
          before != WordCategory::kTavik) {
        if (sentence.Tag(i + 1) == PlainWord("NOT")) {
          ForgetFact(state, sentence, i);
        } else {
          AppendFact(state, sentence, i);
        }
      }
    }
    if (sentence.Tag(i) == WordCategory::kNoun) LearnNoun(state, sentence.Word(i));
  }
}

bool IsDoNotSayThat(const ParsedSentence& sentence) {
  static constexpr std::string_view kCommand[] = {"DO", "NOT", "SAY", "THAT"};
  for (int k = 1; k <= 4; ++k) {
    if (UpperWord(sentence.Word(k)) != kCommand[k - 1]) return false;
  }
  return true;
}

Line255 SilenceAnswer(State& state) {
  const std::string name(state.user_name.view());
  switch (state.random.Draw(4)) {
    case 0:
      return Line255("Your silence disturbs me, " + name + ".");
    case 1:
      return Line255("Is there something you want to tell me, " + name + "?");
    case 2:
      return Line255("Is there something you're not telling me, " + name + "?");
    default:
      return Line255("I don't like this silent treatment...");
  }
}

std::string WithoutMarks(std::string_view text) {
  std::string result;
  for (char c : text) {
    if (c != kMarkChar) result += c;
  }
  return result;
}

// The turn's memory work, under the memory gate: Tavik's previous answer
// learned as a remark, the user's line in the transcript, parsed and learned
// from, the answer settled by the rules (which learn too), Tavik's line in
// the transcript and the trace record. Every file it changes is written
// before it returns. With a turn watch, `facts` gets the number of facts
// stored after it.
void AnswerLine(State& state, Conversation& conversation, const std::string& prompt,
                uint64_t& facts) {
  MemoryWork work(state);
  ParsedSentence& sentence = state.current_sentence;
  Line255& reply = conversation.reply;
  if (MayLearnFrom(reply, sentence.line)) LearnReplyToRemark(state, reply, sentence.line);
  reply = kNoResponse;
  WriteTranscriptLine(state, *conversation.transcript, prompt + sentence.line.str());

  ParseSentence(state, sentence);
  // Tracing keeps the line as parsed now, before a rule replaces it.
  TurnTrace trace;
  std::string answered_by;
  const ParsedSentence parsed = state.trace_log != nullptr ? sentence : ParsedSentence();
  if (state.trace_log != nullptr) state.trace = &trace;
  conversation.user_line = sentence.line;
  conversation.user_first_word = sentence.words[1];
  if (sentence.count > conversation.max_word_count) conversation.max_word_count = sentence.count;

  LearnSentenceFrame(state, sentence);
  LearnFactsAndNouns(state, sentence);

  if (IsDoNotSayThat(sentence)) {
    const int said = state.last_blind_line;
    ForgetLastBlindResponse(state, reply);
    conversation.answered = true;
    answered_by = "the command DO NOT SAY THAT";
    trace.source = said > 0 ? "br line " + std::to_string(said) : "no stored line was said";
  }
  state.last_blind_line = 0;
  if (sentence.line.empty()) {
    reply = SilenceAnswer(state);
    conversation.answered = true;
    answered_by = "a silence answer";
    trace.source.clear();
  }
  for (int rule = 1; !conversation.answered; rule = rule < INT_MAX ? rule + 1 : rule) {
    TryRule(state, sentence, rule, conversation.answered, reply);
  }

  WriteTranscriptLine(state, *conversation.transcript, "TAVIK> " + WithoutMarks(reply));
  if (state.trace_log != nullptr) {
    state.trace = nullptr;
    state.trace_log->WriteTurn(state.transcript_mark + prompt + parsed.as_typed.str(), parsed,
                               answered_by, trace);
  }
  if (state.turn_watch != nullptr) facts = FactCount(state);
  work.Finish();
}

}  // namespace

void RunTurn(State& state, Conversation& conversation) {
  Console& console = state.console;
  const std::string prompt = UpperWord(state.user_name).str() + "> ";

  console.SetForeground(PcColor(state.user_color));
  conversation.answered = false;
  console.Write(prompt);
  ReadInputLine(state, LineVariant::kTurn, state.current_sentence);
  if (state.turn_watch != nullptr) state.turn_watch->LineEntered();
  console.SetForeground(PcColor(state.bot_color));
  console.Write("TAVIK> ");

  uint64_t facts = 0;
  AnswerLine(state, conversation, prompt, facts);
  if (state.turn_watch != nullptr) state.turn_watch->AnswerSettled(facts);

  // The typing runs outside the memory gate: its pacing holds up no other
  // conversation.
  const Line255& reply = conversation.reply;
  if (reply != kNoResponse) {
    TypeOut(state, reply);
  } else {
    console.Write(reply);
    console.EndLine();
  }
}

}  // namespace tavik
