#include "driver/intro.h"

#include <gtest/gtest.h>

#include <string>

#include "scripting.h"
#include "support/fakes.h"

namespace tavik {
namespace {

using ::tavik::testing::CrLf;
using ::tavik::testing::kHello;
using ::tavik::testing::kInvitation;
using ::tavik::testing::QueueCleanTyping;
using ::tavik::testing::World;
using ::tavik::testing::WriteDataSet;

constexpr std::string_view kWhatever = "Let's talk about whatever is on your mind...";

class IntroductionTest : public ::testing::Test {
 protected:
  IntroductionTest() { WriteDataSet(world_.dir.path()); }

  // Runs the introduction for the typed name with the greeting and remark
  // draws given; `greeting` and `remark` are the texts they must give.
  void Run(const char* typed, int greeting_draw, std::string_view greeting, int remark_draw,
           std::string_view remark) {
    world_.console.QueueLine(typed);
    QueueCleanTyping(world_.random, kHello);
    world_.random.Queue(greeting_draw);
    QueueCleanTyping(world_.random, greeting);
    world_.random.Queue(remark_draw);
    QueueCleanTyping(world_.random, remark);
    RunIntroduction(state_, state_.current_sentence);
    EXPECT_EQ(world_.random.Remaining(), 0u);
  }

  World world_;
  State& state_ = world_.state;
};

TEST_F(IntroductionTest, GreetingRemarkAndTranscriptHeader) {
  state_.typing_delay = 3;
  world_.clock.now = {2027, 3, 4, 4, 9, 7};  // 4 March 2027, 9:07
  Run("ann", 1, "Good morning, Ann!!", 0, kInvitation);
  EXPECT_EQ(state_.user_name, "Ann");
  EXPECT_EQ(world_.console.Output(), "TAVIK> " + std::string(kHello) +
                                         "\n> ann\nTAVIK> Good morning, Ann!!\nTAVIK> " +
                                         std::string(kInvitation) + "\n");
  EXPECT_EQ(world_.Read("TAVIK.TXT"),
            CrLf({"", "***Transcript of 3/4/2027... starting at 9:07", "***Talking to: Ann",
                  "TAVIK> Good morning, Ann!!", "TAVIK> " + std::string(kInvitation)}));
  // A pause of 14 typing units after "TAVIK> " before the greeting and the
  // remark; one unit after each character typed.
  const size_t greeting_pause = kHello.size();
  const size_t remark_pause = greeting_pause + 1 + std::string_view("Good morning, Ann!!").size();
  ASSERT_EQ(world_.pause.waits.size(), remark_pause + 1 + kInvitation.size());
  EXPECT_EQ(world_.pause.waits[greeting_pause], 42);
  EXPECT_EQ(world_.pause.waits[remark_pause], 42);
  EXPECT_EQ(world_.pause.Total(), 3L * static_cast<long>(world_.pause.waits.size() - 2) + 84);
  EXPECT_FALSE(FileExists(state_.data, "temp"));
}

TEST_F(IntroductionTest, TheGreetingNamesThePartOfTheDay) {
  world_.clock.now.hour = 19;
  Run("Cy", 1, "Good evening, Cy!!", 2, kWhatever);
}

TEST_F(IntroductionTest, WithoutFactsAboutTheUserBothOtherRemarksInvite) {
  Run("bob.", 0, "I'm your new best friend, Bob.!!", 1, kWhatever);
  EXPECT_EQ(state_.user_name, "Bob.") << "punctuation typed with the name stays";
  EXPECT_NE(world_.Read("TAVIK.TXT").find("\r\n***Talking to: Bob.\r\n"), std::string::npos);
}

TEST_F(IntroductionTest, AnEmptyNameIsAccepted) {
  Run("", 0, "I'm your new best friend, !!", 0, kInvitation);
  EXPECT_EQ(state_.user_name, "");
}

class IntroductionWithFactsTest : public IntroductionTest {
 protected:
  // The three fact files, one line per fact: subject, predicate, teller.
  void Facts(const std::vector<std::string>& is1, const std::vector<std::string>& is2,
             const std::vector<std::string>& is3) {
    world_.Write("is1.TVK", CrLf(is1));
    world_.Write("is2.TVK", CrLf(is2));
    world_.Write("is3.TVK", CrLf(is3));
  }
  // The introduction of Bob with the remark made from stored fact `fact`
  // (counted from 0) among `facts` of them.
  void RunTelling(int facts, int fact, std::string_view remark) {
    world_.console.QueueLine("bob");
    QueueCleanTyping(world_.random, kHello);
    world_.random.Queue(0);
    QueueCleanTyping(world_.random, "I'm your new best friend, Bob!!");
    world_.random.Queue(1);
    if (facts > 0) world_.random.Queue(fact);
    QueueCleanTyping(world_.random, remark);
    RunIntroduction(state_, state_.current_sentence);
    EXPECT_EQ(world_.random.Remaining(), 0u);
  }
};

TEST_F(IntroductionWithFactsTest, TheRemarkTellsWhatSomeoneSaidAboutTheUser) {
  Facts({"Bob "}, {"nice "}, {"ann"});
  RunTelling(1, 0, "Ann told me that you are nice \b!");
  // The backspace puts the "!" over the fact's last blank on the screen; the
  // transcript keeps both.
  EXPECT_TRUE(world_.console.Output().ends_with("TAVIK> Ann told me that you are nice \b!\n"));
  EXPECT_TRUE(world_.Read("TAVIK.TXT").ends_with("TAVIK> Ann told me that you are nice \b!\r\n"));
}

TEST_F(IntroductionWithFactsTest, TheTellerAndTheFactComeFromOneFact) {
  Facts({"Bob ", "my friend ", "Bob "}, {"nice ", "Bob ", "rude "}, {"Ann", "Cy", "Dee"});
  // Facts about Bob are counted in is1 first, then in is2; the number is
  // drawn once (RunTelling scripts one draw) for both the teller and the fact.
  RunTelling(3, 1, "Dee told me that you are rude \b!");
}

TEST_F(IntroductionWithFactsTest, AFactTheOtherWayRound) {
  Facts({"Bob ", "my friend ", "Bob "}, {"nice ", "Bob ", "rude "}, {"Ann", "Cy", "Dee"});
  RunTelling(3, 2, "Cy told me that you are my friend \b!");
}

TEST_F(IntroductionWithFactsTest, WhatTheUserSaidAboutHimself) {
  Facts({"Bob "}, {"the best "}, {"BOB"});
  RunTelling(1, 0, "You told me that you are the best \b!");
}

TEST_F(IntroductionWithFactsTest, ANameWithAFixedAnswerInvites) {
  world_.console.QueueLine("today");
  QueueCleanTyping(world_.random, kHello);
  world_.random.Queue({1, 1});
  QueueCleanTyping(world_.random, "Good afternoon, Today!!");
  QueueCleanTyping(world_.random, kWhatever);
  RunIntroduction(state_, state_.current_sentence);
  EXPECT_EQ(world_.random.Remaining(), 0u);
}

}  // namespace
}  // namespace tavik
