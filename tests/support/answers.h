#pragma once

// Scripted draws for Tavik's answers.

#include <string_view>
#include <vector>

#include "support/fakes.h"
#include "support/typing.h"

namespace tavik::testing {

// Stands, in a list of scripted draws, for the learning call, which offers
// the user's line to the blind-response memory.
inline constexpr int kLearn = -1;
// The learning call's draws when it stores nothing: the one-in-three draw
// of the blind-response memory, missed.
inline const std::vector<int> kLearnDraws = {1};
// A last draw of 1 leaves an answer undecorated (no emoticon).
inline constexpr int kPlain = 1;

// Queues the draws, each kLearn expanded to the learning call's draws.
inline void QueueDraws(ScriptedRandom& random, const std::vector<int>& draws) {
  for (int draw : draws) {
    if (draw == kLearn) {
      for (int d : kLearnDraws) random.Queue(d);
    } else {
      random.Queue(draw);
    }
  }
}

// An answer made by the rules' draws, left undecorated, then typed without
// typos.
inline void QueueAnswer(ScriptedRandom& random, const std::vector<int>& draws,
                        std::string_view text) {
  QueueDraws(random, draws);
  random.Queue(kPlain);
  QueueCleanTyping(random, text);
}

}  // namespace tavik::testing
