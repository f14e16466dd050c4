// The name question as a server's conversations ask it: names claimed by
// visitors, and a run whose input ends before a name is given.
#include <gtest/gtest.h>

#include <string>

#include "driver/program.h"
#include "memory/name_claims.h"
#include "memory/sha256.h"
#include "scripting.h"
#include "support/fakes.h"

namespace tavik {
namespace {

using ::tavik::testing::CrLf;
using ::tavik::testing::IntroLines;
using ::tavik::testing::kHello;
using ::tavik::testing::QueueBye;
using ::tavik::testing::QueueCleanTyping;
using ::tavik::testing::QueueIntro;
using ::tavik::testing::World;
using ::tavik::testing::WriteDataSet;

// The refusal repeats the question, so the hello is not typed again before the next name line.
constexpr std::string_view kTaken = "Hey, that's somebody else's name!  What's your name?";
// The claims file holds Sha256Hex of a key followed by the name, not the key itself, so expected
// lines are built by hashing these.
constexpr std::string_view kAnnKey = "AnnAnnAnnAnnAnnAnnAnnAnnAnnAnnAnn";
constexpr std::string_view kBobKey = "BobBobBobBobBobBobBobBobBobBobBob";

// A directory where Ann is already claimed under kAnnKey, in a run that enforces claims and ends
// quietly when the input stops at the name question. The tests choose the visitor by setting
// visitor_key. Those that loop over cases build a World of their own for each, so that no file or
// draw carries over, and must repeat this setup there.
class VisitorNamesTest : public ::testing::Test {
 protected:
  VisitorNamesTest() {
    WriteDataSet(world_.dir.path());
    world_.Write(kNameClaimsName, CrLf({Sha256Hex(kAnnKey) + " Ann"}));
    state_.names_claimed = true;
    state_.quiet_end_before_name = true;
  }
  void Lines(std::initializer_list<const char*> lines) {
    for (const char* line : lines) world_.console.QueueLine(line);
  }
  std::string Claims() { return world_.Read(kNameClaimsName); }

  World world_;
  State& state_ = world_.state;
};

// Case does not matter to a claim: "ann" and "ANN" both meet the stored "Ann". The line of three
// words gets the ordinary refusal instead, although Ann is among them. Only "bob" is accepted, and
// is shown as "Bob".
TEST_F(VisitorNamesTest, ANameClaimedByAnotherVisitorIsRefusedAndAskedAgain) {
  state_.visitor_key = kBobKey;
  Lines({"ann", "ANN", "Mary Ann Smith", "bob", "bye"});
  // The draws must be queued in the order in which the texts are typed: the hello, two refusals
  // for the claim, one for the three words, then the greeting and the invitation, each after its
  // own draw of 0.
  QueueCleanTyping(world_.random, kHello);
  QueueCleanTyping(world_.random, kTaken);
  QueueCleanTyping(world_.random, kTaken);
  QueueCleanTyping(world_.random, "Please, just enter your first name!");
  world_.random.Queue(0);
  QueueCleanTyping(world_.random, "I'm your new best friend, Bob!!");
  world_.random.Queue(0);
  QueueCleanTyping(world_.random, testing::kInvitation);
  QueueBye(world_.random);
  EXPECT_EQ(RunProgram(state_), 0);
  EXPECT_EQ(world_.random.Remaining(), 0u);
  // Only the end of the output is compared, so whatever the program shows before the hello does
  // not matter here.
  EXPECT_TRUE(world_.console.Output().ends_with(
      "TAVIK> " + std::string(kHello) + "\n> ann\nTAVIK> " + std::string(kTaken) +
      "\n> ANN\nTAVIK> " + std::string(kTaken) +
      "\n> Mary Ann Smith\nTAVIK> Please, just enter your first name!\n> bob\n" +
      IntroLines("Bob") + "BOB> bye\nTAVIK> Bye!\n"));
  // The refusals are not in the transcript, as the name prompts are not.
  EXPECT_EQ(world_.Read("TAVIK.TXT").find("somebody else"), std::string::npos);
  // Refused names reach neither people.TVK nor the claims. The new claim is added after Ann's.
  EXPECT_EQ(world_.Read("people.TVK"), CrLf({"Bob"}));
  EXPECT_EQ(Claims(), CrLf({Sha256Hex(kAnnKey) + " Ann", Sha256Hex(kBobKey) + " Bob"}));
}

// A claim is checked by the key: the same key passes, while another key or an empty one is
// refused. With names_claimed off the name is free to anyone, and giving it adds no claim, so the
// file keeps its single line.
TEST_F(VisitorNamesTest, WhoMayGiveAClaimedName) {
  const struct {
    const char* what;
    std::string_view key;
    bool claimed;
    bool refused;
  } cases[] = {
      {"the claimant comes back", kAnnKey, true, false},
      {"another visitor", kBobKey, true, true},
      {"a visitor without a key", "", true, true},
      {"with open names, anyone", kBobKey, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    World world;
    WriteDataSet(world.dir.path());
    world.Write(kNameClaimsName, CrLf({Sha256Hex(kAnnKey) + " Ann"}));
    world.state.names_claimed = c.claimed;
    world.state.visitor_key = c.key;
    world.console.QueueLine("ann");
    // A refused visitor needs a second name. In the other cases "bye" must come straight after
    // "ann", as an additional line would be taken as talk.
    if (c.refused) world.console.QueueLine("Cid");
    world.console.QueueLine("bye");
    QueueCleanTyping(world.random, kHello);
    if (c.refused) QueueCleanTyping(world.random, kTaken);
    world.random.Queue(0);
    QueueCleanTyping(world.random,
                     std::string("I'm your new best friend, ") + (c.refused ? "Cid" : "Ann") + "!!");
    world.random.Queue(0);
    QueueCleanTyping(world.random, testing::kInvitation);
    QueueBye(world.random);
    EXPECT_EQ(RunProgram(world.state), 0);
    EXPECT_EQ(world.random.Remaining(), 0u);
    EXPECT_EQ(world.console.Output().find(kTaken) != std::string::npos, c.refused);
    EXPECT_EQ(world.state.user_name.view(), c.refused ? "Cid" : "Ann");
    // The free name Cid becomes the visitor's, unless the visitor has no
    // key to claim it with.
    std::vector<std::string> claims = {Sha256Hex(kAnnKey) + " Ann"};
    if (c.refused && !c.key.empty()) claims.push_back(Sha256Hex(c.key) + " Cid");
    EXPECT_EQ(world.Read(kNameClaimsName), CrLf(claims));
  }
}

// Esc counts as the name BYE even with quiet_end_before_name set, since that covers the end of the
// input and not the key. The same BYE is then the first line of the conversation, which the
// farewell answers, so nothing else has to be queued.
TEST_F(VisitorNamesTest, EscAtTheNameQuestionStillGivesBye) {
  state_.visitor_key = kBobKey;
  world_.console.QueueEsc();
  QueueIntro(world_.random, "BYE");
  QueueBye(world_.random);
  EXPECT_EQ(RunProgram(state_), 0);
  EXPECT_TRUE(world_.console.Output().ends_with("> BYE\n" + IntroLines("BYE") +
                                                "BYE> BYE\nTAVIK> Bye!\n"));
  EXPECT_NE(world_.Read("TAVIK.TXT").find("***Talking to: BYE"), std::string::npos);
  EXPECT_EQ(Claims(), CrLf({Sha256Hex(kAnnKey) + " Ann"})) << "BYE is nobody's to claim";
}

TEST_F(VisitorNamesTest, InputEndingBeforeANameLeavesNoTrace) {
  // The fixture's World has the same data set and runs no program here, so its pause.TVK is the
  // untouched text to compare with.
  const std::string settings = world_.Read("pause.TVK");
  const struct {
    const char* what;
    std::vector<const char*> lines;
    int refusals;
  } cases[] = {
      {"a page opened and closed", {}, 0},
      {"after a refused name", {"ann"}, 1},
      {"after three words", {"a b c"}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    World world;
    WriteDataSet(world.dir.path());
    world.Write(kNameClaimsName, CrLf({Sha256Hex(kAnnKey) + " Ann"}));
    world.state.names_claimed = true;
    world.state.quiet_end_before_name = true;
    world.state.visitor_key = kBobKey;
    // Once these lines are used up, the next name question meets the end of the input. With no
    // lines at all, that is the first one.
    for (const char* line : c.lines) world.console.QueueLine(line);
    QueueCleanTyping(world.random, kHello);
    if (c.refusals > 0) {
      // The comparison with a std::string compares the text and not the pointers. lines[0] exists
      // here because each case with a refusal has a line.
      QueueCleanTyping(world.random, c.lines[0] == std::string("ann")
                                         ? kTaken
                                         : std::string_view("Please, just enter your first name!"));
    }
    // An input that ends early is a normal end, with status 0.
    EXPECT_EQ(RunProgram(world.state), 0);
    EXPECT_EQ(world.random.Remaining(), 0u);
    EXPECT_EQ(world.Read("TAVIK.TXT"), "");
    EXPECT_EQ(world.Read("people.TVK"), "");
    EXPECT_EQ(world.Read("sent.TVK"), "");
    EXPECT_EQ(world.Read("pause.TVK"), settings) << "no settings written back";
    EXPECT_EQ(world.Read(kNameClaimsName), CrLf({Sha256Hex(kAnnKey) + " Ann"}));
  }
}

// The quiet end drops only the conversation that has no name yet. Bob's is complete by then, so
// its transcript must stay and must end with his farewell, with nothing added for the second
// question.
TEST_F(VisitorNamesTest, AnEarlierConversationOfTheRunStays) {
  state_.visitor_key = kBobKey;
  Lines({"bob", "bye now"});  // then the input ends at the next name question
  QueueIntro(world_.random, "Bob");
  QueueBye(world_.random);
  // The program asks for a name again after the farewell, so a second hello is typed before the
  // input is found to have ended.
  QueueCleanTyping(world_.random, kHello);
  EXPECT_EQ(RunProgram(state_), 0);
  EXPECT_EQ(world_.random.Remaining(), 0u);
  const std::string transcript = world_.Read("TAVIK.TXT");
  EXPECT_NE(transcript.find("***Talking to: Bob\r\n"), std::string::npos);
  EXPECT_TRUE(transcript.ends_with("BOB> bye now\r\nTAVIK> Bye!\r\n")) << transcript;
}

// Neither names_claimed nor quiet_end_before_name is set here. The console has no lines, yet the
// run goes through a whole conversation as BYE, as it does for Esc.
TEST(TerminalNames, TheEndOfInputAtTheNameQuestionIsEscAsEver) {
  World world;
  WriteDataSet(world.dir.path());
  QueueIntro(world.random, "BYE");
  QueueBye(world.random);
  EXPECT_EQ(RunProgram(world.state), 0);
  EXPECT_NE(world.Read("TAVIK.TXT").find("***Talking to: BYE"), std::string::npos);
  // Without claimed names the claims file is not even created.
  EXPECT_FALSE(FileExists(world.state.data, kNameClaimsName));
}

}  // namespace
}  // namespace tavik
