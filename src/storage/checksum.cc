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

}  // namespace tavik
