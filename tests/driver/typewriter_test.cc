/*
 * Checks how TypeOut types a text character by character, with random typos and pauses. The draws
 * are scripted in a World, which also records the range of each draw, the pauses and the console
 * writes, so the tests can compare all of them exactly. Draws are used in order, which means that
 * one draw too many or too few shifts the meaning of those after it.
 */
#include "driver/typewriter.h"

#include <gtest/gtest.h>

#include <string>

#include "support/fakes.h"

namespace tavik {
namespace {

using ::tavik::testing::World;

class TypewriterTest : public ::testing::Test {
 protected:
  World world_;
  // Refers into world_, so it must be declared after it.
  State& state_ = world_.state;
};

TEST_F(TypewriterTest, TypoOnDrawZeroIsBackedOverAndCorrected) {
  state_.typing_delay = 10;
  // 'a' clean; 'b' typo with letter 'c'; blank draws 0 but is never mistyped; 'd' clean.
  world_.random.Queue({1, 0, 2, 0, 79});
  TypeOut(state_, "ab d");
  EXPECT_EQ(world_.console.Output(), "ac\bb d\n");
  EXPECT_EQ(world_.random.Ranges(), (std::vector<int>{80, 80, 26, 80, 80}));
  // The typo waits four times the delay, 40, before it is taken back. Then come 10 each for the
  // backspace, the right 'b', the blank and 'd'. The line end makes no pause.
  EXPECT_EQ(world_.pause.waits, (std::vector<int>{10, 40, 10, 10, 10, 10}));
  EXPECT_EQ(world_.random.Remaining(), 0u);
}

TEST_F(TypewriterTest, MarkCharIsSkippedWithoutADraw) {
  world_.random.Queue({5, 6});
  TypeOut(state_, "\x0eH\x0ei\x0e");
  EXPECT_EQ(world_.console.Output(), "Hi\n");
  EXPECT_EQ(world_.random.Ranges().size(), 2u);

  // A text of marks alone still ends its line, but uses no draw and no pause.
  World alone;
  TypeOut(alone.state, "\x0e");
  EXPECT_EQ(alone.console.Output(), "\n");
  EXPECT_TRUE(alone.random.Ranges().empty());
  EXPECT_TRUE(alone.pause.waits.empty());
}

TEST_F(TypewriterTest, ABackspaceInTheTextIsTypedButNeverMistyped) {
  state_.typing_delay = 0;
  world_.random.Queue({1, 0, 1});  // the backspace draws 0: no typo on it
  TypeOut(state_, "x\b!");
  EXPECT_EQ(world_.console.Output(), "x\b!\n");
  EXPECT_EQ(world_.random.Ranges(), (std::vector<int>{80, 80, 80}));
  EXPECT_TRUE(world_.pause.waits.empty()) << "a delay of 0 makes no pauses";
}

TEST_F(TypewriterTest, AUtf8CharacterIsOneCharacter) {
  state_.typing_delay = 3;
  world_.random.Queue({0, 25, 1});  // typo 'z' on the e-acute, then '!' clean
  TypeOut(state_, "\xC3\xA9!");
  // One draw decides for both bytes of the character, and one backspace takes back the typo. The
  // typo's pause is 12, four times 3.
  EXPECT_EQ(world_.console.Output(), "z\b\xC3\xA9!\n");
  EXPECT_EQ(world_.pause.waits, (std::vector<int>{12, 3, 3, 3}));
  // The character goes to the console in one piece.
  const auto& log = world_.console.Log();
  EXPECT_NE(std::find(log.begin(), log.end(), "write \xC3\xA9"), log.end());
}

TEST(TypewriterRowsTest, NarrowScreensEndRowsAtBlanks) {
  struct Case {
    const char* name;
    int columns;
    std::string text;  // typed after "TAVIK> "
    std::string shown;
  };
  const std::string long_word(25, 'x');
  const Case cases[] = {
      {"the word that does not fit starts the next row", 30,
       "Hello, I'm Tavik!  What's your name?", "TAVIK> Hello, I'm Tavik! \nWhat's your name?\n"},
      {"80 columns wrap as the screen does", 80, std::string(40, 'a') + " " + std::string(40, 'b'),
       "TAVIK> " + std::string(40, 'a') + " " + std::string(40, 'b') + "\n"},
      {"a full row ends at the blank, none starts with one", 12, "abcde fg", "TAVIK> abcde\nfg\n"},
      {"a word wider than the screen is left to its wrap", 20, "a " + long_word,
       "TAVIK> a " + long_word + "\n"},
      {"a backspace after the blank takes it back", 20, "you are nice \b!",
       "TAVIK> you are nice \b!\n"},
  };
  for (const Case& c : cases) {
    // Pacing must not change the text, so each case runs with pauses and without them.
    for (const int delay : {10, 0}) {
      SCOPED_TRACE(std::string(c.name) + (delay == 0 ? ", typed at once" : ", paced"));
      World world;
      world.state.typing_delay = delay;
      world.console.SetColumns(c.columns);
      // A draw of 1 is never a typo. The texts are plain ASCII, so their size in bytes is also
      // their number of characters.
      world.random.QueueRepeated(1, c.text.size());
      world.console.Write("TAVIK> ");
      TypeOut(world.state, Line255(c.text));
      EXPECT_EQ(world.console.Output(), c.shown);
      // One draw for every character, the blank that ends a row included.
      EXPECT_EQ(world.random.Remaining(), 0u);
    }
  }
}

TEST_F(TypewriterTest, NegativeDelayMakesNoPauses) {
  state_.typing_delay = -5;
  // The first 0 makes a typo on 'a' and the second picks the letter 'a', so the wrong letter can
  // equal the right one and is still backed over.
  world_.random.Queue({0, 0, 1});
  TypeOut(state_, "ab");
  EXPECT_EQ(world_.console.Output(), "a\bab\n");
  EXPECT_TRUE(world_.pause.waits.empty());
}

TEST_F(TypewriterTest, StopsAtOnceWhenTheOutputIsGone) {
  struct Case {
    const char* name;
    int writes_before_close;
    std::vector<int> draws;
    std::vector<int> waits;
  };
  // "abc" with a typo on 'b' (typo, backspace, 'b': three writes); the write
  // that finds the output gone is the last to count.
  const Case cases[] = {
      {"the first write", 0, {80}, {}},
      {"the typo", 1, {80, 80, 26}, {10}},
      {"the backspace after the typo", 2, {80, 80, 26}, {10, 40}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World world;
    world.state.typing_delay = 10;
    // 'a' is clean and 'b' gets a typo with the letter 'd'. The last 1 would be for 'c', which no
    // case reaches.
    world.random.Queue({1, 0, 3, 1});
    world.console.CloseOutputAfter(c.writes_before_close);
    TypeOut(world.state, "abc");
    // In the last case 'a' waits 10 and the typo 40, and then the backspace finds the output gone.
    EXPECT_EQ(world.pause.waits, c.waits) << "no pause once the output is gone";
    EXPECT_EQ(world.random.Ranges(), c.draws) << "no draw for a character not typed";
    // The failed write is logged too, and it must be the last entry.
    EXPECT_EQ(world.console.Log().back().rfind("write", 0), 0u) << "no line end either";
  }
}

}  // namespace
}  // namespace tavik
