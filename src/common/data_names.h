#pragma once

#include <string>
#include <string_view>

namespace tavik {

// Base names of the data files, used exactly in these letter cases. A data
// file's name is its base name followed by ".TVK".
inline constexpr std::string_view kBrBase = "br";
inline constexpr std::string_view kSrBase = "sr";
inline constexpr std::string_view kNounsBase = "nouns";
inline constexpr std::string_view kSentBase = "sent";
inline constexpr std::string_view kIs1Base = "is1";
inline constexpr std::string_view kIs2Base = "is2";
inline constexpr std::string_view kIs3Base = "is3";
inline constexpr std::string_view kPauseBase = "pause";
inline constexpr std::string_view kPeopleBase = "people";
inline constexpr std::string_view kAdBase = "ad";
inline constexpr std::string_view kTempBase = "temp";

inline constexpr std::string_view kDataExtension = ".TVK";
inline constexpr std::string_view kTranscriptName = "TAVIK.TXT";
inline constexpr std::string_view kInitDatName = "init.dat";

inline std::string DataFileName(std::string_view base) {
  std::string name(base);
  name.append(kDataExtension);
  return name;
}

}  // namespace tavik
