#include "respond/fact_questions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis/parser.h"
#include "answering.h"

namespace tavik {
namespace {

using testing::kLearn;
using testing::kPlain;
using testing::QueueDraws;

constexpr int L = kLearn;

class FactQuestionsTest : public testing::AnsweringTest {
 protected:
  testing::Outcome AnswerWith(std::vector<int> draws, std::string_view line) {
    draws.push_back(kPlain);
    QueueDraws(world_.random, draws);
    auto outcome = Answer(line);
    EXPECT_EQ(world_.random.Remaining(), 0u) << line;
    return outcome;
  }
};

TEST_F(FactQuestionsTest, Reflect) {
  struct Case {
    const char* teller;
    const char* fact;
    const char* reflected;
  };
  const Case cases[] = {
      {"Bob", "you like my cat", "Me like Bob's cat"},
      {"Bob", "give me your hat", "Give Bob my hat"},
      {"you", "my cat", "Your cat"},
      {"You", "MY cat loves YOU", "Your cat loves me"},
      {"Bob", " my cat", " Bob's cat"},  // an empty first word stays empty
      {"Abcdefghijklmnopqrst", "my cat", "Abcdefghijklmnopqrst cat"},  // cut to 20
      {"Bob", "a poodle ", "A poodle "},  // the empty last word keeps its blank
  };
  for (const Case& c : cases) {
    ParsedSentence sentence;
    sentence.Line = c.fact;
    PARSE(state_, sentence);
    state_.Teller = c.teller;
    EXPECT_EQ(REFLECT(state_, sentence), c.reflected) << c.fact;
  }
}

TEST_F(FactQuestionsTest, ReflectChangesTheWordsInTheSentence) {
  ParsedSentence& sentence = state_.CurrentSentence;
  sentence.Line = "you like my cat";
  PARSE(state_, sentence);
  state_.Teller = "Bob";
  REFLECT(state_, sentence);
  EXPECT_EQ(sentence.Words[1], "Me");
  EXPECT_EQ(sentence.Words[3], "Bob's");
}

TEST_F(FactQuestionsTest, QuestionsWithoutStoredFacts) {
  struct Case {
    const char* line;
    std::vector<int> draws;
    int rule;
    const char* text;
  };
  const Case cases[] = {
      // after an article the weather is a noun, so the definition question answers
      {"how is the weather", {L, 1}, 8, "Beats me..."},
      {"what is love", {L, 0}, 8, "I don't know the answer to that question..."},
      {"what are cats", {L, 2}, 8, "Maybe you should tell me the answer..."},
      // a yes/no question with no split point, and one with no fact
      {"is it", {L, 0}, 9, "Never, never, never!"},
      {"are you happy", {L, 1}, 9, "Not as far as I know!"},
      {"is it", {L, 2}, 9, "Not no way... not no how!!"},
      {"is it", {L, 3}, 9, "I could sit here all day and ponder THAT question!"},
      {"is it", {L, 4}, 9, "It's possible, but not likely."},
      {"is it", {L, 5}, 9, "Hmm... what do you think?"},
  };
  for (const Case& c : cases) {
    const auto outcome = AnswerWith(c.draws, c.line);
    EXPECT_EQ(outcome.rule, c.rule) << c.line;
    EXPECT_EQ(outcome.text, c.text) << c.line;
  }
}

}  // namespace
}  // namespace tavik
