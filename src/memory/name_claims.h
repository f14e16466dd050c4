#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/data_files.h"
#include "storage/data_names.h"
#include "store/memory_store.h"

namespace tavik {

// Which visitor of a server owns which name. A server's file beside the data
// files, one claim a line: the SHA-256 of the claimant's visitor key in 64
// lower-case hexadecimal digits, a blank, and the name as it was first given
// (at most 20 bytes; it may hold blanks). The key itself is never stored:
// whoever reads the file learns no key to present. Names compare as users
// compare, by their first 20 bytes with a to z upper-cased. The file is
// rewritten whole (scratch file and rename) by every change; a missing file
// is no claims, and a line that is not a claim is skipped, its name
// unclaimed, so losing the file or part of it only frees names. Its name is
// kNameClaimsName (storage/data_names.h).

// The most claims the file takes. A name given once it is full is used
// unclaimed: a flood of new names cannot push out an old claim.
inline constexpr size_t kMaxNameClaims = 4096;

// What the name question may do with a name given by a visitor.
enum class NameUse {
  kFree,     // nobody's and not claimed now: the empty name, "BYE" (what Esc
             // gives), a visitor without a key, or a full claims file
  kClaimed,  // nobody's until now; now this visitor's
  kOwn,      // this visitor's already
  kTaken,    // another visitor's: refused
};

// True for a name nobody can claim: the empty name and BYE, which the name
// question gives for Enter alone and for Esc, whoever presses them.
bool NameIsEveryones(std::string_view name);

// Decides whether the visitor with `visitor_key` (empty: a visitor without
// one) may use `name`, and claims it for that visitor when it is free and
// the visitor has a key. Memory work: the caller holds the memory gate.
NameUse UseName(MemoryStore& store, std::string_view name, std::string_view visitor_key);

// One line of the claims file: the claimant's key digest and the name.
struct NameClaim {
  std::string digest;
  std::string name;
};

// The claim a line holds, or nullopt for a line that is not one.
std::optional<NameClaim> ParseNameClaim(std::string_view line);

// The claims file's lines as a claim each (nullopt where a line is not one);
// nothing when the file is missing.
std::vector<std::optional<NameClaim>> ReadNameClaims(MemoryStore& store);

// The claims file's new lines without the claims on `name`, and how many
// those were; nothing when it holds none (or is missing).
std::optional<std::vector<std::string>> NameClaimsWithout(MemoryStore& store, std::string_view name,
                                                          int& removed);

// Frees `name`: rewrites the claims file without its claim. False, writing
// nothing, when the name was not claimed.
bool ReleaseName(MemoryStore& store, std::string_view name);

}  // namespace tavik
