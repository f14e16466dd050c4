#include "analysis/noun_memory.h"

#include <string>
#include <vector>

#include "common/convert.h"
#include "common/data_files.h"
#include "common/data_names.h"

namespace tavik {

namespace {

// The stored nouns, each cut to 20 bytes. Lines after the 49th, which the
// program never writes, are ignored (and dropped by the next rewrite).
std::vector<std::string> ReadNouns(Globals& state) {
  return ReadLines(state.data, DataFileName(kNounsBase), Word20::kCapacity, ReadStyle::kTestFirst,
                   kMaxNouns);
}

}  // namespace

void LEARNNOUN(Globals& state, const Word20& noun) {
  std::vector<std::string> nouns = ReadNouns(state);
  const Word20 upper = TOUPPER(noun);
  bool known = false;
  for (const std::string& stored : nouns) {
    if (TOUPPER(stored) == upper) known = true;
  }
  if (!known) {
    if (nouns.size() < static_cast<size_t>(kMaxNouns)) {
      nouns.push_back(noun.str());
    } else {
      nouns[static_cast<size_t>(state.random.Draw(kMaxNouns))] = noun.str();
    }
  }
  RewriteFile(state.data, DataFileName(kNounsBase), nouns);
}

Word20 PICKNOUN(Globals& state) {
  const std::vector<std::string> nouns = ReadNouns(state);
  const int r = state.random.Draw(static_cast<int>(nouns.size()));
  if (nouns.empty()) return Word20();
  return Word20(nouns[static_cast<size_t>(r)]);
}

}  // namespace tavik
