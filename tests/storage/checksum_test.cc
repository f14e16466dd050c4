/*
 * Pins the checksum to known 64-bit values, then holds the other two ways of computing it, in
 * chunks through Checksum and block by block through ChecksumEach, to what ChecksumOf gives.
 */
#include "storage/checksum.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavik {
namespace {

// The journals already on disks end with these values: 64-bit FNV-1a.
TEST(ChecksumTest, IsFnv1aWhetherGivenWholeOrInChunks) {
  EXPECT_EQ(ChecksumOf(""), 0xcbf29ce484222325ull);
  EXPECT_EQ(ChecksumOf("a"), 0xaf63dc4c8601ec8cull);
  EXPECT_EQ(ChecksumOf("foobar"), 0x85944171f73967e8ull);
  Checksum chunks;
  // The empty chunk must leave the sum unchanged.
  for (const char* part : {"fo", "", "ob", "ar"}) chunks.Add(part);
  EXPECT_EQ(chunks.value(), ChecksumOf("foobar"));
}

TEST(ChecksumTest, EachBlockAsOnItsOwn) {
  std::string bytes;
  // i * 131 alone repeats every 256 bytes; the shifted term makes neighbouring blocks differ, so
  // swapped sums show.
  for (int i = 0; i < 4096 * 19 + 123; ++i) bytes += static_cast<char>((i * 131) ^ (i >> 7));
  for (const size_t size :
       {size_t{0}, size_t{4096}, size_t{4096 * 8}, size_t{4096 * 17}, bytes.size()}) {
    SCOPED_TRACE(size);
    const std::string_view part(bytes.data(), size);
    // Rounded up: the full size gives 20 sums, the last over 123 bytes, and size 0 gives none.
    std::vector<uint64_t> sums((size + 4095) / 4096);
    ChecksumEach(part, 4096, sums.data());
    for (size_t b = 0; b < sums.size(); ++b) {
      EXPECT_EQ(sums[b], ChecksumOf(part.substr(b * 4096, 4096))) << "block " << b;
    }
  }
}

}  // namespace
}  // namespace tavik
