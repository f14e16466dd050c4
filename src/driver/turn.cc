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

// What a traced turn records once its answer is settled.
struct TurnRecord {
  TurnTrace trace;
  std::string answered_by;
  ParsedSentence parsed;  // the line as parsed, before a rule replaced it
};

// The turn's memory work, in one unit under the memory gate: Tavik's
// previous answer learned as a remark, the user's line in the transcript,
// parsed and learned from, the answer settled by the rules (which learn
// too) and Tavik's line in the transcript. With a turn watch, `facts` gets
// the number of facts stored after it.
void SettleAnswer(State& state, Conversation& conversation, const std::string& prompt,
                  TurnRecord& record, uint64_t& facts) {
  ParsedSentence& sentence = state.current_sentence;
  Line255& reply = conversation.reply;
  TurnTrace& trace = record.trace;
  std::string& answered_by = record.answered_by;
  if (MayLearnFrom(reply, sentence.line)) LearnReplyToRemark(state, reply, sentence.line);
  reply = kNoResponse;
  WriteTranscriptLine(state, *conversation.transcript, prompt + sentence.line.str());

  ParseSentence(state, sentence);
  // Tracing keeps the line as parsed now, before a rule replaces it.
  if (state.trace_log != nullptr) {
    record.parsed = sentence;
    state.trace = &trace;
  }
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
  state.trace = nullptr;
  if (state.turn_watch != nullptr) facts = FactCount(state);
}

// Settles the answer to the line read; a unit that could not land (a
// database's concurrent turn got in first) is run again from the line as
// it was read, so nothing of the failed run remains. The trace record is
// written once, for the run that landed.
void AnswerLine(State& state, Conversation& conversation, const std::string& prompt,
                uint64_t& facts) {
  const ParsedSentence line_read = state.current_sentence;
  const Conversation conversation_before = conversation;
  const int16_t last_blind_line = state.last_blind_line;
  const Line255 teller = state.teller;
  TurnRecord record;
  RunMemoryWork(
      state, [&](MemoryWork&) { SettleAnswer(state, conversation, prompt, record, facts); },
      [&] {
        state.current_sentence = line_read;
        conversation = conversation_before;
        state.last_blind_line = last_blind_line;
        state.teller = teller;
        state.trace = nullptr;
        record = TurnRecord();
      });
  if (state.trace_log != nullptr) {
    state.trace_log->WriteTurn(state.transcript_mark + prompt + record.parsed.as_typed.str(),
                               record.parsed, record.answered_by, record.trace);
  }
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
