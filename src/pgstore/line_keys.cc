#include "pgstore/line_keys.h"

#include <algorithm>

#include "store/fact_index.h"

namespace tavik {
namespace {

bool IsLowerHex(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

std::string KeyText(std::string_view text) { return FactKeyOf(text).str(); }

std::optional<std::string> LineKeyOf(SmallMemory memory, int32_t cell, std::string_view line) {
  switch (memory) {
    case SmallMemory::kLearnedReplies:
      // Lines in turn: a remark (odd cells), then the reply to it.
      if (cell % 2 == 0) return std::nullopt;
      return KeyText(line);
    case SmallMemory::kBlindResponses:
    case SmallMemory::kNouns:
    case SmallMemory::kPeople:
      return KeyText(line);
    case SmallMemory::kNameClaims: {
      // A claim: 64 lower-case hex digits (the claimant's key digest), a
      // blank, the name. Names are unique as users compare them.
      constexpr size_t kDigits = 64;
      if (line.size() <= kDigits + 1 || line[kDigits] != ' ' ||
          !IsLowerHex(line.substr(0, kDigits))) {
        return std::nullopt;
      }
      return KeyText(line.substr(kDigits + 1));
    }
    case SmallMemory::kSentenceFrames:
    case SmallMemory::kSettings:
    case SmallMemory::kAdjectives:
      return std::nullopt;
  }
  return std::nullopt;
}

std::string_view WithoutLineEnd(std::string_view line) {
  if (line.ends_with('\n')) line.remove_suffix(1);
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

std::vector<std::string> CutIntoLines(std::string_view bytes) {
  std::vector<std::string> lines;
  while (!bytes.empty()) {
    const size_t end = bytes.find('\n');
    const size_t take = end == std::string_view::npos ? bytes.size() : end + 1;
    lines.emplace_back(bytes.substr(0, take));
    bytes.remove_prefix(take);
  }
  return lines;
}

}  // namespace tavik
