#pragma once

// The memory's operations on a data directory's files, for tests that work
// on a directory: each call runs on a FileMemory of the directory.

#include <optional>
#include <string_view>
#include <vector>

#include "memory/forget_person.h"
#include "memory/name_claims.h"
#include "store/file_memory.h"

namespace tavik {

inline ForgottenPerson ForgetPerson(const DataDir& dir, std::string_view name) {
  FileMemory memory(dir);
  return ForgetPerson(memory, name);
}

inline PersonFacts FactsOfPerson(const DataDir& dir, std::string_view name) {
  FileMemory memory(dir);
  return FactsOfPerson(memory, name);
}

inline NameUse UseName(const DataDir& dir, std::string_view name, std::string_view visitor_key) {
  FileMemory memory(dir);
  return UseName(memory, name, visitor_key);
}

inline bool ReleaseName(const DataDir& dir, std::string_view name) {
  FileMemory memory(dir);
  return ReleaseName(memory, name);
}

inline std::vector<std::optional<NameClaim>> ReadNameClaims(const DataDir& dir) {
  FileMemory memory(dir);
  return ReadNameClaims(memory);
}

}  // namespace tavik
