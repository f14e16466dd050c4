/*
 * Finds out whether a terminal type can place its cursor by looking up its compiled terminfo entry
 * on disk. One public function builds the ordered directory list from the environment. The other
 * takes such a list, reads each candidate file into memory and parses just enough to reach one
 * string offset. A missing or malformed entry lets the search go on, while a definite yes or no
 * ends it.
 */
#include "platform/terminfo.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace tavik {

namespace {

// The compiled format: six little-endian 16-bit header values (magic, then
// the sizes of the names, the booleans, the numbers, the string offsets and
// the string table), the names, the booleans, a pad byte to an even offset,
// the numbers (16-bit, or 32-bit in the extended format), then the string
// offsets (-1: absent, -2: cancelled).
constexpr int kLegacyMagic = 0432;
constexpr int kExtendedMagic = 01036;
constexpr size_t kCursorAddress = 10;  // cup, in the order of the string capabilities
constexpr size_t kMaxEntryBytes = 64 * 1024;

// The int16_t cast brings back the sign, so the bytes FF FF give -1 (absent) and not 65535. The
// caller must ensure that at + 1 lies inside the string.
int Short(const std::string& bytes, size_t at) {
  const auto lo = static_cast<unsigned char>(bytes[at]);
  const auto hi = static_cast<unsigned char>(bytes[at + 1]);
  return static_cast<int16_t>(static_cast<uint16_t>(lo | (hi << 8)));
}

std::optional<bool> CursorAddressingIn(const std::string& entry) {
  if (entry.size() < 12) return std::nullopt;
  const int magic = Short(entry, 0);
  if (magic != kLegacyMagic && magic != kExtendedMagic) return std::nullopt;
  const int names = Short(entry, 2), booleans = Short(entry, 4), numbers = Short(entry, 6);
  const int strings = Short(entry, 8);
  if (names < 0 || booleans < 0 || numbers < 0 || strings < 0) return std::nullopt;
  // For example, a legacy entry with names 5, booleans 2 and numbers 3 gives 19, padded to 20; the
  // numbers take 6 bytes, so the string offsets start at 26 and cup's is at 46.
  size_t at = 12 + static_cast<size_t>(names) + static_cast<size_t>(booleans);
  if (at % 2 != 0) ++at;
  at += static_cast<size_t>(numbers) * (magic == kExtendedMagic ? 4 : 2);
  // A table too short to have a cup slot is a valid entry without the capability, hence false and
  // not nullopt.
  if (static_cast<size_t>(strings) <= kCursorAddress) return false;
  at += kCursorAddress * 2;
  // The sizes come from the file itself, so the position is checked against the bytes actually
  // read before Short indexes them.
  if (at + 2 > entry.size()) return std::nullopt;
  return Short(entry, at) >= 0;
}

std::optional<std::string> ReadEntry(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes(kMaxEntryBytes, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<size_t>(in.gcount()));
  return bytes;
}

}  // namespace

std::optional<bool> TerminfoHasCursorAddressing(std::string_view term,
                                                const std::vector<std::string>& directories) {
  if (term.empty() || term.front() == '.' || term.find('/') != std::string_view::npos) {
    return std::nullopt;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  const auto first = static_cast<unsigned char>(term.front());
  const std::string letter(1, term.front());
  const std::string hex = {kHex[first >> 4], kHex[first & 15]};
  for (const std::string& directory : directories) {
    for (const std::string& sub : {letter, hex}) {
      const std::optional<std::string> entry =
          ReadEntry(directory + "/" + sub + "/" + std::string(term));
      if (!entry) continue;
      if (const std::optional<bool> found = CursorAddressingIn(*entry)) return found;
    }
  }
  return std::nullopt;
}

std::vector<std::string> TerminfoDirectories() {
  const std::vector<std::string> system = {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"};
  std::vector<std::string> directories;
  auto from_environment = [](const char* name) -> std::string {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
  };
  if (const std::string terminfo = from_environment("TERMINFO"); !terminfo.empty()) {
    directories.push_back(terminfo);
  }
  if (const std::string home = from_environment("HOME"); !home.empty()) {
    directories.push_back(home + "/.terminfo");
  }
  const std::string dirs = from_environment("TERMINFO_DIRS");
  // from may equal the length, so a trailing colon still counts as an empty entry: "a:" gives a,
  // then the system directories.
  for (size_t from = 0; !dirs.empty() && from <= dirs.size();) {
    size_t colon = dirs.find(':', from);
    if (colon == std::string::npos) colon = dirs.size();
    const std::string one = dirs.substr(from, colon - from);
    if (one.empty()) {
      directories.insert(directories.end(), system.begin(), system.end());
    } else {
      directories.push_back(one);
    }
    from = colon + 1;
  }
  directories.insert(directories.end(), system.begin(), system.end());
  return directories;
}

}  // namespace tavik
