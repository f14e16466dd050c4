// The metrics page: histogram buckets count what is at most their bound and
// add up, unknown close codes land in "other", and every family is declared
// once before its samples.
#include "server/server_metrics.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace tavik::server {
namespace {

TEST(ServerMetrics, HistogramBucketsAreCumulativeAndInclusiveOfTheirBound) {
  const double bounds[] = {1, 2, 4};
  Histogram histogram(bounds);
  for (double value : {0.5, 1.0, 1.5, 2.0, 4.0, 4.5, 100.0}) histogram.Observe(value);
  std::string page;
  histogram.Render("h", "A test.", page);
  EXPECT_EQ(page,
            "# HELP h A test.\n"
            "# TYPE h histogram\n"
            "h_bucket{le=\"1\"} 2\n"
            "h_bucket{le=\"2\"} 4\n"
            "h_bucket{le=\"4\"} 5\n"
            "h_bucket{le=\"+Inf\"} 7\n"
            "h_sum 113.5\n"
            "h_count 7\n");
}

TEST(ServerMetrics, ThePageHasEveryFamilyOnceAndCountsByLabel) {
  ServerMetrics metrics;
  metrics.Closed(1000);
  metrics.Closed(1000);
  metrics.Closed(4000);  // not one of the counted codes
  metrics.Refused(RefusedFor::kSize);
  metrics.conversations_open = -1;  // a gauge never shows below 0
  metrics.units_run_again = 3;
  metrics.units_reconnected = 1;
  const std::string page = metrics.Render({7, 1234});
  EXPECT_NE(page.find("tavik_closes_total{code=\"1000\"} 2\n"), std::string::npos);
  EXPECT_NE(page.find("tavik_closes_total{code=\"other\"} 1\n"), std::string::npos);
  EXPECT_NE(page.find("tavik_refused_total{reason=\"size\"} 1\n"), std::string::npos);
  EXPECT_NE(page.find("tavik_refused_total{reason=\"origin\"} 0\n"), std::string::npos);
  EXPECT_NE(page.find("tavik_syncs_total 7\n"), std::string::npos);
  EXPECT_NE(page.find("tavik_transcript_bytes 1234\n"), std::string::npos);
  EXPECT_NE(page.find("tavik_conversations_open 0\n"), std::string::npos);
  EXPECT_NE(page.find("tavik_units_run_again_total{reason=\"conflict\"} 3\n"), std::string::npos);
  EXPECT_NE(page.find("tavik_units_run_again_total{reason=\"reconnect\"} 1\n"), std::string::npos);
  // Each TYPE line once, and every sample's family declared before it.
  std::istringstream lines(page);
  std::string line;
  std::string declared;
  while (std::getline(lines, line)) {
    if (line.starts_with("# TYPE ")) {
      const std::string family = line.substr(7, line.find(' ', 7) - 7);
      EXPECT_EQ(declared.find(" " + family + " "), std::string::npos) << family;
      declared += " " + family + " ";
    } else if (!line.starts_with("#")) {
      const std::string name = line.substr(0, line.find_first_of("{ "));
      bool known = false;
      for (const std::string suffix : {"", "_bucket", "_sum", "_count"}) {
        if (name.size() > suffix.size() && name.ends_with(suffix) &&
            declared.find(" " + name.substr(0, name.size() - suffix.size()) + " ") !=
                std::string::npos) {
          known = true;
        }
      }
      EXPECT_TRUE(known) << line;
    }
  }
}

}  // namespace
}  // namespace tavik::server
