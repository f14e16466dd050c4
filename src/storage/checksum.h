#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tavik {

// The one checksum of the program's own files (the journal's end line, the
// fact index's pages, the fact files' ends and contents): 64-bit FNV-1a,
// taken over bytes given whole or in chunks; the same bytes give the same
// value however they are split.
class Checksum {
 public:
  void Add(std::string_view bytes);
  uint64_t value() const { return hash_; }

 private:
  uint64_t hash_ = 14695981039346656037ull;
};

uint64_t ChecksumOf(std::string_view bytes);

// The checksum of each run of `block` bytes of `bytes` (the last one may be
// shorter) into sums[0], sums[1], ...: the same values as ChecksumOf of
// each, taken several at a time.
void ChecksumEach(std::string_view bytes, size_t block, uint64_t* sums);

}  // namespace tavik
