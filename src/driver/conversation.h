#pragma once

#include <cstdint>

#include "common/data_files.h"
#include "driver/state.h"
#include "common/text.h"

namespace tavik {

inline constexpr std::string_view kNoResponse = "<NO RESPONSE GENERATED>";

// State that lives for one conversation.
struct Conversation {
  Line255 Reply;  // Tavik's answer; carries the previous answer into a turn
  bool Answered = false;
  int16_t MaxWordCount = 0;  // largest Count of any input line so far
  int16_t NoticeSeen = 0;    // 0: show the notice box at the start
  AppendFile* transcript = nullptr;
  // The user's line of the latest turn as parsed, before any answer rule
  // could replace the sentence: the conversation and the run end on it.
  Line255 UserLine;
  Word20 UserFirstWord;
};

// Runs one whole conversation: screen, settings, introduction, turns until
// the user's first word is "bye", shut-down. Returns the user's last line as
// parsed, so the caller can tell whether it was "bye" alone.
Line255 CONVERSE(State& state);

}  // namespace tavik
