// Which rule answers a line, and with which text for scripted draws.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "answering.h"

namespace tavik {
namespace {

using testing::kLearn;
using testing::kPlain;
using testing::QueueDraws;

constexpr int L = kLearn;

struct Case {
  const char* line;
  std::vector<int> draws;  // the rule's draws in order; L for each learning call
  int rule;
  std::string text;
};

class RulesTest : public testing::AnsweringTest {
 protected:
  void Check(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      std::vector<int> draws = c.draws;
      draws.push_back(kPlain);
      QueueDraws(world_.random, draws);
      const auto outcome = Answer(c.line);
      EXPECT_EQ(outcome.rule, c.rule) << c.line;
      EXPECT_EQ(outcome.text, c.text) << c.line;
      ASSERT_EQ(world_.random.Remaining(), 0u) << c.line;
    }
  }
};

const std::string M = "\x0e";  // MARK_CHAR

TEST_F(RulesTest, Greetings) {
  Check({
      {"hello", {0}, 3, "Hi there!"},
      {"Hi, Tavik!", {1}, 3, "Hey, how's it going?"},
  });
}

}  // namespace
}  // namespace tavik
