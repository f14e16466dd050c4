/*
 * Checks the answers BlindResponse gives from stored lines or builds from a noun and a sentence
 * frame, its learning of the user's line, and ForgetLastBlindResponse, which removes the line last
 * said. The two functions share last_blind_line in the state: the first sets it when it answers,
 * the second reads it. Random draws are queued beforehand and used up in call order (which line,
 * noun, kind of sentence, frame or person, learning, line to replace), so the queues must follow
 * that order exactly. The recorded ranges and the count of unused draws show which steps ran.
 */
#include "memory/blind_responses.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "storage/data_names.h"
#include "support/fakes.h"

namespace tavik {
namespace {

using testing::CrLf;
using testing::World;
using testing::WriteDataSet;

// "Line 1" ... "Line n".
std::vector<std::string> Numbered(int n) {
  // Line i sits at index i - 1, which the tests below rely on when they erase or replace by index.
  std::vector<std::string> lines;
  for (int i = 1; i <= n; ++i) lines.push_back("Line " + std::to_string(i));
  return lines;
}

class BlindResponsesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteDataSet(world_.dir.path());
    world_.state.user_name = "Ann";
  }
  // Takes a base name without its extension; DataFileName turns it into the file's name.
  void Store(std::string_view base, std::string_view content) {
    world_.Write(DataFileName(base), content);
  }
  std::string Stored() const { return world_.Read(DataFileName(kBlindResponsesBase)); }
  // One call; `text` is the user's line, changed in place as BlindResponse leaves it.
  Line255 Blind(Line255& text, bool generate = true) {
    return BlindResponse(world_.state, text, generate);
  }
  std::vector<int> Ranges() const { return world_.random.Ranges(); }

  World world_;
};

TEST_F(BlindResponsesTest, WhichStoredLineIsSaid) {
  // The noun and frame memories hold one entry each, so a built sentence is
  // always "I saw an elephant in the zoo ".
  struct Case {
    int count;
    int draw;  // Random(count + count div 4), r - 1
    std::string said;
    int last_blind;
  };
  // The article has become "an" because the noun begins with a vowel.
  const std::string built = "I saw an elephant in the zoo ";
  const std::vector<Case> cases = {
      {1, 0, built, 0},        {2, 0, built, 0},    {2, 1, "Line 1", 1}, {4, 0, built, 0},
      {4, 1, "Line 1", 1},     {4, 3, "Line 3", 3}, {4, 4, built, 0},    {50, 1, "Line 1", 1},
      {50, 49, "Line 49", 49}, {50, 50, built, 0},  {50, 61, built, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("count " + std::to_string(c.count) + ", draw " + std::to_string(c.draw));
    // A new World for each case, so that the recorded ranges start empty.
    World world;
    WriteDataSet(world.dir.path());
    world.state.user_name = "Ann";
    // A value no case expects, so a built sentence must be seen to set it back to 0.
    world.state.last_blind_line = 99;
    world.Write("nouns.TVK", CrLf({"elephant"}));
    world.Write("sent.TVK", CrLf({"i saw a ", "in the zoo "}));
    world.Write("br.TVK", CrLf(Numbered(c.count)));
    const bool builds = c.last_blind == 0;
    world.random.Queue(c.draw);
    if (builds) world.random.Queue({0, 2, 0});  // noun, choice (a frame), frame
    world.random.Queue(1);                      // the learning draw: nothing learned
    Line255 text = "hello";
    EXPECT_EQ(BlindResponse(world.state, text, true), c.said);
    EXPECT_EQ(world.state.last_blind_line, c.last_blind);
    // Integer division: 50 lines give 50 + 12 = 62, while 2 lines give 2 + 0 = 2.
    const int r_range = c.count + c.count / 4;
    // A stored line needs just the draw for r and the learning draw. A built sentence puts three
    // more between them, for the noun, the choice and the frame.
    const std::vector<int> expected =
        builds ? std::vector<int>{r_range, 1, 3, 1, 3} : std::vector<int>{r_range, 3};
    EXPECT_EQ(world.random.Ranges(), expected);
    EXPECT_EQ(world.Read("br.TVK"), CrLf(Numbered(c.count)));
    EXPECT_EQ(text, "hello");
  }
}

TEST_F(BlindResponsesTest, EmptyFileIsOneEmptyEntryAndIsWrittenBackSo) {
  Line255 text = "hello";
  // The one empty entry makes the range 1 + 1 div 4 = 1, so r is 1 and a sentence is built. With
  // no nouns or frames stored, no draw is made for either.
  world_.random.Queue({0, 0, 1});  // r (Random(1)), choice, no learning
  // No nouns, frames or people: a built sentence is the noun between blanks.
  EXPECT_EQ(Blind(text), "  ");
  EXPECT_EQ(Stored(), "\r\n");
  EXPECT_EQ(Ranges(), (std::vector<int>{1, 3, 3}));

  // The learning draw is now 0, the value that stores the user's line. It goes after the empty
  // entry, which stays.
  world_.random.Queue({0, 1, 0});  // learned now
  Blind(text);
  EXPECT_EQ(Stored(), CrLf({"", "Hello"}));
  EXPECT_EQ(text, "Hello");
}

TEST_F(BlindResponsesTest, StoredEmptyLineIsSaidAsTheEmptyText) {
  Store(kBlindResponsesBase, CrLf({"", "Last"}));
  world_.random.Queue({1, 1});
  Line255 text = "hi";
  EXPECT_EQ(Blind(text), "");
  EXPECT_EQ(world_.state.last_blind_line, 1);
}

TEST_F(BlindResponsesTest, BuiltSentences) {
  struct Case {
    const char* name;
    std::string before;  // as stored, with its final blank
    std::string noun;
    std::string said;
  };
  const std::vector<Case> cases = {
      {"article before a vowel", "I saw a ", "elephant", "I saw an elephant in the zoo "},
      {"no article before a consonant", "I saw a ", "cat", "I saw a cat in the zoo "},
      {"capital vowel, capital A", "WE SAW A ", "Owl", "WE SAW An Owl in the zoo "},
      {"only the last character counts", "I like pizza ", "egg", "I like pizzan egg in the zoo "},
      {"first character upper-cased", "i met a ", "dog", "I met a dog in the zoo "},
      {"empty Before has no last character", "", "apple", " apple in the zoo "},
      {"empty noun takes no article", "I saw a ", "", "I saw a  in the zoo "},
  };
  for (const Case& c : cases) {
    Store(kNounsBase, CrLf({c.noun}));
    Store(kSentenceFramesBase, CrLf({c.before, "in the zoo "}));
    // Emptied again so that r has a range of 1 and a sentence is built.
    Store(kBlindResponsesBase, "");
    world_.random.Queue({0, 0, 2, 0, 1});  // r, noun, choice (a frame), frame, learning
    Line255 text = "hi";
    EXPECT_EQ(Blind(text), c.said) << c.name;
  }
}

TEST_F(BlindResponsesTest, RemarksAboutOtherPeople) {
  // The current user (in another case) and the empty line are left out.
  Store(kPeopleBase, CrLf({"Bob", "", "ANN", "Cid"}));
  Store(kNounsBase, CrLf({"cat"}));
  Store(kSentenceFramesBase, CrLf({"I saw a ", "today "}));
  struct Case {
    int choice;
    // The index among the people left after filtering, Bob 0 and Cid 1, or -1 when the choice
    // leads to a frame and no person is drawn.
    int person;
    std::string said;
  };
  // Once other people are known the choice is one of ten: 0 to 4 build from a frame, 5 to 9 are
  // one remark each.
  const std::vector<Case> cases = {
      {0, -1, "I saw a cat today "},
      {4, -1, "I saw a cat today "},
      {5, 0, "Bob is my best friend!"},
      {6, 1, "Do you know Cid?"},
      {7, 0, "Bob annoys me..."},
      {8, 1, "Are you in love with Cid?"},
      {9, 0, "Have you talked to Bob lately?"},
  };
  for (const Case& c : cases) {
    world_.random.Queue({0, 0, c.choice});             // r (empty br), noun, choice of ten
    world_.random.Queue(c.person < 0 ? 0 : c.person);  // the frame, or the person of two
    // Learning nothing also keeps br.TVK at one entry, so the range for r stays 1 in the next
    // case.
    world_.random.Queue(2);                            // no learning
    Line255 text = "hi";
    EXPECT_EQ(Blind(text), c.said) << "choice " << c.choice;
  }
  EXPECT_EQ(world_.random.Remaining(), 0u);
  // Five ranges for each of the seven cases: r, noun, choice, then 1 for the only frame or 2 for
  // the two people, and learning.
  EXPECT_EQ(Ranges(), (std::vector<int>{1, 1, 10, 1, 3,  1, 1, 10, 1, 3,  1, 1, 10, 2, 3,  1, 1, 10,
                                        2, 3, 1,  1, 10, 2, 3, 1,  1, 10, 2, 3, 1,  1, 10, 2, 3}));
}

TEST_F(BlindResponsesTest, LearningStep) {
  struct Case {
    const char* name;
    std::string before;
    std::vector<int> draws;  // learning draw, then the replaced line if any
    std::string text;
    std::string text_after;
    std::string after;
  };
  std::vector<std::string> fifty_replaced = Numbered(50);
  // The draw 17 counts from 0, so it replaces the 18th line.
  fifty_replaced[17] = "New line";
  // 100 characters: the stored copy is cut to 80, but the caller's text keeps its full length.
  const std::string long_text = "x" + std::string(99, 'y');
  // The text gets its capital only when it is really stored; a refused or known line comes back
  // unchanged. The file is rewritten in every case, which turns bare LF into CR LF, cuts long
  // lines and drops those after the 50th even when nothing is learned.
  const std::vector<Case> cases = {
      {"stored, first letter upper-cased",
       CrLf({"One"}),
       {0},
       "two words",
       "Two words",
       CrLf({"One", "Two words"})},
      {"the draw says no", "One\nTwo", {1}, "three", "three", CrLf({"One", "Two"})},
      {"stored in another case",
       CrLf({"Hello there"}),
       {0},
       "HELLO THERE",
       "HELLO THERE",
       CrLf({"Hello there"})},
      {"known on the first 20 characters",
       CrLf({"12345678901234567890abc"}),
       {0},
       "12345678901234567890xyz",
       "12345678901234567890xyz",
       CrLf({"12345678901234567890abc"})},
      {"bye is not stored", CrLf({"One"}), {0}, "bye", "bye", CrLf({"One"})},
      {"only bye alone is the farewell",
       CrLf({"One"}),
       {0},
       "bye now",
       "Bye now",
       CrLf({"One", "Bye now"})},
      {"bye in a full memory replaces nothing",
       CrLf(Numbered(50)),
       {0},
       "BYE",
       "BYE",
       CrLf(Numbered(50))},
      {"full memory replaces the drawn line",
       CrLf(Numbered(50)),
       {0, 17},
       "new line",
       "New line",
       CrLf(fifty_replaced)},
      {"cut to 80 characters",
       "",
       {0},
       long_text,
       "X" + long_text.substr(1),
       CrLf({"", "X" + long_text.substr(1, 79)})},
      {"stored lines cut to 80 on reading",
       CrLf({std::string(90, 'a')}),
       {1},
       "b",
       "b",
       CrLf({std::string(80, 'a')})},
      {"lines after the 50th are dropped", CrLf(Numbered(52)), {1}, "b", "b", CrLf(Numbered(50))},
  };
  for (const Case& c : cases) {
    Store(kBlindResponsesBase, c.before);
    // With generate false nothing is said, so this value must survive the call.
    world_.state.last_blind_line = 7;
    for (int d : c.draws) world_.random.Queue(d);
    Line255 text(c.text);
    EXPECT_EQ(Blind(text, false), "") << c.name;
    EXPECT_EQ(world_.state.last_blind_line, 7) << c.name;
    EXPECT_EQ(text, c.text_after) << c.name;
    EXPECT_EQ(Stored(), c.after) << c.name;
    // A queued draw left over would mean that a step was skipped. For "BYE" in a full memory a
    // single draw is queued, because no line to replace may be chosen.
    EXPECT_EQ(world_.random.Remaining(), 0u) << c.name;
  }
}

TEST_F(BlindResponsesTest, TheSameLineIsStoredOnceAcrossCalls) {
  Store(kBlindResponsesBase, CrLf({"One"}));
  Line255 text = "again";
  // All three draws allow learning, so only the comparison with the stored lines can stop the
  // second and third copy.
  world_.random.Queue({0, 0, 0});
  for (int call = 0; call < 3; ++call) Blind(text, false);
  EXPECT_EQ(Stored(), CrLf({"One", "Again"}));
}

TEST_F(BlindResponsesTest, ForgetRemovesTheLineLastBlindLineNames) {
  struct Case {
    int last_blind;
    std::vector<int> draws;
    std::string answer;
    std::vector<std::string> after;
  };
  std::vector<std::string> without7 = Numbered(20);
  without7.erase(without7.begin() + 6);
  std::vector<std::string> without1 = Numbered(20);
  without1.erase(without1.begin());
  std::vector<std::string> without20 = Numbered(20);
  without20.pop_back();
  // Valid numbers run from 1 to the count of stored lines, here 20. For 0, 21 and -3 nothing is
  // removed and no draw is made; for a removal the draw picks one of three answers.
  const std::vector<Case> cases = {
      {7, {0}, "Okay!", without7},
      {1, {1}, "Whatever you say!", without1},
      {20, {2}, "If you say so, Ann!", without20},
      {0, {}, "You don't control me!!", Numbered(20)},
      {21, {}, "You don't control me!!", Numbered(20)},
      {-3, {}, "You don't control me!!", Numbered(20)},
  };
  for (const Case& c : cases) {
    Store(kBlindResponsesBase, CrLf(Numbered(20)));
    world_.state.last_blind_line = static_cast<int16_t>(c.last_blind);
    for (int d : c.draws) world_.random.Queue(d);
    // Filled beforehand to show that the call replaces the text instead of adding to it.
    Line255 answer = "<NO RESPONSE GENERATED>";
    ForgetLastBlindResponse(world_.state, answer);
    EXPECT_EQ(answer, c.answer) << "last_blind_line " << c.last_blind;
    EXPECT_EQ(Stored(), CrLf(c.after)) << "last_blind_line " << c.last_blind;
    EXPECT_EQ(world_.random.Remaining(), 0u);
  }
}

TEST_F(BlindResponsesTest, ForgetWithNothingSaidStillRewritesTheFile) {
  Line255 answer;
  ForgetLastBlindResponse(world_.state, answer);
  EXPECT_EQ(answer, "You don't control me!!");
  // The empty file is read as one empty entry and written back as one, though the command removed
  // nothing.
  EXPECT_EQ(Stored(), "\r\n");
}

TEST_F(BlindResponsesTest, ForgetRemovesTheReplacementOfTheLineJustSaid) {
  // Tavik says line 12 of a full memory, and the same call's learning step
  // puts the user's line in its place: the command removes what is there now.
  Store(kBlindResponsesBase, CrLf(Numbered(50)));
  world_.random.Queue({12, 0, 11});  // r = 13 says line 12; learn; replace line 12
  Line255 text = "fresh words";
  EXPECT_EQ(Blind(text), "Line 12");
  // Learning leaves the number alone, so it now points at the user's line.
  EXPECT_EQ(world_.state.last_blind_line, 12);

  world_.random.Queue(0);
  Line255 answer;
  ForgetLastBlindResponse(world_.state, answer);
  std::vector<std::string> expected = Numbered(50);
  expected.erase(expected.begin() + 11);
  EXPECT_EQ(Stored(), CrLf(expected));
  EXPECT_EQ(answer, "Okay!");
}

}  // namespace
}  // namespace tavik
