#pragma once

#include <array>

#include "common/globals.h"
#include "common/parsed_sentence.h"
#include "common/text.h"

namespace tavik {

// The sr file holds at most this many pairs, two lines each.
inline constexpr int kMaxPairs = 50;

// The SR table: cell 0 of each holds the pair count in decimal digits, cells
// 1..count the pairs.
struct SrMemory {
  std::array<Text80, kMaxPairs + 1> Stimulus;
  std::array<Text80, kMaxPairs + 1> Response;
};

void LOADSR(Globals& state, SrMemory& memory);
void SAVESR(Globals& state, const SrMemory& memory);

// Looks the sentence's AsTyped up among the stored stimuli (last match wins);
// on a match `answer` becomes the stored response, otherwise it is untouched.
void CHECKSR(Globals& state, const ParsedSentence& sentence, Line255& answer);

// Offers Tavik's previous answer (stimulus) and the user's new line
// (response) to the stimulus-response memory. May upper-case the first
// character of `response` in place when it stores the pair.
void LEARNSR(Globals& state, const Line255& stimulus, Line255& response);

}  // namespace tavik
