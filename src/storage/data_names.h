#pragma once

#include <string>
#include <string_view>

namespace tavik {

// Base names of the data files, used exactly in these letter cases. A data
// file's name is its base name followed by ".TVK".
inline constexpr std::string_view kBlindResponsesBase = "br";
inline constexpr std::string_view kLearnedRepliesBase = "sr";
inline constexpr std::string_view kNounsBase = "nouns";
inline constexpr std::string_view kSentenceFramesBase = "sent";
inline constexpr std::string_view kFactLeftBase = "is1";
inline constexpr std::string_view kFactRightBase = "is2";
inline constexpr std::string_view kFactTellerBase = "is3";
inline constexpr std::string_view kSettingsBase = "pause";
inline constexpr std::string_view kPeopleBase = "people";
inline constexpr std::string_view kAdjectivesBase = "ad";
inline constexpr std::string_view kTimeScratchBase = "temp";

inline constexpr std::string_view kDataExtension = ".TVK";
inline constexpr std::string_view kTranscriptName = "TAVIK.TXT";
inline constexpr std::string_view kInitDatName = "init.dat";
// A server's claims of its visitors' names (memory/name_claims.h).
inline constexpr std::string_view kNameClaimsName = ".tavik-names";

inline std::string DataFileName(std::string_view base) {
  std::string name(base);
  name.append(kDataExtension);
  return name;
}

}  // namespace tavik
