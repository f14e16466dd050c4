#include "memory/fact_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "memory/matching.h"
#include "storage/data_files.h"
#include "text/fixed_text.h"

namespace tavik {
namespace {

// What the look-ups find by reading every line, as a reader does: the
// numbers of the lines whose key is that of `key`.
std::vector<uint32_t> Scanned(std::string_view bytes, std::string_view key) {
  const std::vector<std::string> lines = LinesOf(bytes, Line255::kCapacity, ReadStyle::kReadFirst);
  std::vector<uint32_t> found;
  for (size_t k = 0; k < lines.size(); ++k) {
    if (SameKey(lines[k], key)) found.push_back(static_cast<uint32_t>(k + 1));
  }
  return found;
}

// Every key the index is asked about agrees with the scan: counts, the n-th
// line for every n (and one past), and every line's text.
void ExpectAgrees(const FactKeys& keys, std::string_view bytes,
                  const std::vector<std::string>& asked) {
  const std::vector<std::string> lines = LinesOf(bytes, Line255::kCapacity, ReadStyle::kReadFirst);
  ASSERT_EQ(keys.count(), lines.size());
  for (size_t k = 1; k <= lines.size(); ++k) {
    EXPECT_EQ(keys.Line(bytes, k, Line255::kCapacity), lines[k - 1]) << "line " << k;
  }
  EXPECT_EQ(keys.Line(bytes, lines.size() + 1, Line255::kCapacity), "");
  for (const std::string& key : asked) {
    const std::vector<uint32_t> expected = Scanned(bytes, key);
    EXPECT_EQ(keys.Count(bytes, key), static_cast<int32_t>(expected.size())) << key;
    EXPECT_EQ(keys.Matches(bytes, key), expected) << key;
    for (size_t n = 1; n <= expected.size() + 1; ++n) {
      EXPECT_EQ(keys.Nth(bytes, key, static_cast<int32_t>(n)),
                n <= expected.size() ? static_cast<int32_t>(expected[n - 1]) : 0)
          << key << " #" << n;
    }
    EXPECT_EQ(keys.Nth(bytes, key, 0), 0);
  }
}

const std::vector<std::string> kKeys = {
    "the cat ", "THE CAT ", "a dog ", "", "x", "abcdefghijklmnopqrstuvwxyz ", "caf\xc3\xa9 ",
    "ab\r",
};

TEST(FactKeysTest, FindsWhatAScanOfTheLinesFinds) {
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty file: one empty line", ""},
      {"one line", "the cat \r\n"},
      {"no final line end", "the cat \r\na dog "},
      {"bare line ends and empty lines", "the cat \n\n\na dog \n"},
      {"case differs", "The Cat \r\nTHE CAT \r\nthe cat \r\n"},
      {"keys agree on 20 bytes only",
       "abcdefghijklmnopqrstuvwxyz \r\nABCDEFGHIJKLMNOPQRST and more\r\nabcdefghijklmnopqrs\r\n"},
      {"two CRs: the reader keeps one", "ab\r\r\nab\r\n"},
      {"a long line", std::string(300, 'x') + "\r\nx\r\n"},
      {"utf-8", "caf\xc3\xa9 \r\nCAF\xc3\xa9 \r\n"},
      {"NUL bytes", std::string("the\0cat \r\nthe cat \r\n", 20)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectAgrees(FactKeys(c.bytes), c.bytes, kKeys);
  }
}

TEST(FactKeysTest, FollowsAppendedLinesAndRefusesToContinueALine) {
  std::string bytes = "the cat \r\n";
  FactKeys keys(bytes);
  // Enough appends that the recent lines join the sorted ones more than once.
  for (int k = 0; k < 1500; ++k) {
    const size_t old_size = bytes.size();
    bytes += k % 3 == 0 ? "the cat \r\n" : "a dog " + std::to_string(k) + "\r\n";
    ASSERT_TRUE(keys.Append(bytes, old_size));
    if (k % 499 == 0) ExpectAgrees(keys, bytes, {"the cat ", "a dog 3", "a dog 1498"});
  }
  ExpectAgrees(keys, bytes, {"the cat ", "a dog 3", "a dog 1498", "nothing"});

  // Bytes after a last line without a line end continue that line; an
  // empty file's empty line is no line once something is appended.
  for (std::string start : {std::string("the cat "), std::string()}) {
    FactKeys partial(start);
    const size_t old_size = start.size();
    start += "more\r\n";
    EXPECT_FALSE(partial.Append(start, old_size));
  }
}

TEST(FactKeysTest, KeysWithoutRemovedLinesAreThoseOfTheNewBytes) {
  std::string bytes;
  for (int k = 1; k <= 40; ++k) bytes += (k % 4 == 0 ? "the cat " : "line " + std::to_string(k)) + "\r\n";
  FactKeys keys(bytes);
  // Some lines appended, so that both sorted and recent lines move.
  for (int k = 41; k <= 45; ++k) {
    const size_t old_size = bytes.size();
    bytes += (k % 2 == 0 ? std::string("the cat ") : "line " + std::to_string(k)) + "\r\n";
    keys.Append(bytes, old_size);
  }
  const std::vector<uint32_t> removed = {1, 4, 8, 9, 44, 45};
  const std::vector<std::string> lines = LinesOf(bytes, 255, ReadStyle::kReadFirst);
  std::string kept;
  for (size_t k = 1; k <= lines.size(); ++k) {
    if (std::find(removed.begin(), removed.end(), k) == removed.end()) kept += lines[k - 1] + "\r\n";
  }
  ExpectAgrees(keys.Without(removed, kept), kept, {"the cat ", "line 2", "line 43", "line 1", "line 9"});
}

}  // namespace
}  // namespace tavik
