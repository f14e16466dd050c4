/*
 * Runs whole conversations through RunProgram on scripted input and checks what the console,
 * transcript, data files and pauses record. A test queues its typed lines and random draws first,
 * because nothing can be added once the program runs, and reads the results afterwards. Keys and
 * draws sit in separate queues, so the draws must be queued in the order the program asks for
 * them: the introduction, an answer for each turn, the farewell. Remaining() at 0 then shows that
 * the run used up the script. The fixture shares one World per test; tests that loop over cases
 * build a fresh one for each.
 */
#include "driver/conversation.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "driver/program.h"
#include "scripting.h"
#include "support/fakes.h"
#include "support/faulty_file_system.h"

namespace tavik {
namespace {

using ::tavik::testing::CrLf;
using ::tavik::testing::IntroLines;
using ::tavik::testing::kHello;
using ::tavik::testing::kInvitation;
using ::tavik::testing::QueueBye;
using ::tavik::testing::QueueCleanTyping;
using ::tavik::testing::QueueHi;
using ::tavik::testing::QueueIntro;
using ::tavik::testing::World;
using ::tavik::testing::WriteDataSet;

// The trailing blanks matter: the title is compared exactly, both in the output and in the "title"
// log entry.
constexpr std::string_view kTitle =
    "  TAVIK v2.11                                                                   ";

class ConversationTest : public ::testing::Test {
 protected:
  ConversationTest() { WriteDataSet(world_.dir.path()); }

  void Lines(std::initializer_list<const char*> lines) {
    for (const char* line : lines) world_.console.QueueLine(line);
  }
  // Counts log entries equal to `op` as a whole, so "fg 1" would not count "fg 10" or "fg 14".
  int Count(std::string_view op) const {
    const auto& log = world_.console.Log();
    return static_cast<int>(
        std::count_if(log.begin(), log.end(), [&](const std::string& e) { return e == op; }));
  }

  World world_;
  State& state_ = world_.state;
};

// Follows one conversation from the typed name to the farewell. The name "ann" is kept as "Ann"
// and shown in capitals in the prompt.
TEST_F(ConversationTest, ATypicalRun) {
  Lines({"ann", "", "hello there", "bye"});
  QueueIntro(world_.random, "Ann");
  world_.random.Queue(2);  // the silence answer
  QueueCleanTyping(world_.random, "Is there something you're not telling me, Ann?");
  QueueHi(world_.random);
  QueueBye(world_.random);

  EXPECT_EQ(RunProgram(state_), 0);
  EXPECT_EQ(world_.random.Remaining(), 0u);
  EXPECT_EQ(world_.console.Output(), std::string(kTitle) + "\n" + "TAVIK> " + std::string(kHello) +
                                         "\n" + "> ann\n" + IntroLines("Ann") +
                                         "ANN> \n"
                                         "TAVIK> Is there something you're not telling me, Ann?\n"
                                         "ANN> hello there\n"
                                         "TAVIK> Hi there!\n"
                                         "ANN> bye\n"
                                         "TAVIK> Bye!\n");
  // The hello and the name prompt are on the screen but not here, since the transcript is opened
  // only after the name is known.
  EXPECT_EQ(world_.Read("TAVIK.TXT"),
            CrLf({"", "***Transcript of 12/22/2026... starting at 14:05", "***Talking to: Ann",
                  "TAVIK> I'm your new best friend, Ann!!", "TAVIK> " + std::string(kInvitation),
                  "ANN> ", "TAVIK> Is there something you're not telling me, Ann?",
                  "ANN> hello there", "TAVIK> Hi there!", "ANN> bye", "TAVIK> Bye!"}));
  // The second value is the largest word count of a line so far: "hello there" makes it 2.
  EXPECT_EQ(world_.Read("pause.TVK"), CrLf({"0", "2", "10", "15", "1"}));
  EXPECT_EQ(world_.console.Log().back(), "flush") << "pending keys are discarded at the end";
}

TEST_F(ConversationTest, SilenceAnswers) {
  const char* answers[] = {
      "Your silence disturbs me, Bo.", "Is there something you want to tell me, Bo?",
      "Is there something you're not telling me, Bo?", "I don't like this silent treatment..."};
  // Each draw needs a World of its own, because a run uses up the scripted input and leaves its
  // changes in the state and files.
  for (int draw = 0; draw < 4; ++draw) {
    World world;
    WriteDataSet(world.dir.path());
    for (const char* line : {"bo", "", "bye"}) world.console.QueueLine(line);
    QueueIntro(world.random, "Bo");
    // The number of draws queued so far is the index the next one will have, counted from 0. With
    // 5 draws queued, for instance, the silence draw would be Ranges()[5].
    const size_t silence_draw = world.random.Remaining();
    world.random.Queue(draw);
    QueueCleanTyping(world.random, answers[draw]);
    QueueBye(world.random);
    RunProgram(world.state);
    EXPECT_NE(world.console.Output().find(std::string("TAVIK> ") + answers[draw] + "\n"),
              std::string::npos)
        << draw;
    // The range asked for must equal the number of answers, or some answer could not be drawn or a
    // draw would have no answer.
    EXPECT_EQ(world.random.Ranges()[silence_draw], 4);
    EXPECT_EQ(world.random.Remaining(), 0u);
  }
}

TEST_F(ConversationTest, ScreenSetUpAndNoticeBox) {
  // The last value, 0, says that the notice has not been seen, which makes the box appear.
  world_.Write("pause.TVK", CrLf({"0", "0", "26", "15", "0"}));
  Lines({"Al", "bye"});
  QueueIntro(world_.random, "Al");
  QueueBye(world_.random);
  RunProgram(state_);
  const auto& log = world_.console.Log();
  const std::vector<std::string> start(log.begin(), log.begin() + 12);
  EXPECT_EQ(start,
            (std::vector<std::string>{"bg 3", "clear-screen", "fg 14", "bg 1",
                                      "title " + std::string(kTitle), "window", "bg 3",
                                      "clear-window", "move 1,8", "fg 11", "write                 ",
                                      "write *************************************************"}));
  EXPECT_NE(world_.console.Output().find(
                "                *** 2. Tavik is confused by possessive nouns. ***\n"),
            std::string::npos);
  EXPECT_EQ(Count("move 1,24"), 1);
  // A colour of 26 is taken by its low four bits.
  EXPECT_GE(Count("fg 10"), 1);
  // 26 is 16 + 10, so its low four bits give colour 10. The cut is made only when the colour is
  // used: the settings file below still holds 26.
  EXPECT_EQ(Count("fg 26"), 0);
  // "bye" is one word, so the word count rises from 0 to 1, and the last value becomes 1 now that
  // the notice was shown.
  EXPECT_EQ(world_.Read("pause.TVK"), CrLf({"0", "1", "26", "15", "1"}));
}

// Only a line that is exactly "bye", in any case, or an Esc ends the program. "Bye!", "bye now"
// and "bye " get the farewell too, but a new conversation with a new name follows. The "bye"
// inside "goodbye" does not count as one, so that line gets the greeting.
TEST_F(ConversationTest, EndingRules) {
  // Each step is a line (nullptr: Esc as the first key) and what it makes
  // Tavik say: 'n' a name, so the introduction; 'h' the greeting; 'b' the
  // farewell.
  struct Step {
    const char* line;
    char says;
  };
  struct Case {
    std::vector<Step> steps;
    int conversations;
  };
  const Case cases[] = {
      {{{"Ann", 'n'}, {"bye", 'b'}}, 1},
      {{{"Ann", 'n'}, {"ByE", 'b'}}, 1},
      {{{"Ann", 'n'}, {nullptr, 'b'}}, 1},
      {{{"Ann", 'n'}, {"hello", 'h'}, {"BYE", 'b'}}, 1},
      {{{"Ann", 'n'}, {"Bye!", 'b'}, {"Bob", 'n'}, {"bye", 'b'}}, 2},
      {{{"Ann", 'n'}, {"bye now", 'b'}, {"Bob", 'n'}, {"bye", 'b'}}, 2},
      {{{"Ann", 'n'}, {"bye ", 'b'}, {"Bob", 'n'}, {"bye", 'b'}}, 2},
      {{{"Ann", 'n'}, {"goodbye hi", 'h'}, {"bye", 'b'}}, 1},
  };
  for (const Case& c : cases) {
    World world;
    WriteDataSet(world.dir.path());
    for (const Step& step : c.steps) {
      if (step.line) {
        world.console.QueueLine(step.line);
      } else {
        world.console.QueueEsc();
      }
      // step.line is not null here because the table pairs nullptr only with 'b'. A new case must
      // keep to that, since an introduction needs a name.
      if (step.says == 'n') QueueIntro(world.random, step.line);
      if (step.says == 'h') QueueHi(world.random);
      if (step.says == 'b') QueueBye(world.random);
    }
    // Labels a failure with the second step, so every case needs at least two steps.
    const char* what = c.steps[1].line ? c.steps[1].line : "Esc";
    EXPECT_EQ(RunProgram(world.state), 0);
    const auto& log = world.console.Log();
    const auto titles = std::count_if(log.begin(), log.end(),
                                      [](const std::string& e) { return e.starts_with("title"); });
    // The title is set once per conversation, so its log entries count them.
    EXPECT_EQ(titles, c.conversations) << what;
    EXPECT_EQ(world.random.Remaining(), 0u) << what;
    EXPECT_EQ(log.back(), "flush");
  }
}

// One Esc is queued, yet BYE appears twice: as the name and as the line of the first turn, which
// ends the program.
TEST_F(ConversationTest, EscAtTheNamePromptAlsoEndsTheFirstTurn) {
  world_.console.QueueEsc();
  QueueIntro(world_.random, "BYE");
  QueueBye(world_.random);
  EXPECT_EQ(RunProgram(state_), 0);
  EXPECT_TRUE(
      world_.console.Output().ends_with("> BYE\n" + IntroLines("BYE") + "BYE> BYE\nTAVIK> Bye!\n"));
  EXPECT_EQ(world_.Read("people.TVK"), "") << "the name BYE is never recorded";
  EXPECT_EQ(world_.random.Remaining(), 0u);
}

TEST_F(ConversationTest, TypeAhead) {
  // At the name prompt an Esc typed ahead does not count; at a turn prompt it
  // gives "BYE". Other keys typed ahead are discarded, and the line typed at
  // the prompt is read whole.
  world_.console.QueueTypeAhead(Key::kEsc);
  world_.console.QueueLine("Ann");
  world_.console.QueueTypeAhead(Key::kOther);
  world_.console.QueueLine("hello");
  // No line follows this Esc, because it supplies the last turn's "BYE" by itself.
  world_.console.QueueTypeAhead(Key::kEsc);
  QueueIntro(world_.random, "Ann");
  QueueHi(world_.random);
  QueueBye(world_.random);
  EXPECT_EQ(RunProgram(state_), 0);
  EXPECT_TRUE(world_.console.Output().ends_with("> Ann\n" + IntroLines("Ann") +
                                                "ANN> hello\nTAVIK> Hi there!\nANN> BYE\n"
                                                "TAVIK> Bye!\n"));
  EXPECT_EQ(world_.random.Remaining(), 0u);
}

// Two words with one blank between them are accepted, but "mary  x", with two blanks, is refused
// like three words. Only the first letter of the accepted name is raised.
TEST_F(ConversationTest, NamePromptRefusesThreeWords) {
  Lines({"Mary Ann Smith", "mary  x", "mary ann", "bye"});
  QueueIntro(world_.random, "Mary ann", 2);
  QueueBye(world_.random);
  RunProgram(state_);
  EXPECT_NE(world_.console.Output().find("> Mary Ann Smith\nTAVIK> Please, just enter your "
                                         "first name!\n> mary  x\nTAVIK> Please"),
            std::string::npos);
  EXPECT_EQ(state_.user_name.view(), "Mary ann");
  EXPECT_NE(world_.console.Output().find("MARY ANN> bye\n"), std::string::npos);
  EXPECT_EQ(world_.random.Remaining(), 0u);
}

TEST_F(ConversationTest, AMissingSettingsFileIsReportedAndRecreated) {
  ::unlink(state_.data.PathOf("pause.TVK").c_str());
  // "n" answers the offer to recreate the file and is read before the name. The file is written at
  // the end all the same.
  Lines({"n", "Eve", "bye"});
  QueueIntro(world_.random, "Eve");
  QueueBye(world_.random);
  RunProgram(state_);
  const std::string& out = world_.console.Output();
  const size_t notice = out.find("Just type DO NOT SAY THAT.");
  const size_t report = out.find("An error occurred when trying to process PAUSE.TVK\n");
  const size_t hello = out.find("TAVIK> Hello");
  EXPECT_LT(notice, report);
  EXPECT_LT(report, hello);
  EXPECT_NE(out.find("It is suggested that you run INIT.EXE.\n"), std::string::npos);
  // Every character typed at the default delay of 50 ms, and the pause of
  // 14 units before the greeting and before the remark.
  const size_t typed = kHello.size() + std::string_view("I'm your new best friend, Eve!!").size() +
                       kInvitation.size() + std::string_view("Bye!").size();
  // The two pauses add 2 * 14 * 50 = 1400 ms. The greeting to Eve has 31 characters and so adds
  // 1550 ms.
  EXPECT_EQ(world_.pause.Total(), 50L * static_cast<long>(typed) + 2 * 14 * 50);
  EXPECT_EQ(world_.Read("pause.TVK"), CrLf({"50", "1", "10", "15", "1"}));
}

// Unlike a missing file, an empty one brings neither the offer nor the defaults: delay and colours
// are 0, and the notice counts as unseen.
TEST_F(ConversationTest, AnEmptySettingsFileMeansZeros) {
  world_.Write("pause.TVK", "");
  Lines({"Eve", "bye"});
  QueueIntro(world_.random, "Eve");
  QueueBye(world_.random);
  RunProgram(state_);
  EXPECT_EQ(world_.console.Output().find("An error occurred"), std::string::npos);
  EXPECT_NE(world_.console.Output().find("Things you should know"), std::string::npos);
  EXPECT_TRUE(world_.pause.waits.empty());
  // the hello, the name prompt, the greeting and remark, the turn prompt, the answer
  EXPECT_EQ(Count("fg 0"), 5);
  EXPECT_EQ(world_.Read("pause.TVK"), CrLf({"0", "1", "0", "0", "1"}));
}

// Starts at 3; the line of five words raises the count to 5, and the one-word lines after it leave
// it there.
TEST_F(ConversationTest, MaxWordCountOnlyGrows) {
  world_.Write("pause.TVK", CrLf({"0", "3", "10", "15", "1"}));
  Lines({"Al", "hello two three four five", "hi", "bye"});
  QueueIntro(world_.random, "Al");
  QueueHi(world_.random);
  QueueHi(world_.random);
  QueueBye(world_.random);
  RunProgram(state_);
  EXPECT_EQ(world_.Read("pause.TVK"), CrLf({"0", "5", "10", "15", "1"}));
}

TEST_F(ConversationTest, TheStartRecoversTheDataFiles) {
  // A fact that reached is1 only, and a scratch file of a killed rewrite.
  world_.Write("is1.TVK", CrLf({"sky ", "grass "}));
  world_.Write("is2.TVK", CrLf({"blue "}));
  world_.Write("is3.TVK", CrLf({"Ann"}));
  world_.Write(ScratchNameFor("nouns.TVK"), "half");
  Lines({"Al", "bye"});
  QueueIntro(world_.random, "Al");
  QueueBye(world_.random);
  RunProgram(state_);
  EXPECT_EQ(world_.random.Remaining(), 0u);
  // The fact files match line by line, so "grass ", which has no partner in is2 or is3, is dropped
  // and the complete fact stays.
  EXPECT_EQ(world_.Read("is1.TVK"), CrLf({"sky "}));
  EXPECT_EQ(world_.Read("is2.TVK"), CrLf({"blue "}));
  EXPECT_FALSE(FileExists(state_.data, ScratchNameFor("nouns.TVK")));
}

TEST_F(ConversationTest, TheDataDirectoryIsSyncedAfterTheSettingsAreWrittenBack) {
  testing::FaultyFileSystem fs;
  // The same directory, now reached through a file system that logs its calls. The files written
  // by the fixture are still there.
  state_.data = DataDir(world_.dir.path(), fs);
  Lines({"Al", "bye"});
  QueueIntro(world_.random, "Al");
  QueueBye(world_.random);
  RunProgram(state_);
  EXPECT_EQ(world_.random.Remaining(), 0u);
  const auto& log = fs.Log();
  size_t settings = 0, sync = 0;
  // Keeps the last match of each kind; 0 means none was found. A sync entry names no path, so it
  // is tied to the directory by the open just before it. Stopping one short keeps log[i + 1] in
  // range.
  for (size_t i = 0; i + 1 < log.size(); ++i) {
    if (log[i].starts_with("rename ") && log[i].ends_with("/pause.TVK")) settings = i;
    if (log[i] == "open " + world_.dir.path() && log[i + 1] == "sync ") sync = i;
  }
  EXPECT_GT(settings, 0u);
  // A rename is sure to survive a crash only once its directory is synced, so the sync must come
  // later.
  EXPECT_GT(sync, settings);
  state_.data = DataDir(world_.dir.path());  // not past the life of its file system
}

// The error leaves RunProgram as an exception, not as a status. It comes before the greeting, so
// only the hello needs draws and "hello" is not reached as a turn.
TEST_F(ConversationTest, AMissingTranscriptEndsTheProgram) {
  ::unlink(state_.data.PathOf("TAVIK.TXT").c_str());
  Lines({"Al", "hello"});
  QueueCleanTyping(world_.random, kHello);  // the transcript is opened after the name
  try {
    RunProgram(state_);
    ADD_FAILURE() << "no error";
  } catch (const FileError& error) {
    EXPECT_EQ(error.error_number(), ENOENT);
    EXPECT_EQ(error.file(), "TAVIK.TXT");
    const std::string report = DescribeFileError(error);
    EXPECT_NE(report.find("TAVIK.TXT"), std::string::npos);
    // ENOENT is 2 on Linux.
    EXPECT_NE(report.find("error 2"), std::string::npos);
    EXPECT_NE(report.find("open"), std::string::npos);
    EXPECT_NE(report.find("tavik-init"), std::string::npos);
  }
}

}  // namespace
}  // namespace tavik
