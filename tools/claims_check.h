#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tavik {

// Reads the name claims file (memory/name_claims.h) in pieces, as the
// checker reads every file, and tells what tavik serve would make of it:
// each line a claim, or not (then ignored and its name unclaimed), a name
// claimed twice (the first claim holds), more claims than it takes. Holds
// one line and the names of at most kMaxNameClaims claims.
class ClaimsScan {
 public:
  void Feed(std::string_view bytes);
  // The notes, each a sentence without the file's name.
  std::vector<std::string> Finish();

 private:
  void EndLine();

  std::string line_;
  bool line_too_long_ = false;
  uint64_t lines_ = 0;
  uint64_t claims_ = 0;
  uint64_t damaged_ = 0, first_damaged_ = 0;
  uint64_t twice_ = 0, first_twice_ = 0;
  std::set<std::string> names_;  // upper-cased, of the first kMaxNameClaims claims
};

}  // namespace tavik
