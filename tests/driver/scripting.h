#pragma once

// Scripted draws for whole conversations: the introduction and Tavik's
// answers, each typed without typos.

#include <string>
#include <string_view>
#include <vector>

#include "support/answers.h"
#include "support/fakes.h"
#include "support/typing.h"

namespace tavik::testing {

inline constexpr std::string_view kHello = "Hello, I'm Tavik!  What's your name?";

inline constexpr std::string_view kRefusal = "Please, just enter your first name!";

// The introduction of a user: the hello and a refusal for each name line of
// three or more words.
inline void QueueIntro(ScriptedRandom& random, std::string_view, int refusals = 0) {
  QueueCleanTyping(random, kHello);
  for (int i = 0; i < refusals; ++i) QueueCleanTyping(random, kRefusal);
}

// The screen lines of that introduction after the hello and the name line.
inline std::string IntroLines(std::string_view) {
  return "";
}

// "Bye!" (the farewell rule, first text) and "Hi there!" (the greeting).
inline constexpr std::string_view kByeAnswer = "Bye!";
inline void QueueBye(ScriptedRandom& random) {
  QueueAnswer(random, {0}, kByeAnswer);
}
inline void QueueHi(ScriptedRandom& random) {
  QueueAnswer(random, {0}, "Hi there!");
}

}  // namespace tavik::testing
