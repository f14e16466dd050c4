/*
 * Finds the lines of a text that share a key by keeping a hash and a line number for each line,
 * not the text itself. Callers therefore pass the bytes with each question, and these must be the
 * ones the line starts were last made from. Count and Nth both go through Matches, which searches
 * a sorted list, then a short list of recent lines, and remembers its last answer.
 */
#include "memory/fact_keys.h"

#include <algorithm>
#include <functional>

#include "text/convert.h"
#include "text/utf8.h"

namespace tavik {

namespace {

// Appended lines are looked through one by one until there are this many;
// then they join the sorted ones.
constexpr size_t kMaxRecent = 512;

// Cut to 32 bits, so different keys can share a hash; Matches compares the keys themselves before
// it accepts a line.
uint32_t HashOfKey(std::string_view text) {
  const Word20 upper = UpperWord(text);
  return static_cast<uint32_t>(std::hash<std::string_view>{}(upper.view()));
}

}  // namespace

FactKeys::FactKeys(std::string_view bytes) : starts_(bytes) {
  AddLines(bytes, 1);
  // Pairs sort by hash, then by line number, so lines with equal hashes stay in rising order.
  std::sort(recent_.begin(), recent_.end());
  sorted_ = std::move(recent_);
  recent_.clear();
}

bool FactKeys::Append(std::string_view bytes, size_t old_size) {
  // `bytes` is the whole text, old part included. Without a closing newline the new bytes would
  // lengthen the last line and its stored hash could go stale, so nothing is changed and false is
  // returned.
  if (old_size == 0 || bytes[old_size - 1] != '\n') return false;
  const size_t first = starts_.count() + 1;
  has_last_ = false;
  starts_.Append(bytes, old_size);
  AddLines(bytes, first);
  // 512 recent lines stay as they are; a 513th has them sorted alone and merged in, which spares
  // sorting the whole list again.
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

// The result is overwritten by a question about another key, so copy it to keep it longer.
const std::vector<uint32_t>& FactKeys::Matches(std::string_view bytes,
                                               std::string_view key) const {
  const Word20 wanted = UpperWord(key);
  if (has_last_ && last_key_ == wanted.view()) return last_lines_;
  last_lines_.clear();
  const uint32_t hash = static_cast<uint32_t>(std::hash<std::string_view>{}(wanted.view()));
  const auto matches = [&](uint32_t line) {
    return UpperWord(starts_.Line(bytes, line)) == wanted;
  };
  // The sorted lines all come before the recent ones.
  const auto range = std::equal_range(sorted_.begin(), sorted_.end(), Entry{hash, 0},
                                      [](const Entry& a, const Entry& b) { return a.first < b.first; });
  for (auto it = range.first; it != range.second; ++it) {
    if (matches(it->second)) last_lines_.push_back(it->second);
  }
  for (const Entry& e : recent_) {
    if (e.first == hash && matches(e.second)) last_lines_.push_back(e.second);
  }
  last_key_ = wanted.str();
  has_last_ = true;
  return last_lines_;
}

int32_t FactKeys::Count(std::string_view bytes, std::string_view key) const {
  return static_cast<int32_t>(Matches(bytes, key).size());
}

int32_t FactKeys::Nth(std::string_view bytes, std::string_view key, int32_t n) const {
  const std::vector<uint32_t>& lines = Matches(bytes, key);
  // n counts from 1; testing it first keeps a negative n from turning into a huge size_t.
  return n >= 1 && static_cast<size_t>(n) <= lines.size() ? static_cast<int32_t>(lines[n - 1]) : 0;
}

FactKeys FactKeys::Without(const std::vector<uint32_t>& removed,
                           std::string_view new_bytes) const {
  FactKeys result;
  result.starts_ = LineStarts(new_bytes);
  // Each kept line moves up by the number of removed lines before it.
  const auto moved = [&](std::vector<Entry>& to, const std::vector<Entry>& from) {
    to.reserve(from.size());
    for (const Entry& e : from) {
      const auto before = std::lower_bound(removed.begin(), removed.end(), e.second);
      if (before != removed.end() && *before == e.second) continue;
      to.emplace_back(e.first, e.second - static_cast<uint32_t>(before - removed.begin()));
    }
  };
  moved(result.sorted_, sorted_);
  moved(result.recent_, recent_);
  return result;
}

std::string FactKeys::Line(std::string_view bytes, size_t k, size_t max_bytes) const {
  const std::string_view line = starts_.Line(bytes, k);
  return std::string(line.substr(0, Utf8SafePrefix(line, max_bytes)));
}

}  // namespace tavik
