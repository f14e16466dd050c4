#include "analysis/noun_memory.h"

#include <string>
#include <vector>

#include "storage/data_files.h"
#include "text/convert.h"

namespace tavik {

namespace {

// The stored nouns, each cut to 20 bytes. Lines after the 49th, which the
// program never writes, are ignored (and dropped by the next rewrite).
std::vector<std::string> ReadNouns(RunContext& state) {
  return state.store.Recall(SmallMemory::kNouns, Word20::kCapacity, ReadStyle::kTestFirst,
                            kMaxNouns);
}

}  // namespace

void LearnNoun(RunContext& state, const Word20& noun) {
  std::vector<std::string> nouns = ReadNouns(state);
  const Word20 upper = UpperWord(noun);
  bool known = false;
  for (const std::string& stored : nouns) {
    if (UpperWord(stored) == upper) known = true;
  }
  if (!known) {
    if (nouns.size() < static_cast<size_t>(kMaxNouns)) {
      nouns.push_back(noun.str());
    } else {
      nouns[static_cast<size_t>(state.random.Draw(kMaxNouns))] = noun.str();
    }
  }
  state.store.Keep(SmallMemory::kNouns, nouns);
}

Word20 PickNoun(RunContext& state) {
  const std::vector<std::string> nouns = ReadNouns(state);
  const int r = state.random.Draw(static_cast<int>(nouns.size()));
  if (nouns.empty()) return Word20();
  return Word20(nouns[static_cast<size_t>(r)]);
}

}  // namespace tavik
