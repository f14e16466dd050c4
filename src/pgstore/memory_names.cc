#include "pgstore/memory_names.h"

#include "storage/data_names.h"

namespace tavik {

std::string MemoryFileName(SmallMemory memory) {
  switch (memory) {
    case SmallMemory::kLearnedReplies: return DataFileName(kLearnedRepliesBase);
    case SmallMemory::kBlindResponses: return DataFileName(kBlindResponsesBase);
    case SmallMemory::kNouns: return DataFileName(kNounsBase);
    case SmallMemory::kSentenceFrames: return DataFileName(kSentenceFramesBase);
    case SmallMemory::kPeople: return DataFileName(kPeopleBase);
    case SmallMemory::kSettings: return DataFileName(kSettingsBase);
    case SmallMemory::kAdjectives: return DataFileName(kAdjectivesBase);
    case SmallMemory::kNameClaims: return ".tavik-names";
  }
  return std::string();
}

}  // namespace tavik
