#include "memory/forget_person.h"

#include <memory>
#include <string>
#include <vector>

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

ForgottenPerson ForgetPerson(const DataDir& dir, std::string_view name) {
  // The program records no empty name; as a teller it would stand for
  // everyone who gave none.
  if (name.empty()) return {};
  // What a start does: a joint replacement that was cut short is completed
  // or discarded, and a fact torn by a kill is cut off, so that the facts
  // read below line up.
  RecoverDataFiles(dir);
  AlignLineCounts(dir, {DataFileName(kFactLeftBase), DataFileName(kFactRightBase),
                        DataFileName(kFactTellerBase)});

  // The introduction looks the user up as a subject or predicate in the
  // form the fact files hold it: the name (as a user name, at most 20
  // bytes) followed by a blank.
  Line255 key = Word20(name);
  key.Append(' ');
  ForgottenPerson forgotten;
  std::vector<BytesFor> files = FactFilesWithout(dir, [&](const StoredFact& fact) {
    if (SameKey(fact.teller, name)) {
      ++forgotten.facts_told;
    } else if (SameKey(fact.subject, key) || SameKey(fact.predicate, key)) {
      ++forgotten.facts_about;
    } else {
      return false;
    }
    return true;
  });
  // Files whose content does not change are left out, so that a removal
  // rewrites only what it must.
  if (forgotten.facts_told == 0 && forgotten.facts_about == 0) files.clear();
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
