#include "memory/people.h"

#include <string>
#include <vector>

#include "common/convert.h"
#include "common/data_files.h"
#include "common/data_names.h"

namespace tavik {

void LEARNPERSON(Globals& state) {
  // A line is read before the end is tested, so an empty file is one empty
  // cell. Lines after the 11th, which the program never writes, are ignored.
  std::vector<std::string> cells = ReadLines(state.data, DataFileName(kPeopleBase),
                                             Word20::kCapacity, ReadStyle::kReadFirst, kMaxPeople);
  const Word20 user = TOUPPER(state.UserName);
  // An empty name would only push a real name out of a full file, and BYE
  // (what Esc at the name prompt gives) would make the farewell word a name.
  if (user.empty() || user == "BYE") return;
  for (const std::string& cell : cells) {
    if (TOUPPER(cell) == user) return;
  }
  if (cells.size() < static_cast<size_t>(kMaxPeople)) {
    cells.push_back(state.UserName.str());
  } else {
    cells[static_cast<size_t>(state.random.Draw(kMaxPeople))] = state.UserName.str();
  }
  std::vector<std::string> names;
  for (const std::string& cell : cells) {
    if (!cell.empty()) names.push_back(cell);
  }
  RewriteFile(state.data, DataFileName(kPeopleBase), names);
}

}  // namespace tavik
