/*
 * Checks the memory of remarks and the replies learned for them, kept in a file as alternating
 * stimulus and response lines. Loading fills two parallel tables whose cell 0 holds the pair count
 * as text, with the pairs from cell 1 on; saving writes them back. Learning and recalling are
 * tested through the same file, so a reply learned in one call must be found by the next. Raw file
 * bytes are compared to tell a rewrite from a file left alone.
 */
#include "memory/stimulus_response.h"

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

// Pairs "Stimulus k" / "Response k" for k = 1..n, as file lines.
std::vector<std::string> Pairs(int n) {
  // Pair k lands in elements 2k-2 and 2k-1, so pair 21 is at 40 and 41.
  std::vector<std::string> lines;
  for (int k = 1; k <= n; ++k) {
    lines.push_back("Stimulus " + std::to_string(k));
    lines.push_back("Response " + std::to_string(k));
  }
  return lines;
}

class StimulusResponseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteDataSet(world_.dir.path());
    world_.state.user_name = "Ann";
  }
  void Store(std::string_view content) { world_.Write(DataFileName(kLearnedRepliesBase), content); }
  std::string Stored() const { return world_.Read(DataFileName(kLearnedRepliesBase)); }
  // RecallReplyToRemark on `input`, starting from an answer "untouched".
  std::string Check(const std::string& input) {
    ParsedSentence sentence;
    sentence.as_typed = input;
    // The marker tells "no match" from a match whose stored response is empty; both would look the
    // same if the answer started out empty.
    Line255 answer = "untouched";
    RecallReplyToRemark(world_.state, sentence, answer);
    return answer.str();
  }
  World world_;
};

TEST_F(StimulusResponseTest, LoadTakesAtMostFiftyPairsCutTo80) {
  struct Case {
    const char* name;
    std::string file;
    std::string count;
    std::string last_stimulus;
    std::string last_response;
  };
  std::vector<std::string> long_lines = {std::string(85, 's'), std::string(90, 'r')};
  // Three lines make two pairs, the second with an empty response. The 51st pair is dropped, not
  // the first.
  const std::vector<Case> cases = {
      {"empty file", "", "0", "", ""},
      {"odd line count", "one\ntwo\nthree", "2", "three", ""},
      {"lines cut to 80", CrLf(long_lines), "1", std::string(80, 's'), std::string(80, 'r')},
      {"fifty-one pairs", CrLf(Pairs(51)), "50", "Stimulus 50", "Response 50"},
  };
  for (const Case& c : cases) {
    Store(c.file);
    LearnedReplies memory;
    LoadLearnedReplies(world_.state, memory);
    EXPECT_EQ(memory.stimulus[0], c.count) << c.name;
    EXPECT_EQ(memory.response[0], c.count) << c.name;
    const int count = std::stoi(c.count);
    // With no pairs, the cell at index 0 is the count itself, so there is no last pair to compare.
    if (count == 0) continue;
    EXPECT_EQ(memory.stimulus[static_cast<size_t>(count)], c.last_stimulus) << c.name;
    EXPECT_EQ(memory.response[static_cast<size_t>(count)], c.last_response) << c.name;
  }
}

TEST_F(StimulusResponseTest, SaveWritesTheCountedPairs) {
  Store(CrLf(Pairs(3)));
  LearnedReplies memory;
  LoadLearnedReplies(world_.state, memory);
  // Changing the stimulus table's count alone is enough: the response table still says 3, yet two
  // pairs are written.
  memory.stimulus[0] = "2";
  SaveLearnedReplies(world_.state, memory);
  EXPECT_EQ(Stored(), CrLf(Pairs(2)));
  // A count beyond the tables is held to them: 50 pairs, the cells after
  // the three loaded ones empty.
  memory.stimulus[0] = "900";
  SaveLearnedReplies(world_.state, memory);
  std::string expected = CrLf(Pairs(3));
  // Pairs 4 to 50 are each an empty stimulus line and an empty response line.
  for (int k = 4; k <= 50; ++k) expected += "\r\n\r\n";
  EXPECT_EQ(Stored(), expected);
}

TEST_F(StimulusResponseTest, CheckMatchesOnTheFirst20CharactersAndTheLastPairWins) {
  // The first and third stimuli are equal but for case, so the later "Great!" must win. The last
  // line has no partner and therefore answers with an empty text.
  Store(CrLf({"How are you?", "Fine.", "Tell me about the weather today", "Sunny.", "how ARE you?",
              "Great!", "Odd one"}));
  struct Case {
    std::string input;
    std::string answer;
  };
  // "Tell me about the we" is exactly 20 characters and matches the longer stored line; one
  // character less no longer does.
  const std::vector<Case> cases = {
      {"HOW ARE YOU?", "Great!"},
      {"tell me about the weather tomorrow", "Sunny."},
      {"Tell me about the we", "Sunny."},
      {"Tell me about the w", "untouched"},
      {"odd one", ""},
      {"hello", "untouched"},
  };
  for (const Case& c : cases) EXPECT_EQ(Check(c.input), c.answer) << c.input;
  Store("");
  EXPECT_EQ(Check("hello"), "untouched");
}

TEST_F(StimulusResponseTest, LearnGuardsAndStores) {
  struct Case {
    const char* name;
    int last_blind;
    std::string stimulus;
    std::string file;
    std::vector<int> draws;
    std::string response_after;  // the user's line "hello" as LearnReplyToRemark leaves it
    std::string file_after;
  };
  // These two lines sit on either side of the length limit: with last_blind_line at 0, 29
  // characters are learned and 30 are not. The 120-character line is learned because its case sets
  // last_blind_line to 4, and is then cut to 80.
  const std::string s29 = "Your silence disturbs me, Al.";
  const std::string s30 = "Your silence disturbs me, Ann.";
  const std::string s120(120, 'q');
  std::vector<std::string> full_replaced = Pairs(50);
  full_replaced[2 * 20] = "New remark";
  full_replaced[2 * 20 + 1] = "Hello";
  const std::vector<Case> cases = {
      {"empty file, 29 characters", 0, s29, "", {}, "Hello", CrLf({s29, "Hello"})},
      // Not learned and not rewritten: the bare line ends stay.
      {"30 characters", 0, s30, "a\nb\n", {}, "hello", "a\nb\n"},
      {"stored blind response, 120 characters",
       4,
       s120,
       CrLf({"a", "b"}),
       {},
       "Hello",
       CrLf({"a", "b", s120.substr(0, 80), "Hello"})},
      {"known in another case: rewritten only",
       0,
       "STIMULUS 2",
       "Stimulus 1\nResponse 1\n"
       "Stimulus 2\nResponse 2\n",
       {},
       "Hello",
       CrLf(Pairs(2))},
      {"known on its first 20 characters",
       0,
       "tell me about the WEEKEND",
       CrLf({"Tell me about the weather", "Sunny."}),
       {},
       "Hello",
       CrLf({"Tell me about the weather", "Sunny."})},
      {"full memory: the drawn pair is replaced",
       0,
       "New remark",
       CrLf(Pairs(50)),
       {20},
       "Hello",
       CrLf(full_replaced)},
      {"odd-line file", 0, "Hi", "Alone", {}, "Hello", CrLf({"Alone", "", "Hi", "Hello"})},
  };
  for (const Case& c : cases) {
    Store(c.file);
    world_.state.last_blind_line = static_cast<int16_t>(c.last_blind);
    for (int d : c.draws) world_.random.Queue(d);
    Line255 response = "hello";
    LearnReplyToRemark(world_.state, Line255(c.stimulus), response);
    // The response gets its capital letter even when the stimulus was already known, but stays
    // "hello" when the remark is too long to be learned.
    EXPECT_EQ(response, c.response_after) << c.name;
    EXPECT_EQ(Stored(), c.file_after) << c.name;
    // A draw left in the queue would mean the replacement never asked for one, and would also leak
    // into the next case.
    EXPECT_EQ(world_.random.Remaining(), 0u) << c.name;
  }
  // Checked after the loop, this shows that the full memory alone caused a draw, over its 50
  // pairs.
  EXPECT_EQ(world_.random.Ranges(), std::vector<int>{50});
}

TEST_F(StimulusResponseTest, LearnedPairAnswersLaterAndKeepsItsFirstResponse) {
  Line255 first = "fine, thanks";
  LearnReplyToRemark(world_.state, Line255("How are you?"), first);
  Line255 second = "awful";
  LearnReplyToRemark(world_.state, Line255("HOW ARE YOU?"), second);
  // The caller's line is capitalised although the stored pair keeps its first response.
  EXPECT_EQ(second, "Awful");
  EXPECT_EQ(Check("how are you?"), "Fine, thanks");
  // The response is stored cut to 80 characters, the caller's line is not cut.
  Line255 long_line(std::string(100, 'z'));
  LearnReplyToRemark(world_.state, Line255("Tell me more"), long_line);
  EXPECT_EQ(long_line.size(), 100u);
  // The capital is part of the 80 characters kept: one "Z" and 79 more letters.
  EXPECT_EQ(Check("Tell me more"), "Z" + std::string(79, 'z'));
}

}  // namespace
}  // namespace tavik
