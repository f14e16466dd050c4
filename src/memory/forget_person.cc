#include "memory/forget_person.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "memory/matching.h"
#include "memory/name_claims.h"
#include "text/fixed_text.h"

namespace tavik {

namespace {

// No cut: the lines kept are copied byte for byte.
constexpr size_t kWholeLine = std::string::npos;

// The people memory without the lines that hold `name`, and how many those
// were.
std::vector<std::string> PeopleWithout(MemoryStore& store, std::string_view name,
                                       int32_t& removed) {
  const std::unique_ptr<LineReader> people = store.Read(SmallMemory::kPeople);
  std::vector<std::string> kept;
  while (!people->AtEnd()) {
    std::string line = people->ReadLine(kWholeLine);
    if (SameKey(line, name)) {
      ++removed;
      continue;
    }
    kept.push_back(std::move(line));
  }
  return kept;
}

}  // namespace

PersonFacts FactsOfPerson(MemoryStore& store, std::string_view name) {
  PersonFacts found;
  if (name.empty()) return found;
  store.StartFacts();
  // The introduction looks the user up as a subject or predicate in the
  // form the facts hold it: the name (as a user name, at most 20 bytes)
  // followed by a blank.
  Line255 key = Word20(name);
  key.Append(' ');
  // Each part's matches rise: the three runs are merged, not sorted, and a
  // fact both told by the name and about it counts as told.
  const std::vector<uint32_t> told = store.FactsWith(FactPart::kTeller, name);
  const std::vector<uint32_t> subject = store.FactsWith(FactPart::kSubject, key.view());
  const std::vector<uint32_t> predicate = store.FactsWith(FactPart::kPredicate, key.view());
  std::vector<uint32_t> about;
  about.reserve(subject.size() + predicate.size());
  std::set_union(subject.begin(), subject.end(), predicate.begin(), predicate.end(),
                 std::back_inserter(about));
  found.numbers.reserve(told.size() + about.size());
  std::set_union(told.begin(), told.end(), about.begin(), about.end(),
                 std::back_inserter(found.numbers));
  found.told = static_cast<int32_t>(told.size());
  return found;
}

ForgottenPerson ForgetPerson(MemoryStore& store, std::string_view name) {
  // The program records no empty name; as a teller it would stand for
  // everyone who gave none.
  if (name.empty()) return {};
  // FactsOfPerson starts the facts, as a start does: what an interrupted
  // run left is repaired first, so that the facts read line up.
  const PersonFacts facts = FactsOfPerson(store, name);
  ForgottenPerson forgotten;
  forgotten.facts_told = facts.told;
  forgotten.facts_about = static_cast<int32_t>(facts.numbers.size()) - facts.told;
  // Memories whose content does not change are left out, so that a removal
  // rewrites only what it must.
  std::vector<std::pair<SmallMemory, std::vector<std::string>>> memories;
  std::vector<std::string> people = PeopleWithout(store, name, forgotten.names);
  if (forgotten.names > 0) memories.emplace_back(SmallMemory::kPeople, std::move(people));
  int claims = 0;
  if (auto kept = NameClaimsWithout(store, name, claims)) {
    forgotten.claims = claims;
    memories.emplace_back(SmallMemory::kNameClaims, std::move(*kept));
  }
  if (!facts.numbers.empty() || !memories.empty()) store.ForgetTogether(facts.numbers, memories);
  return forgotten;
}

}  // namespace tavik
