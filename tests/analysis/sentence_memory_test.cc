/*
 * Exercises sentence frames, pairs of text before and after a noun, which are learned from a line
 * and picked again at random. Learning and picking meet only in the stored file, which Store fills
 * and Stored returns raw. Random draws come from a queue in the fake world, and Ranges lists the
 * bound of each draw, so a test can choose the frame that is hit and prove that no draw took
 * place.
 */
#include "analysis/sentence_memory.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "analysis/parser.h"
#include "storage/data_names.h"
#include "storage/file_error.h"
#include "support/fakes.h"

namespace tavik {
namespace {

using testing::CrLf;
using testing::World;
using testing::WriteDataSet;

// Lines of `n` frames "b1 ", "a1 ", "b2 ", "a2 ", ...
std::vector<std::string> Frames(int n) {
  std::vector<std::string> lines;
  for (int i = 1; i <= n; ++i) {
    lines.push_back("b" + std::to_string(i) + " ");
    lines.push_back("a" + std::to_string(i) + " ");
  }
  return lines;
}

class SentenceMemoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteDataSet(world_.dir.path(), {"BIG"});
    world_.state.user_name = "Ann";
  }
  void Store(std::string_view content) { world_.Write(DataFileName(kSentenceFramesBase), content); }
  std::string Stored() const { return world_.Read(DataFileName(kSentenceFramesBase)); }
  // Parsing must come first, because LearnSentenceFrame works from the sentence that ParseSentence
  // has filled in.
  void Learn(const std::string& line) {
    ParsedSentence& s = world_.state.current_sentence;
    s.line = line;
    ParseSentence(world_.state, s);
    LearnSentenceFrame(world_.state, s);
  }
  World world_;
};

TEST_F(SentenceMemoryTest, FrameIsTheParsedWordsAroundTheFirstNoun) {
  struct Case {
    std::string line;
    std::string before;
    std::string after;
  };
  const std::string sixteen(16, 'x');  // five of them and their blanks make 85 bytes
  // The halves hold parsed words, so "don't" becomes "do NOT" and "An" becomes "a". In "the dog,
  // the cat." the first noun splits the line and the second stays in the after half. A line ending
  // in "the" still gives a frame, with an empty second half.
  const std::vector<Case> cases = {
      {"I saw an elephant in the zoo", "I saw a ", "in the zoo "},
      {"I don't like the cat much", "I do NOT like the ", "much "},
      {"what is the time", "what is the ", ""},
      {"I like the", "I like the ", ""},
      {"An apple a day AN", "a ", "a day a "},
      {"I  saw the big dog", "I  saw the big ", ""},
      {"the dog, the cat.", "the ", "the cat "},
      {sixteen + " " + sixteen + " " + sixteen + " " + sixteen + " " + sixteen + " the end",
       (sixteen + " " + sixteen + " " + sixteen + " " + sixteen + " " + sixteen + " ")
           .substr(0, 80),
       ""},
  };
  for (const Case& c : cases) {
    Store("");
    Learn(c.line);
    EXPECT_EQ(Stored(), CrLf({c.before, c.after})) << c.line;
  }
}

TEST_F(SentenceMemoryTest, LineWithoutNounLeavesTheFileAlone) {
  Store("odd\nfile");
  Learn("hello there");
  EXPECT_EQ(Stored(), "odd\nfile");
  // Not even read: a missing file goes unnoticed.
  ASSERT_EQ(std::remove((world_.dir.path() + "/" + DataFileName(kSentenceFramesBase)).c_str()), 0);
  EXPECT_NO_THROW(Learn("hello there"));
  // Once a noun is found the stored frames are needed, so the same missing file now raises an
  // error.
  EXPECT_THROW(Learn("the end"), FileError);
}

TEST_F(SentenceMemoryTest, FortyNineFiftyAndMoreFrames) {
  Store(CrLf(Frames(49)));
  Learn("the cat sat");
  std::vector<std::string> lines = Frames(49);
  lines.insert(lines.end(), {"the ", "sat "});
  EXPECT_EQ(Stored(), CrLf(lines));
  EXPECT_TRUE(world_.random.Ranges().empty());

  world_.random.Queue({0, 49});
  Learn("a dog ran");
  Learn("a rat hid");
  lines[0] = "a ";
  lines[1] = "ran ";
  lines[98] = "a ";
  lines[99] = "hid ";
  EXPECT_EQ(Stored(), CrLf(lines));

  // Frames after the fiftieth are ignored and dropped by the rewrite.
  std::vector<std::string> more = Frames(53);
  Store(CrLf(more));
  world_.random.Queue(7);
  Learn("a cow ate");
  more.resize(100);
  more[14] = "a ";
  more[15] = "ate ";
  EXPECT_EQ(Stored(), CrLf(more));
  // The bound stays 50 even with 53 frames stored, so a draw cannot hit a dropped one.
  EXPECT_EQ(world_.random.Ranges(), (std::vector<int>{50, 50, 50}));
}

TEST_F(SentenceMemoryTest, OddLineFileReadsAsAFrameWithEmptyAfter) {
  Store(CrLf({"I saw a ", "in the zoo ", "he has a "}));
  Line255 before = "stale";
  Line255 after = "stale";
  // Three lines make two frames. Draw 1 takes the third line and an empty after half, which must
  // overwrite "stale".
  world_.random.Queue({1, 0});
  PickSentenceFrame(world_.state, before, after);
  EXPECT_EQ(before, "he has a");
  EXPECT_EQ(after, "");
  PickSentenceFrame(world_.state, before, after);
  EXPECT_EQ(before, "I saw a");
  EXPECT_EQ(after, "in the zoo ");

  Learn("the end");
  // The missing half is written out as an empty line, so that the new pair starts on an even
  // index.
  EXPECT_EQ(Stored(), CrLf({"I saw a ", "in the zoo ", "he has a ", "", "the ", ""}));
  EXPECT_EQ(world_.random.Ranges(), (std::vector<int>{2, 2}));
}

TEST_F(SentenceMemoryTest, LongLinesAreCutTo80WhenLearnedAnd255WhenPicked) {
  const std::string long_line(100, 'y');
  Store(CrLf({long_line + " ", "z"}));
  Line255 before;
  Line255 after;
  world_.random.Queue(0);
  PickSentenceFrame(world_.state, before, after);
  EXPECT_EQ(before.str(), long_line);
  EXPECT_EQ(after, "z");

  // Learning rewrites the old frames too, so the 100-byte line is cut although it was not the one
  // learned.
  Learn("the end");
  EXPECT_EQ(Stored(), CrLf({long_line.substr(0, 80), "z", "the ", ""}));
}

TEST_F(SentenceMemoryTest, PickSentenceFrameDropsTheLastCharacterOfBefore) {
  Store("");
  Line255 before = "stale";
  Line255 after = "stale";
  PickSentenceFrame(world_.state, before, after);
  EXPECT_EQ(before, "");
  EXPECT_EQ(after, "");
  EXPECT_TRUE(world_.random.Ranges().empty());

  // An empty first half has nothing to drop. The other ends in a two-byte UTF-8 character, which a
  // one-byte cut would split.
  Store(CrLf({"", "is here ", "caf\xC3\xA9", ""}));
  world_.random.Queue({0, 1});
  PickSentenceFrame(world_.state, before, after);
  EXPECT_EQ(before, "");
  EXPECT_EQ(after, "is here ");
  PickSentenceFrame(world_.state, before, after);
  EXPECT_EQ(before, "caf");  // the last character goes whole
}

}  // namespace
}  // namespace tavik
