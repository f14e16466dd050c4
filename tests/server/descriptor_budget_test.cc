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
  // {conversations, HTTP connections, and the share of each per address}
  const Case cases[] = {
      {{256, 512, 8, 32}, 1024, {256, 512, 8, 32}},   // room to spare
      {{256, 512, 8, 32}, 832, {256, 512, 8, 32}},    // exactly enough
      {{256, 512, 8, 32}, 831, {255, 512, 8, 32}},    // one short; shares rounded
      {{1000, 512, 8, 32}, 1024, {634, 326, 5, 20}},  // 960 shared as 1000 : 512
      {{10000, 100000, 8, 32}, 20000, {1812, 18124, 1, 6}},
      {{256, 512, 8, 32}, 66, {1, 1, 1, 1}},          // the least that serves someone
      {{256, 512, 8, 32}, 10, {1, 1, 1, 1}},          // below even the spare ones
      {{1, 1, 1, 1}, 40, {1, 1, 1, 1}},
      {{100, 100, 100, 100}, 164, {50, 50, 50, 50}},  // a share as large as its total stays so
  };
  for (const Case& c : cases) {
    const ConnectionCaps fitted = FitCapsToDescriptors(c.asked, c.limit);
    EXPECT_EQ(fitted, c.fitted) << c.asked.conversations << "+" << c.asked.http_connections
                                << " under " << c.limit << ": " << fitted.conversations << "+"
                                << fitted.http_connections << " (" << fitted.conversations_per_address
                                << "+" << fitted.http_connections_per_address << ")";
    if (c.limit >= kSpareDescriptors + 2) {
      EXPECT_LE(DescriptorsWanted(fitted), c.limit);
    }
  }
}

}  // namespace
}  // namespace tavik
