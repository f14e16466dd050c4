// Turns whose answers come from the rules, and "DO NOT SAY THAT" after them.

#include <gtest/gtest.h>

#include <memory>

#include "driver/turn.h"
#include "storage/data_names.h"
#include "support/answers.h"
#include "support/fakes.h"
#include "support/typing.h"

namespace tavik {
namespace {

using ::tavik::testing::CrLf;
using ::tavik::testing::QueueAnswer;
using ::tavik::testing::QueueCleanTyping;
using ::tavik::testing::World;
using ::tavik::testing::WriteDataSet;

class TurnAnswersTest : public ::testing::Test {
 protected:
  TurnAnswersTest() {
    WriteDataSet(world_.dir.path());
    world_.Write("people.TVK", CrLf({"Ann"}));
    world_.Write("nouns.TVK", CrLf({"elephant"}));
    world_.Write("sent.TVK", CrLf({"I saw a ", "in the zoo "}));
    state_.user_name = "Ann";
    transcript_ = state_.store.OpenTranscript();
    conversation_.transcript = transcript_.get();
  }
  void Turn(const char* line) {
    world_.console.QueueLine(line);
    RunTurn(state_, conversation_);
  }

  World world_;
  State& state_ = world_.state;
  std::unique_ptr<TranscriptLines> transcript_;
  Conversation conversation_;
};

// A built sentence: the one noun, a frame (no other people: choice from 3),
// the one frame; then the learning draw.
constexpr int kBuiltDraws[] = {0, 0, 0, 1};
constexpr const char* kBuilt = "I saw an elephant in the zoo ";

TEST_F(TurnAnswersTest, DoNotSayThatRemovesTheStoredLineJustSaid) {
  world_.Write("br.TVK", CrLf({"First", "Second", "Third"}));
  QueueAnswer(world_.random, {2, 1}, "Second");  // r = 3: line 2; the learning draw
  Turn("purple");
  EXPECT_EQ(state_.last_blind_line, 2);

  world_.random.Queue(2);
  QueueCleanTyping(world_.random, "If you say so, Ann!");
  Turn("do not say that");
  EXPECT_EQ(conversation_.reply, "If you say so, Ann!");
  EXPECT_EQ(world_.Read("br.TVK"), CrLf({"First", "Third"}));
  EXPECT_EQ(state_.last_blind_line, 0);
  EXPECT_EQ(world_.random.Remaining(), 0u);
}

TEST_F(TurnAnswersTest, DoNotSayThatAfterABuiltSentenceRemovesNothing) {
  world_.Write("br.TVK", CrLf({"First", "Second", "Third"}));
  QueueAnswer(world_.random, {0, 0, 0, 0, 1}, kBuilt);  // r = 1: a built sentence
  Turn("purple");

  QueueCleanTyping(world_.random, "You don't control me!!");
  Turn("Do Not Say That, please");
  EXPECT_EQ(conversation_.reply, "You don't control me!!");
  EXPECT_EQ(world_.Read("br.TVK"), CrLf({"First", "Second", "Third"}));
  EXPECT_EQ(world_.random.Remaining(), 0u);
}

TEST_F(TurnAnswersTest, OnlyTheLastCallOfATurnLeavesLastBlind) {
  // The catch-all's first call says the stored empty line 1, so the turn
  // calls again; that call builds a sentence. "DO NOT SAY THAT" must not
  // remove line 1, which was not the answer.
  world_.Write("br.TVK", CrLf({"", "Second", "Third"}));
  std::vector<int> draws = {1, 1, 0};  // rule 23: r = 2, the empty line 1; rule 24: r = 1
  draws.insert(draws.end(), std::begin(kBuiltDraws), std::end(kBuiltDraws));
  QueueAnswer(world_.random, draws, kBuilt);
  Turn("purple");
  EXPECT_EQ(conversation_.reply, kBuilt);
  EXPECT_EQ(state_.last_blind_line, 0);

  QueueCleanTyping(world_.random, "You don't control me!!");
  Turn("do not say that");
  EXPECT_EQ(world_.Read("br.TVK"), CrLf({"", "Second", "Third"}));
  EXPECT_EQ(world_.random.Remaining(), 0u);
}

TEST_F(TurnAnswersTest, AMarkedAnswerIsShownAndLoggedWithoutTheMarkAndNotLearnedFrom) {
  QueueAnswer(world_.random, {0}, "\x0eLet's see... it is 14:05.");  // the clock
  Turn("what time is it");
  EXPECT_EQ(conversation_.reply, "\x0eLet's see... it is 14:05.");
  QueueAnswer(world_.random, {0}, "Hi there!");
  Turn("hello");
  transcript_->Close();
  EXPECT_EQ(world_.Read("sr.TVK"), "") << "the reply to a marked answer is not learned";
  EXPECT_NE(world_.console.Output().find("TAVIK> Let's see... it is 14:05.\n"), std::string::npos);
  EXPECT_EQ(world_.Read(kTranscriptName),
            CrLf({"ANN> what time is it", "TAVIK> Let's see... it is 14:05.", "ANN> hello",
                  "TAVIK> Hi there!"}));
  EXPECT_EQ(world_.random.Remaining(), 0u);
}

}  // namespace
}  // namespace tavik
