#include "memory/people.h"

#include <string>
#include <vector>

#include "storage/data_files.h"
#include "text/convert.h"

namespace tavik {

void LearnUserName(RunContext& state) {
  // A line is read before the end is tested, so an empty file is one empty
  // cell. Lines after the 11th, which the program never writes, are ignored.
  std::vector<std::string> cells = state.store.Recall(SmallMemory::kPeople, Word20::kCapacity,
                                                      ReadStyle::kReadFirst, kMaxPeople);
  const Word20 user = UpperWord(state.user_name);
  // An empty name would only push a real name out of a full file, and BYE
  // (what Esc at the name prompt gives) would make the farewell word a name.
  if (user.empty() || user == "BYE") return;
  for (const std::string& cell : cells) {
    if (UpperWord(cell) == user) return;
  }
  if (cells.size() < static_cast<size_t>(kMaxPeople)) {
    cells.push_back(state.user_name.str());
  } else {
    cells[static_cast<size_t>(state.random.Draw(kMaxPeople))] = state.user_name.str();
  }
  std::vector<std::string> names;
  for (const std::string& cell : cells) {
    if (!cell.empty()) names.push_back(cell);
  }
  state.store.Keep(SmallMemory::kPeople, names);
}

}  // namespace tavik
