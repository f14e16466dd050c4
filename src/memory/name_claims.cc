#include "memory/name_claims.h"

#include <unordered_map>
#include <utility>

#include "memory/matching.h"
#include "memory/sha256.h"
#include "storage/cached_file.h"
#include "store/memory_store.h"
#include "text/convert.h"
#include "text/fixed_text.h"

namespace tavik {

namespace {

constexpr size_t kDigestDigits = 64;
// A digest, a blank and a name of at most 20 bytes; longer lines are cut
// here and so fail to parse.
constexpr size_t kLongestClaimLine = kDigestDigits + 1 + Word20::kCapacity;

bool IsDigest(std::string_view text) {
  if (text.size() != kDigestDigits) return false;
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// Compares two digests in a time that does not depend on where they differ.
bool SameDigest(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char difference = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    difference |= static_cast<unsigned char>(a[i] ^ b[i]);
  }
  return difference == 0;
}

std::string LineOf(const NameClaim& claim) {
  return claim.digest + " " + claim.name;
}

// The claims of the file's bytes, built once for each content the file has
// (CachedFile keeps it), so that the name question's look-up does not read
// every line again.
struct ClaimsTable {
  explicit ClaimsTable(std::string_view bytes) {
    for (const std::string& line : LinesOf(bytes, kLongestClaimLine + 1, ReadStyle::kTestFirst)) {
      std::optional<NameClaim> claim = ParseNameClaim(line);
      if (!claim) continue;
      // The first claim of a name is the one.
      first.try_emplace(UpperWord(claim->name).str(), claims.size());
      claims.push_back(std::move(*claim));
    }
  }
  const NameClaim* Find(std::string_view name) const {
    const auto it = first.find(UpperWord(name).str());
    return it == first.end() ? nullptr : &claims[it->second];
  }

  std::vector<NameClaim> claims;                  // the lines that are claims, in file order
  std::unordered_map<std::string, size_t> first;  // upper-cased name: its claim
};

// The claims file's table; empty when the file is missing.
std::shared_ptr<const ClaimsTable> TableOf(MemoryStore& store) {
  return store.Contents(SmallMemory::kNameClaims)->Shared<ClaimsTable>();
}

}  // namespace

bool NameIsEveryones(std::string_view name) {
  const Word20 upper = UpperWord(name);
  return upper.empty() || upper == "BYE";
}

std::optional<NameClaim> ParseNameClaim(std::string_view line) {
  if (line.size() <= kDigestDigits + 1 || line.size() > kLongestClaimLine) return std::nullopt;
  if (!IsDigest(line.substr(0, kDigestDigits)) || line[kDigestDigits] != ' ') return std::nullopt;
  NameClaim claim{std::string(line.substr(0, kDigestDigits)),
                  std::string(line.substr(kDigestDigits + 1))};
  if (NameIsEveryones(claim.name)) return std::nullopt;
  return claim;
}

std::vector<std::optional<NameClaim>> ReadNameClaims(MemoryStore& store) {
  std::vector<std::optional<NameClaim>> claims;
  // One byte more than the longest claim, so that a longer line is seen.
  for (const std::string& line :
       store.Recall(SmallMemory::kNameClaims, kLongestClaimLine + 1, ReadStyle::kTestFirst)) {
    claims.push_back(ParseNameClaim(line));
  }
  return claims;
}

NameUse UseName(MemoryStore& store, std::string_view name, std::string_view visitor_key) {
  if (NameIsEveryones(name)) return NameUse::kFree;
  const std::shared_ptr<const ClaimsTable> table = TableOf(store);
  const std::string digest = visitor_key.empty() ? std::string() : Sha256Hex(visitor_key);
  if (const NameClaim* claim = table->Find(name)) {
    return !digest.empty() && SameDigest(claim->digest, digest) ? NameUse::kOwn : NameUse::kTaken;
  }
  if (digest.empty() || table->claims.size() >= kMaxNameClaims) return NameUse::kFree;
  std::vector<std::string> lines;
  lines.reserve(table->claims.size() + 1);
  for (const NameClaim& claim : table->claims) lines.push_back(LineOf(claim));
  lines.push_back(LineOf({digest, Word20(name).str()}));
  store.Keep(SmallMemory::kNameClaims, lines);
  return NameUse::kClaimed;
}

std::optional<std::vector<std::string>> NameClaimsWithout(MemoryStore& store, std::string_view name,
                                                          int& removed) {
  removed = 0;
  if (NameIsEveryones(name)) return std::nullopt;
  const std::shared_ptr<const ClaimsTable> table = TableOf(store);
  std::vector<std::string> kept;
  for (const NameClaim& claim : table->claims) {
    if (SameKey(claim.name, name)) {
      ++removed;
      continue;
    }
    kept.push_back(LineOf(claim));
  }
  if (removed == 0) return std::nullopt;
  return kept;
}

bool ReleaseName(MemoryStore& store, std::string_view name) {
  int removed = 0;
  std::optional<std::vector<std::string>> kept = NameClaimsWithout(store, name, removed);
  if (!kept) return false;
  store.Keep(SmallMemory::kNameClaims, *kept);
  return true;
}

}  // namespace tavik
