#include "memory/forget_person.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "memory/fact_store.h"
#include "memory/facts.h"
#include "memory/matching.h"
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

ForgottenPerson ForgetPerson(const DataDir& dir, std::string_view name) {
  // The program records no empty name; as a teller it would stand for
  // everyone who gave none.
  if (name.empty()) return {};
  // What a start does: a joint replacement that was cut short is completed
  // or discarded, and a fact torn by a kill is cut off, so that the facts
  // read below line up; the fact index is made ready.
  RecoverDataFiles(dir);
  FactStore& store = FactStore::Of(dir);
  store.Start(dir);

  // The introduction looks the user up as a subject or predicate in the
  // form the fact files hold it: the name (as a user name, at most 20
  // bytes) followed by a blank.
  Line255 key = Word20(name);
  key.Append(' ');
  // The facts are found through the index, so that forgetting someone
  // little is known about does not read the files: the facts the name
  // told, then those about it that someone else told. is1 sets the number
  // of facts.
  for (const int f : kFactFiles) store.Ready(dir, f);
  const uint32_t facts = store.Facts(dir);
  ForgottenPerson forgotten;
  std::vector<uint32_t> removed;
  const std::vector<uint32_t> told = store.Matches(dir, kTellerFile, name);
  for (const uint32_t k : told) {
    if (k <= facts) removed.push_back(k);
  }
  forgotten.facts_told = static_cast<int32_t>(removed.size());
  for (const int f : {kSubjectFile, kPredicateFile}) {
    for (const uint32_t k : store.Matches(dir, f, key.view())) {
      if (k <= facts && !std::binary_search(told.begin(), told.end(), k)) removed.push_back(k);
    }
  }
  std::sort(removed.begin(), removed.end());
  removed.erase(std::unique(removed.begin(), removed.end()), removed.end());
  forgotten.facts_about = static_cast<int32_t>(removed.size()) - forgotten.facts_told;

  std::vector<BytesFor> files;
  // Files whose content does not change are left out, so that a removal
  // rewrites only what it must.
  if (!removed.empty()) {
    files = ContentsWithoutFacts(dir, [&](const StoredFact& fact) {
      return std::binary_search(removed.begin(), removed.end(), fact.number);
    });
  }
  auto people = PeopleWithout(dir, name, forgotten.names);
  if (forgotten.names > 0) files.push_back({DataFileName(kPeopleBase), std::move(people)});
  if (!files.empty()) ReplaceContentsTogether(dir, files);
  return forgotten;
}

}  // namespace tavik
