#include "storage/checksum.h"

namespace tavik {

void Checksum::Add(std::string_view bytes) {
  uint64_t hash = hash_;
  for (const char c : bytes) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  hash_ = hash;
}

uint64_t ChecksumOf(std::string_view bytes) {
  Checksum sum;
  sum.Add(bytes);
  return sum.value();
}

void ChecksumEach(std::string_view bytes, size_t block, uint64_t* sums) {
  if (block == 0) return;
  const size_t count = (bytes.size() + block - 1) / block;
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  // Eight blocks side by side: each step of one block's chain waits for
  // the multiply before it, the other seven's steps fill the wait.
  constexpr size_t kLanes = 8;
  size_t b = 0;
  for (; (b + kLanes) * block <= bytes.size(); b += kLanes) {
    uint64_t hash[kLanes];
    for (uint64_t& h : hash) h = Checksum().value();
    const unsigned char* at = data + b * block;
    for (size_t i = 0; i < block; ++i) {
      for (size_t lane = 0; lane < kLanes; ++lane) {
        hash[lane] ^= at[lane * block + i];
        hash[lane] *= 1099511628211ull;
      }
    }
    for (size_t lane = 0; lane < kLanes; ++lane) sums[b + lane] = hash[lane];
  }
  for (; b < count; ++b) sums[b] = ChecksumOf(bytes.substr(b * block, block));
}

}  // namespace tavik
