#include "respond/respond.h"

#include <gtest/gtest.h>

#include "answering.h"

namespace tavik {
namespace {

using testing::CrLf;
using testing::kPlain;
using testing::QueueDraws;

class TryRuleTest : public testing::AnsweringTest {};

TEST_F(TryRuleTest, AGreetingAtTwoPositionsDrawsTwiceAndTheLastStands) {
  QueueDraws(world_.random, {0, 1, kPlain});
  const auto outcome = Answer("hello hi");
  EXPECT_EQ(outcome.rule, 3);
  EXPECT_EQ(outcome.text, "Hey, how's it going?");
  EXPECT_EQ(world_.random.Ranges(), (std::vector<int>{2, 2, 20}));
}

TEST_F(TryRuleTest, OneAnswerInTwentyEndsWithAnEmoticon) {
  const char* emoticons[] = {":)", ";)", ":O"};
  for (int e = 0; e < 3; ++e) {
    QueueDraws(world_.random, {0, 0, e});
    EXPECT_EQ(Answer("hello").text, std::string("\x0eHi there! ") + emoticons[e]);
  }
  EXPECT_EQ(world_.random.Remaining(), 0u);
}

TEST_F(TryRuleTest, ACallThatFindsNothingLeavesFoundAndTheAnswerAlone) {
  ParsedSentence& sentence = state_.current_sentence;
  sentence.line = "hello";
  ParseSentence(state_, sentence);
  bool found = false;
  Line255 reply = "before";
  state_.last_blind_line = 7;
  TryRule(state_, sentence, 1, found, reply);  // the farewell rule: no "bye" here
  EXPECT_FALSE(found);
  EXPECT_EQ(reply, "before");
  EXPECT_EQ(state_.last_blind_line, 0) << "every call clears last_blind_line";

  QueueDraws(world_.random, {1, kPlain});
  state_.last_blind_line = 7;
  TryRule(state_, sentence, 3, found, reply);
  EXPECT_TRUE(found);
  EXPECT_EQ(reply, "Hey, how's it going?");
  EXPECT_EQ(state_.last_blind_line, 0);
  EXPECT_EQ(world_.random.Remaining(), 0u);
}

TEST_F(TryRuleTest, ALearnedResponseAnswersBeforeTheGreeting) {
  world_.Write("sr.TVK", CrLf({"Hi there!", "Hello to you", "Hello", ""}));
  QueueDraws(world_.random, {kPlain});
  auto outcome = Answer("HI THERE!");
  EXPECT_EQ(outcome.rule, 2);
  EXPECT_EQ(outcome.text, "Hello to you");
  // A stored empty response answers nothing: the greeting rule does.
  QueueDraws(world_.random, {1, kPlain});
  outcome = Answer("hello");
  EXPECT_EQ(outcome.rule, 3);
  EXPECT_EQ(outcome.text, "Hey, how's it going?");
  EXPECT_EQ(world_.random.Remaining(), 0u);
}

TEST_F(TryRuleTest, TheCatchAllSaysABlindResponseAtEveryPosition) {
  world_.Write("br.TVK", CrLf({"Hello world", "Second line", "Last line"}));
  // Each position draws a line (r from 1 to 3: r = 2 says line 1, r = 3
  // line 2) and the learning draw; the last position's line stands.
  QueueDraws(world_.random, {1, 1, 2, 1, kPlain});
  const auto outcome = Answer("purple elephants");
  EXPECT_EQ(outcome.rule, 23);
  EXPECT_EQ(outcome.text, "Second line");
  EXPECT_EQ(state_.last_blind_line, 2);
  EXPECT_EQ(world_.random.Remaining(), 0u);
}

TEST_F(TryRuleTest, AnyRuleNumberAboveTheLastIsTheCatchAll) {
  world_.Write("br.TVK", CrLf({"Hello world", "Second line", "Last line"}));
  ParsedSentence& sentence = state_.current_sentence;
  sentence.line = "hello";
  ParseSentence(state_, sentence);
  for (int rule : {23, 40, 0, -3}) {
    QueueDraws(world_.random, {1, 1, kPlain});
    bool found = false;
    Line255 reply;
    TryRule(state_, sentence, rule, found, reply);
    EXPECT_TRUE(found) << rule;
    EXPECT_EQ(reply, "Hello world") << rule;
    EXPECT_EQ(state_.last_blind_line, 1) << rule;
  }
  EXPECT_EQ(world_.random.Remaining(), 0u);
}

TEST_F(TryRuleTest, AStoredEmptyLineSaidLastLeavesTheTurnUnansweredAndTheNextCallChoosesAgain) {
  world_.Write("br.TVK", CrLf({"", "Line two", "Last"}));
  // Rule 23: "Line two", then the empty line 1 at the last position.
  // Rule 24: "Line two" at both positions.
  QueueDraws(world_.random, {2, 1, 1, 1, 2, 1, 2, 1, kPlain});
  const auto outcome = Answer("purple elephants");
  EXPECT_EQ(outcome.rule, 24);
  EXPECT_EQ(outcome.text, "Line two");
  EXPECT_EQ(state_.last_blind_line, 2);
  EXPECT_EQ(world_.random.Remaining(), 0u);
}

TEST_F(TryRuleTest, TheCatchAllBuildsASentenceWhenItDrawsNoStoredLine) {
  world_.Write("nouns.TVK", CrLf({"dog"}));
  // An empty br file is one empty line, so r is always 1: a built sentence.
  // The noun, then a person remark (6: "Do you know"), about Bob, the
  // only other person; then the learning draw.
  QueueDraws(world_.random, {0, 0, 6, 0, 1, kPlain});
  state_.last_blind_line = 3;
  const auto outcome = Answer("purple");
  EXPECT_EQ(outcome.text, "Do you know Bob?");
  EXPECT_EQ(state_.last_blind_line, 0);
  EXPECT_EQ(world_.random.Remaining(), 0u);
}

TEST_F(TryRuleTest, EveryFiringOffersTheLineButItIsStoredOnce) {
  // The noun rule fires twice; both learning draws hit, the second finds the
  // line stored already.
  QueueDraws(world_.random, {0, 0, 0, 1, kPlain});
  const auto outcome = Answer("a cat and a dog");
  EXPECT_EQ(outcome.text, "Tell me about a dog.");
  EXPECT_EQ(world_.Read("br.TVK"), CrLf({"", "A cat and a dog"}));
  EXPECT_EQ(state_.current_sentence.as_typed, "A cat and a dog") << "capitalised in place";
  EXPECT_EQ(world_.random.Remaining(), 0u);
}

}  // namespace
}  // namespace tavik
