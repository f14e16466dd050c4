#include "respond/respond.h"

#include <gtest/gtest.h>

#include "answering.h"

namespace tavik {
namespace {

using testing::kLearn;
using testing::kPlain;
using testing::QueueDraws;

class RespondTest : public testing::AnsweringTest {};

TEST_F(RespondTest, AGreetingAtTwoPositionsDrawsTwiceAndTheLastStands) {
  QueueDraws(world_.random, {0, 1, kPlain});
  const auto outcome = Answer("hello hi");
  EXPECT_EQ(outcome.rule, 3);
  EXPECT_EQ(outcome.text, "Hey, how's it going?");
  EXPECT_EQ(world_.random.Ranges(), (std::vector<int>{2, 2, 20}));
}

TEST_F(RespondTest, OneAnswerInTwentyEndsWithAnEmoticon) {
  const char* emoticons[] = {":)", ";)", ":O"};
  for (int e = 0; e < 3; ++e) {
    QueueDraws(world_.random, {0, 0, e});
    EXPECT_EQ(Answer("hello").text, std::string("\x0eHi there! ") + emoticons[e]);
  }
  EXPECT_EQ(world_.random.Remaining(), 0u);
}

TEST_F(RespondTest, ACallThatFindsNothingLeavesFoundAndTheAnswerAlone) {
  ParsedSentence& sentence = state_.CurrentSentence;
  sentence.Line = "hello";
  PARSE(state_, sentence);
  bool found = false;
  Line255 reply = "before";
  state_.LastBlind = 7;
  RESPOND(state_, sentence, 1, found, reply);  // the farewell rule: no "bye" here
  EXPECT_FALSE(found);
  EXPECT_EQ(reply, "before");
  EXPECT_EQ(state_.LastBlind, 0) << "every call clears LastBlind";

  QueueDraws(world_.random, {1, kPlain});
  state_.LastBlind = 7;
  RESPOND(state_, sentence, 3, found, reply);
  EXPECT_TRUE(found);
  EXPECT_EQ(reply, "Hey, how's it going?");
  EXPECT_EQ(state_.LastBlind, 0);
  EXPECT_EQ(world_.random.Remaining(), 0u);
}

}  // namespace
}  // namespace tavik
