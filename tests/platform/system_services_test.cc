#include "platform/system_services.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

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

namespace tavik {
namespace {

// Lowers this test process's soft descriptor limit for the test's length.
class LoweredFileLimit {
 public:
  explicit LoweredFileLimit(rlim_t soft) {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    rlimit lowered = saved_;
    lowered.rlim_cur = soft;
    ::setrlimit(RLIMIT_NOFILE, &lowered);
  }
  ~LoweredFileLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
  rlim_t hard() const { return saved_.rlim_max; }

 private:
  rlimit saved_{};
};

rlim_t SoftFileLimit() {
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  return limit.rlim_cur;
}

TEST(RaiseOpenFileLimitTest, RaisesTheSoftLimitAsFarAsTheHardOneAndNeverLowersIt) {
  LoweredFileLimit lowered(200);
  ASSERT_EQ(SoftFileLimit(), 200u);
  ASSERT_GT(lowered.hard(), 300u) << "the test needs a hard limit above 300";
  EXPECT_EQ(RaiseOpenFileLimit(300), 300u);
  EXPECT_EQ(SoftFileLimit(), 300u);
  EXPECT_EQ(RaiseOpenFileLimit(250), 300u);  // already above: left as it is
  EXPECT_EQ(SoftFileLimit(), 300u);
  if (lowered.hard() != RLIM_INFINITY) {
    EXPECT_EQ(RaiseOpenFileLimit(lowered.hard() + 1000), lowered.hard());
    EXPECT_EQ(SoftFileLimit(), lowered.hard());
  }
}

}  // namespace
}  // namespace tavik
