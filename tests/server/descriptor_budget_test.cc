/*
 * Checks that the two connection caps shrink in proportion when the descriptor limit cannot hold
 * both, and never below one each.
 */
#include "server/descriptor_budget.h"

#include <gtest/gtest.h>

namespace tavik {
namespace {

TEST(DescriptorBudgetTest, CapsAreFittedUnderTheLimitInProportion) {
  struct Case {
    ConnectionCaps asked;
    uint64_t limit;
    ConnectionCaps fitted;
  };
  // Conversations are rounded down and HTTP connections get the rest: of 960, 1000 * 960 / 1512
  // gives 634, leaving 326.
  const Case cases[] = {
      {{256, 512}, 1024, {256, 512}},      // room to spare
      {{256, 512}, 832, {256, 512}},       // exactly enough
      {{256, 512}, 831, {255, 512}},       // one short
      {{1000, 512}, 1024, {634, 326}},     // 960 shared as 1000 : 512
      {{10000, 100000}, 20000, {1812, 18124}},
      {{256, 512}, 66, {1, 1}},            // the least that serves someone
      {{256, 512}, 10, {1, 1}},            // below even the spare ones
      {{1, 1}, 40, {1, 1}},
  };
  for (const Case& c : cases) {
    const ConnectionCaps fitted = FitCapsToDescriptors(c.asked, c.limit);
    EXPECT_EQ(fitted, c.fitted) << c.asked.conversations << "+" << c.asked.http_connections
                                << " under " << c.limit << ": " << fitted.conversations << "+"
                                << fitted.http_connections;
    // With a smaller limit the floor of one each already wants more than the limit, so the bound
    // cannot hold.
    if (c.limit >= kSpareDescriptors + 2) {
      EXPECT_LE(DescriptorsWanted(fitted), c.limit);
    }
  }
}

}  // namespace
}  // namespace tavik
