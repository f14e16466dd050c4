#pragma once

// Runs the answer rules on one line the way the turn does, with every draw
// scripted.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "analysis/parser.h"
#include "respond/respond.h"
#include "support/answers.h"
#include "support/fakes.h"

namespace tavik::testing {

struct Outcome {
  int rule = 0;      // the rule number whose call answered
  std::string text;  // the answer, as TryRule gave it
};

// Parses `line` into the state's sentence, then calls TryRule with rule 1, 2,
// ... until one answers (giving up after 60).
inline Outcome AnswerLine(RunContext& state, ParsedSentence& sentence, std::string_view line) {
  sentence.line = line;
  ParseSentence(state, sentence);
  bool found = false;
  Line255 reply;
  int rule = 0;
  while (!found && rule < 60) TryRule(state, sentence, ++rule, found, reply);
  return {found ? rule : 0, reply.str()};
}

// A user Ann who knows Bob, in a data set whose ad file lists a few
// adjectives (STUPID among them: the insult rule tests the word itself).
class AnsweringTest : public ::testing::Test {
 protected:
  AnsweringTest() {
    WriteDataSet(world_.dir.path(), {"BIG", "HAPPY", "STUPID"});
    world_.Write("people.TVK", CrLf({"Ann", "Bob"}));
    state_.user_name = "Ann";
  }
  Outcome Answer(std::string_view line) {
    return AnswerLine(state_, state_.current_sentence, line);
  }

  World world_;
  State& state_ = world_.state;
};

}  // namespace tavik::testing
