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
inline constexpr std::string_view kInvitation = "Feel free to talk to me about anything... ";

inline constexpr std::string_view kRefusal = "Please, just enter your first name!";

// The introduction of a user with the given name (as it will be shown) who
// is greeted as a new best friend and invited to talk: the hello, a refusal
// for each name line of three or more words, the greeting draw, the remark
// draw and all their typing.
inline void QueueIntro(ScriptedRandom& random, std::string_view name, int refusals = 0) {
  QueueCleanTyping(random, kHello);
  for (int i = 0; i < refusals; ++i) QueueCleanTyping(random, kRefusal);
  random.Queue(0);
  QueueCleanTyping(random, "I'm your new best friend, " + std::string(name) + "!!");
  random.Queue(0);
  QueueCleanTyping(random, kInvitation);
}

// The screen lines of that introduction after the hello and the name line.
inline std::string IntroLines(std::string_view name) {
  return "TAVIK> I'm your new best friend, " + std::string(name) + "!!\nTAVIK> " +
         std::string(kInvitation) + "\n";
}

// "Bye!" (the farewell rule, first text) and "Hi there!" (the greeting).
inline void QueueBye(ScriptedRandom& random) {
  QueueAnswer(random, {0}, "Bye!");
}
inline void QueueHi(ScriptedRandom& random) {
  QueueAnswer(random, {0}, "Hi there!");
}

}  // namespace tavik::testing
