#include "time_phrases/time_phrases.h"

#include <string>
#include <vector>

#include "storage/data_files.h"
#include "storage/data_names.h"

namespace tavik {

Line255 CurrentTimeText(RunContext& state) {
  const DateTime now = state.clock.Now();
  std::string text = std::to_string(now.hour) + ":";
  if (now.minute < 10) text += "0";
  text += std::to_string(now.minute);
  // The time goes out to the scratch file and is read back from it; the
  // file is removed again before returning, so it is not synced.
  const std::string scratch(kTimeScratchBase);
  WriteTransientFile(state.data, scratch, {text});
  const std::vector<std::string> lines =
      ReadLines(state.data, scratch, Line255::kCapacity, ReadStyle::kReadFirst, 1);
  RemoveFile(state.data, scratch);
  return Line255(lines.front());
}

Line255 PartOfDay(Clock& clock) {
  const int hour = clock.Now().hour;
  if (hour >= 12 && hour <= 17) return "afternoon";
  if (hour >= 18 || hour <= 2) return "evening";
  return "morning";
}

}  // namespace tavik
