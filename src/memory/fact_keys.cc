#include "memory/fact_keys.h"

#include <algorithm>
#include <functional>

#include "common/convert.h"
#include "common/utf8.h"

namespace tavik {

namespace {

// Appended lines are looked through one by one until there are this many;
// then they join the sorted ones.
constexpr size_t kMaxRecent = 512;

uint32_t HashOfKey(std::string_view text) {
  const Word20 upper = TOUPPER(text);
  return static_cast<uint32_t>(std::hash<std::string_view>{}(upper.view()));
}

}  // namespace

FactKeys::FactKeys(std::string_view bytes) : starts_(bytes) {
  AddLines(bytes, 1);
  std::sort(recent_.begin(), recent_.end());
  sorted_ = std::move(recent_);
  recent_.clear();
}

bool FactKeys::Append(std::string_view bytes, size_t old_size) {
  if (old_size == 0 || bytes[old_size - 1] != '\n') return false;
  const size_t first = starts_.count() + 1;
  starts_.Append(bytes, old_size);
  AddLines(bytes, first);
  if (recent_.size() > kMaxRecent) {
    const size_t middle = sorted_.size();
    sorted_.insert(sorted_.end(), recent_.begin(), recent_.end());
    std::sort(sorted_.begin() + static_cast<std::ptrdiff_t>(middle), sorted_.end());
    std::inplace_merge(sorted_.begin(), sorted_.begin() + static_cast<std::ptrdiff_t>(middle),
                       sorted_.end());
    recent_.clear();
  }
  return true;
}

void FactKeys::AddLines(std::string_view bytes, size_t first) {
  for (size_t k = first; k <= starts_.count(); ++k) {
    recent_.emplace_back(HashOfKey(starts_.Line(bytes, k)), static_cast<uint32_t>(k));
  }
}

template <typename Visit>
void FactKeys::ForEachMatch(std::string_view bytes, std::string_view key, Visit visit) const {
  const Word20 wanted = TOUPPER(key);
  const uint32_t hash = static_cast<uint32_t>(std::hash<std::string_view>{}(wanted.view()));
  const auto matches = [&](uint32_t line) { return TOUPPER(starts_.Line(bytes, line)) == wanted; };
  // The sorted lines all come before the recent ones.
  const auto range = std::equal_range(sorted_.begin(), sorted_.end(), Entry{hash, 0},
                                      [](const Entry& a, const Entry& b) { return a.first < b.first; });
  for (auto it = range.first; it != range.second; ++it) {
    if (matches(it->second) && !visit(it->second)) return;
  }
  for (const Entry& e : recent_) {
    if (e.first == hash && matches(e.second) && !visit(e.second)) return;
  }
}

int32_t FactKeys::Count(std::string_view bytes, std::string_view key) const {
  int32_t n = 0;
  ForEachMatch(bytes, key, [&](uint32_t) {
    ++n;
    return true;
  });
  return n;
}

int32_t FactKeys::Nth(std::string_view bytes, std::string_view key, int32_t n) const {
  int32_t seen = 0;
  int32_t found = 0;
  if (n < 1) return 0;
  ForEachMatch(bytes, key, [&](uint32_t line) {
    if (++seen < n) return true;
    found = static_cast<int32_t>(line);
    return false;
  });
  return found;
}

std::string FactKeys::Line(std::string_view bytes, size_t k, size_t max_bytes) const {
  const std::string_view line = starts_.Line(bytes, k);
  return std::string(line.substr(0, Utf8SafePrefix(line, max_bytes)));
}

}  // namespace tavik
