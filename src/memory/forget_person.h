#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "store/memory_store.h"

namespace tavik {

// What ForgetPerson removed.
struct ForgottenPerson {
  int32_t facts_told = 0;   // facts the person told (is3 holds the name)
  int32_t facts_about = 0;  // facts others told whose subject or predicate is the name
  int32_t names = 0;        // lines of people.TVK that hold the name
  int32_t claims = 0;       // a server visitor's claim on the name (memory/name_claims.h)
  bool Nothing() const { return facts_told == 0 && facts_about == 0 && names == 0 && claims == 0; }
};

// The facts ForgetPerson removes for `name` (PersonFacts: their numbers,
// those the name told first counted), found through the store's look-ups
// (started here, as a run starts them), without a pass over the facts.
PersonFacts FactsOfPerson(MemoryStore& store, std::string_view name);

// Forgets a person, for a shared memory: removes the facts `name` told
// (which the introduction repeats to others as "<name> told me that you are
// ..."), the facts whose subject or predicate is `name` (which it repeats to
// that person as "... told me that you are ..."), the name's lines in
// people.TVK and a server visitor's claim on the name, all as one step (a
// journaled replacement of the files). Names compare as the
// program compares users: their first 20 bytes, ignoring the case of a to z.
// An empty name is nobody: nothing is removed. First repairs what an
// interrupted run left, as a start does. When nothing matches, nothing is
// written. The caller holds the data directory's lock (for the files).
ForgottenPerson ForgetPerson(MemoryStore& store, std::string_view name);

}  // namespace tavik
