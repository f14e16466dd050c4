#pragma once

#include <array>

#include "services/run_context.h"
#include "text/fixed_text.h"
#include "text/parsed_sentence.h"

namespace tavik {

// The sr file holds at most this many pairs, two lines each.
inline constexpr int kMaxPairs = 50;

// The replies users gave to Tavik's remarks, as the sr file holds them: a
// stimulus is a remark of Tavik's, its response the user's reply. Cell 0 of
// each holds the pair count in decimal digits, cells 1..count the pairs.
struct LearnedReplies {
  std::array<Text80, kMaxPairs + 1> stimulus;
  std::array<Text80, kMaxPairs + 1> response;
};

// Reads the sr file into `memory`; writes `memory` back to it whole.
void LoadLearnedReplies(RunContext& state, LearnedReplies& memory);
void SaveLearnedReplies(RunContext& state, const LearnedReplies& memory);

// Looks the sentence's as_typed up among the stored stimuli (last match wins);
// on a match `answer` becomes the stored response, otherwise it is untouched.
void RecallReplyToRemark(RunContext& state, const ParsedSentence& sentence, Line255& answer);

// Offers Tavik's previous answer (stimulus) and the user's new line
// (response) to the stimulus-response memory. May upper-case the first
// character of `response` in place when it stores the pair.
void LearnReplyToRemark(RunContext& state, const Line255& stimulus, Line255& response);

}  // namespace tavik
