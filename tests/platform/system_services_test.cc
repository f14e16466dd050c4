#include "platform/system_services.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace tavik {
namespace {

std::vector<int> Draws(Random& random, int n, int count) {
  std::vector<int> values;
  for (int i = 0; i < count; ++i) values.push_back(random.Draw(n));
  return values;
}

TEST(SystemRandomTest, ASeedFixesEveryDraw) {
  SystemRandom a(12345), b(12345), c(12346);
  const std::vector<int> from_a = Draws(a, 80, 200);
  EXPECT_EQ(from_a, Draws(b, 80, 200));
  EXPECT_NE(from_a, Draws(c, 80, 200));
}

TEST(SystemRandomTest, DrawsAreUniformAndInRange) {
  SystemRandom random(7);
  // 3 does not divide 2^64, so a plain remainder would favour 0 slightly; the
  // counts here only show the draws spread evenly, not that bias.
  constexpr int kDraws = 30000;
  std::array<int, 3> counts{};
  for (int i = 0; i < kDraws; ++i) {
    const int value = random.Draw(3);
    ASSERT_GE(value, 0);
    ASSERT_LT(value, 3);
    ++counts[static_cast<size_t>(value)];
  }
  for (const int count : counts) {
    EXPECT_NEAR(count, kDraws / 3, 500);
  }
  EXPECT_EQ(random.Draw(1), 0);
  EXPECT_EQ(random.Draw(0), 0);
}

}  // namespace
}  // namespace tavik
