#include "memory/forget_person.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "memory/fact_store.h"
#include "memory/facts.h"
#include "memory/matching.h"
#include "memory/name_claims.h"
#include "storage/cached_file.h"
#include "storage/data_names.h"
#include "text/fixed_text.h"

namespace tavik {

namespace {

// No cut: the lines kept are copied byte for byte.
constexpr size_t kWholeLine = std::string::npos;

// people.TVK without the lines that hold `name`, and how many those were.
std::shared_ptr<CachedFile> PeopleWithout(const DataDir& dir, std::string_view name,
                                          int32_t& removed) {
  LineReader people(dir, DataFileName(kPeopleBase));
  std::string kept;
  while (!people.AtEnd()) {
    const std::string line = people.ReadLine(kWholeLine);
    if (SameKey(line, name)) {
      ++removed;
      continue;
    }
    kept += line;
    kept += "\r\n";
  }
  return std::make_shared<CachedFile>(std::move(kept));
}

}  // namespace

PersonFacts FactsOfPerson(const DataDir& dir, std::string_view name) {
  PersonFacts found;
  if (name.empty()) return found;
  FactStore& store = FactStore::Of(dir);
  store.Start(dir);
  // The introduction looks the user up as a subject or predicate in the
  // form the fact files hold it: the name (as a user name, at most 20
  // bytes) followed by a blank.
  Line255 key = Word20(name);
  key.Append(' ');
  // is1 sets the number of facts.
  for (const int f : kFactFiles) store.Ready(dir, f);
  const uint32_t facts = store.Facts(dir);
  // Each file's matches rise: the three runs are merged, not sorted, and
  // a fact both told by the name and about it counts as told.
  const auto within = [&](std::vector<uint32_t> lines) {
    lines.erase(std::upper_bound(lines.begin(), lines.end(), facts), lines.end());
    return lines;
  };
  const std::vector<uint32_t> told = within(store.Matches(dir, kTellerFile, name));
  const std::vector<uint32_t> subject = within(store.Matches(dir, kSubjectFile, key.view()));
  const std::vector<uint32_t> predicate = within(store.Matches(dir, kPredicateFile, key.view()));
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

ForgottenPerson ForgetPerson(const DataDir& dir, std::string_view name) {
  // The program records no empty name; as a teller it would stand for
  // everyone who gave none.
  if (name.empty()) return {};
  // What a start does: a joint replacement that was cut short is completed
  // or discarded, and a fact torn by a kill is cut off (FactsOfPerson
  // starts the fact store), so that the facts read line up.
  RecoverDataFiles(dir);
  const PersonFacts facts = FactsOfPerson(dir, name);
  ForgottenPerson forgotten;
  forgotten.facts_told = facts.told;
  forgotten.facts_about = static_cast<int32_t>(facts.numbers.size()) - facts.told;
  std::vector<BytesFor> files;
  // Files whose content does not change are left out, so that a removal
  // rewrites only what it must.
  if (!facts.numbers.empty()) {
    files = ContentsWithoutFacts(dir, [&](const StoredFact& fact) {
      return std::binary_search(facts.numbers.begin(), facts.numbers.end(), fact.number);
    });
  }
  auto people = PeopleWithout(dir, name, forgotten.names);
  if (forgotten.names > 0) files.push_back({DataFileName(kPeopleBase), std::move(people)});
  int claims = 0;
  if (auto kept = NameClaimsWithout(dir, name, claims)) {
    forgotten.claims = claims;
    files.push_back({std::string(kNameClaimsName), std::move(kept)});
  }
  if (!files.empty()) ReplaceContentsTogether(dir, files);
  return forgotten;
}

}  // namespace tavik
