// Which rule answers a line, and with which text for scripted draws.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "answering.h"
#include "respond/echo_rules.h"

namespace tavik {
namespace {

using testing::kLearn;
using testing::kPlain;
using testing::QueueDraws;

constexpr int L = kLearn;

struct Case {
  const char* line;
  std::vector<int> draws;  // the rule's draws in order; L for each learning call
  int rule;
  std::string text;
};

class RulesTest : public testing::AnsweringTest {
 protected:
  void Check(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      std::vector<int> draws = c.draws;
      draws.push_back(kPlain);
      QueueDraws(world_.random, draws);
      const auto outcome = Answer(c.line);
      EXPECT_EQ(outcome.rule, c.rule) << c.line;
      EXPECT_EQ(outcome.text, c.text) << c.line;
      ASSERT_EQ(world_.random.Remaining(), 0u) << c.line;
    }
  }
};

const std::string M = "\x0e";  // MARK_CHAR

TEST_F(RulesTest, Greetings) {
  Check({
      {"hello", {0}, 3, "Hi there!"},
      {"Hi, Tavik!", {1}, 3, "Hey, how's it going?"},
  });
}

TEST_F(RulesTest, EchoedStatements) {
  Check({
      // 10: about someone; intensifiers skipped, pronouns lower-cased
      {"he is very smart", {L, 0}, 10, "Yes, he is smart."},
      {"HE is nice", {L, 1}, 10, "If you think he is nice, that's your problem."},
      {"She is nice", {L, 2}, 10, "When I think of the word \"nice\", I think of her."},
      {"They are nice", {L, 2}, 10, "When I think of the word \"nice\", I think of they."},
      {"he is very very", {L, 0}, 10, "Yes, he is ."},
      {"Bob is nice", {L, 2}, 10, "When I think of the word \"nice\", I think of Bob."},
      // 11: a known name; an article after the verb keeps rule 10 out
      {"Bob is a builder", {L, 0}, 11, "Bob is my best friend!"},
      {"I saw bob", {L, 1}, 11, "Do you know bob?"},
      {"bob", {L, 2}, 11, "bob annoys me..."},
      {"bob", {L, 3}, 11, "Are you in love with bob?"},
      {"bob", {L, 4}, 11, "Have you talked to bob lately?"},
      // 14: something is something
      {"the sky is blue", {L, 1}, 14, M + "I agree... blue, blue, blue!!"},
      {"the sky is very blue", {L, 0}, 14, M + "\"blue\" has nothing to do with sky!"},
      {"the sky is really", {L, 0}, 14, M + "\"\" has nothing to do with sky!"},
      {"my dog is big", {L, 2}, 14, "I guess you could say that..."},
      {"my dog is big", {L, 3}, 14, "Thanks for stating the obvious!"},
      // 16: about Tavik
      {"you are silly", {L, 0}, 16, "Maybe you're really silly..."},
      {"you are a silly one",
       {L, 1},
       16,
       "Would you still be my best friend if I was a silly one?"},
      {"you're an idiot", {L, 2}, 16, "Sometimes a guy just has to be an idiot!"},
      {"you are silly", {L, 3}, 16, "Does it disturb you that I'm silly?"},
      {"you are silly", {L, 4}, 16, "Well, I give the people what they want!"},
      // 17: about the user
      {"I am happy", {L, 0}, 17, "I'm happy, too!"},
      {"I'm very tired", {L, 1}, 17, "I never thought I'd meet someone who was tired!"},
      {"I am very", {L, 0}, 17, "I'm very, too!"},
      {"I am very", {L, 3}, 17, "You WISH you were very!"},
      {"I am", {L, 0}, 17, "So am I!"},
      {"I am", {L, 1}, 17, "I don't agree with that..."},
      {"I am", {L, 3}, 17, "Sure, sure, sure..."},
      {"yes I am happy", {L, 2}, 17, "Thanks for telling me..."},
      // 18: nouns, with the article of the noun
      {"I ate an apple", {L, 1}, 18, "Tell me about an apple."},
      {"I have a dog", {L, 2}, 18, "I think I used to have a dog."},
      {"the Egg", {L, 2}, 18, "I think I used to have an Egg."},
      {"the hour", {L, 1}, 18, "Tell me about a hour."},
      {"the unicorn", {L, 0}, 18, "Can I have your unicorn?"},
      {"a cat and a dog", {L, 0, L, 1}, 18, "Tell me about a dog."},
      {"I like the music", {L, 1}, 18, "Tell me about a music."},
  });
}

TEST_F(RulesTest, ThePronounIsLowerCasedInTheSentenceItself) {
  QueueDraws(world_.random, {L, 0, kPlain});
  Answer("SHE is nice");
  EXPECT_EQ(state_.CurrentSentence.Words[1], "she");
  EXPECT_EQ(state_.CurrentSentence.AsTyped, "SHE is nice");
}

TEST(ToObject, OnlyHeAndShe) {
  EXPECT_EQ(TOOBJECT("He"), "him");
  EXPECT_EQ(TOOBJECT("sHE"), "her");
  EXPECT_EQ(TOOBJECT("it"), "it");
  EXPECT_EQ(TOOBJECT("They"), "They");
  EXPECT_EQ(TOOBJECT("hero"), "hero");
}

}  // namespace
}  // namespace tavik
