/*
 * Judges the name claims file as a stream. Feed gathers bytes into lines, EndLine sorts each line
 * into claims, repeats and damaged ones, and Finish turns the counts into notes. Pieces may be cut
 * anywhere, since an unfinished line is kept between calls; Finish belongs after the last piece.
 */
#include "claims_check.h"

#include "memory/name_claims.h"
#include "text/convert.h"

namespace tavik {

namespace {

// Longer than any claim line; the rest of a longer line is not kept.
constexpr size_t kKeptLine = 128;

}  // namespace

void ClaimsScan::Feed(std::string_view bytes) {
  for (const char c : bytes) {
    if (c == '\n') {
      EndLine();
    } else if (line_.size() < kKeptLine) {
      line_ += c;
    } else {
      line_too_long_ = true;
    }
  }
}

void ClaimsScan::EndLine() {
  ++lines_;
  std::string_view line = line_;
  if (line.ends_with('\r')) line.remove_suffix(1);
  // Of an overlong line only the start was kept, and that might pass as a claim, so it is damaged
  // without being parsed.
  const std::optional<NameClaim> claim =
      line_too_long_ ? std::nullopt : ParseNameClaim(line);
  if (!claim) {
    if (damaged_++ == 0) first_damaged_ = lines_;
  } else {
    ++claims_;
    const std::string upper = UpperWord(claim->name).str();
    if (names_.contains(upper)) {
      if (twice_++ == 0) first_twice_ = lines_;
    } else if (names_.size() < kMaxNameClaims) {
      names_.insert(upper);
    }
  }
  line_.clear();
  line_too_long_ = false;
}

std::vector<std::string> ClaimsScan::Finish() {
  // A last line without LF is judged too.
  if (!line_.empty() || line_too_long_) EndLine();
  std::vector<std::string> notes;
  if (damaged_ > 0) {
    notes.push_back(std::to_string(damaged_) + " line(s) that are not a claim (first: line " +
                    std::to_string(first_damaged_) +
                    "); tavik serve ignores them, so those names are unclaimed, and drops them "
                    "at its next claim");
  }
  if (twice_ > 0) {
    notes.push_back(std::to_string(twice_) + " claim(s) on a name claimed before (first: line " +
                    std::to_string(first_twice_) + "); the first claim of a name holds");
  }
  if (claims_ > kMaxNameClaims) {
    notes.push_back("holds " + std::to_string(claims_) + " claims; tavik serve makes no more " +
                    "beyond " + std::to_string(kMaxNameClaims));
  }
  return notes;
}

}  // namespace tavik
