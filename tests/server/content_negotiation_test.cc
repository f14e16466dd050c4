// The choice of a page file's form from Accept-Encoding, and the matching of
// If-None-Match against its tag.
#include "server/net/content_negotiation.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tavik::server {
namespace {

constexpr ContentCoding kPlain = ContentCoding::kIdentity;
constexpr ContentCoding kGzip = ContentCoding::kGzip;
constexpr ContentCoding kBrotli = ContentCoding::kBrotli;

TEST(ContentNegotiation, ChoosesTheAcceptedFormWithTheHighestQuality) {
  struct Case {
    std::optional<std::string> accept;
    ContentCoding both;       // the file has gzip and brotli forms
    ContentCoding gzip_only;  // the file has only a gzip form
  };
  const Case cases[] = {
      {std::nullopt, kPlain, kPlain},  // no field: as it is
      {"", kPlain, kPlain},
      {"gzip, deflate, br, zstd", kBrotli, kGzip},  // a browser's
      {"gzip", kGzip, kGzip},
      {"GZIP", kGzip, kGzip},
      {"x-gzip", kGzip, kGzip},
      {"br", kBrotli, kPlain},
      {"br;q=0, gzip", kGzip, kGzip},
      {"br;q=0.5, gzip;q=0.8", kGzip, kGzip},
      {"br;q=0.8, gzip;q=0.5", kBrotli, kGzip},
      {"gzip;q=0.5, br;q=0.5", kBrotli, kGzip},  // equal: the smaller one
      {"gzip ; q=0.5", kGzip, kGzip},
      {"gzip;Q=0.001", kGzip, kGzip},
      {"gzip;q=0, br;q=0.000", kPlain, kPlain},
      {"*", kBrotli, kGzip},
      {"*;q=0", kPlain, kPlain},
      {"*;q=0, gzip", kGzip, kGzip},
      {"gzip;q=0, *", kBrotli, kPlain},  // a named coding is not "*"
      {"identity", kPlain, kPlain},
      {"identity;q=1, gzip;q=0.5", kPlain, kPlain},
      {"identity;q=0.1, gzip;q=0.5", kGzip, kGzip},
      {"deflate, compress", kPlain, kPlain},
      {"gzip;q=2", kPlain, kPlain},  // a q that does not parse counts as 0
      {"gzip;q=1.5", kPlain, kPlain},
      {"gzip;q=0.5000", kPlain, kPlain},
      {"gzip;q=", kPlain, kPlain},
      {"gzip;q=abc, br", kBrotli, kPlain},
      {"gzip;level=9", kGzip, kGzip},  // another parameter leaves q at 1
      {",,gzip,,", kGzip, kGzip},
      {"gzipx, brr", kPlain, kPlain},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.accept.value_or("(no field)"));
    const std::optional<std::string_view> accept =
        c.accept ? std::optional<std::string_view>(*c.accept) : std::nullopt;
    EXPECT_EQ(ChooseCoding(accept, true, true), c.both);
    EXPECT_EQ(ChooseCoding(accept, true, false), c.gzip_only);
    EXPECT_EQ(ChooseCoding(accept, false, false), kPlain);
  }
}

TEST(ContentNegotiation, EachFormHasItsOwnTagAndAnyOfThemRevalidates) {
  EXPECT_EQ(EntityTag("ab12", kPlain), "\"ab12\"");
  EXPECT_EQ(EntityTag("ab12", kGzip), "\"ab12-gzip\"");
  EXPECT_EQ(EntityTag("ab12", kBrotli), "\"ab12-br\"");
  EXPECT_EQ(CodingName(kGzip), "gzip");
  EXPECT_EQ(CodingName(kBrotli), "br");
  EXPECT_EQ(CodingName(kPlain), "");
  struct Case {
    std::string if_none_match;
    bool hits;
  };
  const Case cases[] = {
      {"\"ab12\"", true},
      {"\"ab12-gzip\"", true},
      {"\"ab12-br\"", true},
      {"W/\"ab12-br\"", true},  // weakened by a proxy that recompressed it
      {"\"old\", \"ab12\"", true},
      {" \"old\" ,W/\"ab12-gzip\" ", true},
      {"*", true},
      {"", false},
      {"\"old\"", false},
      {"\"ab1\"", false},
      {"\"ab12x\"", false},
      {"ab12", false},  // not quoted
      {"\"ab12-deflate\"", false},
      {"\"AB12\"", false},  // tags compare byte for byte
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.if_none_match);
    EXPECT_EQ(IfNoneMatchHits(c.if_none_match, "ab12"), c.hits);
  }
}

}  // namespace
}  // namespace tavik::server
