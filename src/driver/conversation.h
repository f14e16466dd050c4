#pragma once

#include <cstdint>
#include <optional>

#include "driver/state.h"
#include "storage/data_files.h"
#include "text/fixed_text.h"

namespace tavik {

inline constexpr std::string_view kNoResponse = "<NO RESPONSE GENERATED>";

// State that lives for one conversation.
struct Conversation {
  Line255 reply;  // Tavik's answer; carries the previous answer into a turn
  bool answered = false;
  int16_t max_word_count = 0;  // largest count of any input line so far
  int16_t notice_seen = 0;     // 0: show the notice box at the start
  TranscriptLines* transcript = nullptr;
  // The user's line of the latest turn as parsed, before any answer rule
  // could replace the sentence: the conversation and the run end on it.
  Line255 user_line;
  Word20 user_first_word;
};

// Writes one transcript line, with the conversation's mark before it.
inline void WriteTranscriptLine(const State& state, TranscriptLines& transcript,
                                std::string_view line) {
  if (state.transcript_mark.empty()) {
    transcript.WriteLine(line);
  } else {
    transcript.WriteLine(state.transcript_mark + std::string(line));
  }
}

// Runs one whole conversation: screen, settings, introduction, turns until
// the user's first word is "bye", shut-down. Returns the user's last line as
// parsed, so the caller can tell whether it was "bye" alone; nothing when
// the input ended before a name was given and the conversation left no
// trace (State::quiet_end_before_name), which ends the run.
std::optional<Line255> RunConversation(State& state);

}  // namespace tavik
