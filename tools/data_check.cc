// The checks of `tavik-init --check` (see data_check.h). Longer than most
// files because it is one table and the checks that read it: each data file's
// rule, the streaming scan that gathers counts in bounded memory, and the
// checks of sizes, texts, fact alignment, settings, the transcript and
// leftovers, which all apply the same rules to the same scans.

#include "data_check.h"

#include "claims_check.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>

#include "analysis/noun_memory.h"
#include "analysis/sentence_memory.h"
#include "memory/blind_responses.h"
#include "memory/name_claims.h"
#include "memory/people.h"
#include "memory/stimulus_response.h"
#include "storage/data_files.h"
#include "storage/data_names.h"
#include "text/fixed_text.h"

namespace tavik {

namespace {

constexpr uint64_t kNoLimit = UINT64_MAX;
constexpr std::string_view kFactFiles = "is1.TVK, is2.TVK, is3.TVK";
// What the data-file module names its journal and lock.
constexpr std::string_view kJournalName = ".tavik-journal";
constexpr std::string_view kJournalHeader = "tavik journal 1\n";
constexpr size_t kMaxJournalBytes = 64 * 1024;

// How tavik uses one data file.
struct FileRule {
  std::string_view base;
  uint64_t kept_bytes;  // a reader keeps this much of a line
  uint64_t kept_lines;  // tavik writes at most this many lines
  bool pairs = false;   // two lines an entry
  bool texts = true;    // holds stored texts (checked for control characters)
};

const FileRule kRules[] = {
    {kBlindResponsesBase, Text80::kCapacity, kMaxBlind},
    {kLearnedRepliesBase, Text80::kCapacity, 2 * kMaxPairs, true},
    {kNounsBase, Word20::kCapacity, kMaxNouns},
    {kSentenceFramesBase, Text80::kCapacity, 2 * kMaxFrames, true},
    {kFactLeftBase, Line255::kCapacity, kNoLimit},
    {kFactRightBase, Line255::kCapacity, kNoLimit},
    {kFactTellerBase, Line255::kCapacity, kNoLimit},
    {kPeopleBase, Word20::kCapacity, kMaxPeople},
    {kAdjectivesBase, Word20::kCapacity, kNoLimit, false, false},
};

// What a streaming pass over a file found. Only counts and first line
// numbers are kept, never the file's content.
struct Scan {
  uint64_t lines = 0;         // lines as tavik reads them (a last line without end counts)
  bool unterminated = false;  // the last line has no line end
  uint64_t Whole() const { return unterminated ? lines - 1 : lines; }  // lines ended by LF
  uint64_t long_lines = 0, first_long = 0, longest = 0;
  uint64_t empty_lines = 0;
  uint64_t control_lines = 0, first_control = 0;
  uint64_t lone_cr_lines = 0, first_lone_cr = 0;
  uint64_t bad_utf8_lines = 0, first_bad_utf8 = 0;
};

// Feeds a file's bytes through, line by line, keeping only the counts of Scan.
class Scanner {
 public:
  explicit Scanner(uint64_t kept_bytes) : kept_bytes_(kept_bytes) {}

  void Feed(std::string_view bytes) {
    for (const char c : bytes) Byte(static_cast<unsigned char>(c));
  }

  Scan Finish() {
    if (in_line_) {
      if (cr_pending_) --length_;  // a last CR is taken as the line end too
      cr_pending_ = false;
      scan_.unterminated = true;
      EndLine();
    }
    return scan_;
  }

 private:
  void Byte(unsigned char b) {
    in_line_ = true;
    if (cr_pending_) {
      cr_pending_ = false;
      if (b == '\n') {
        --length_;  // CR LF: the CR belongs to the line end
        EndLine();
        return;
      }
      lone_cr_ = true;
      control_ = true;
    }
    if (b == '\n') {
      EndLine();
      return;
    }
    ++length_;
    if (b == '\r') {
      cr_pending_ = true;
      if (need_ > 0) BadSequence();
      return;
    }
    Decode(b);
  }

  void Decode(unsigned char b) {
    if (need_ > 0) {
      if (b >= lo_ && b <= hi_) {
        code_ = code_ << 6 | (b & 0x3F);
        lo_ = 0x80;
        hi_ = 0xBF;
        if (--need_ == 0) CodePoint(code_);
        return;
      }
      BadSequence();  // cut short; b starts afresh
    }
    if (b < 0x80) {
      CodePoint(b);
    } else if (b >= 0xC2 && b <= 0xDF) {
      Start(1, b & 0x1F, 0x80, 0xBF);
    } else if (b == 0xE0) {
      Start(2, b & 0x0F, 0xA0, 0xBF);
    } else if (b == 0xED) {
      Start(2, b & 0x0F, 0x80, 0x9F);  // no surrogates
    } else if (b >= 0xE1 && b <= 0xEF) {
      Start(2, b & 0x0F, 0x80, 0xBF);
    } else if (b == 0xF0) {
      Start(3, b & 0x07, 0x90, 0xBF);
    } else if (b >= 0xF1 && b <= 0xF3) {
      Start(3, b & 0x07, 0x80, 0xBF);
    } else if (b == 0xF4) {
      Start(3, b & 0x07, 0x80, 0x8F);
    } else {
      bad_utf8_ = true;
    }
  }

  void Start(int need, uint32_t code, unsigned char lo, unsigned char hi) {
    need_ = need;
    code_ = code;
    lo_ = lo;
    hi_ = hi;
  }

  void BadSequence() {
    need_ = 0;
    bad_utf8_ = true;
  }

  // C0 controls (a CR LF line end aside), DEL, C1 controls and the Unicode
  // controls that reorder text on the screen.
  void CodePoint(uint32_t c) {
    if (c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F) || (c >= 0x202A && c <= 0x202E) ||
        (c >= 0x2066 && c <= 0x2069)) {
      control_ = true;
    }
  }

  void EndLine() {
    if (need_ > 0) BadSequence();
    ++scan_.lines;
    const uint64_t n = scan_.lines;
    if (length_ > scan_.longest) scan_.longest = length_;
    if (length_ > kept_bytes_ && scan_.long_lines++ == 0) scan_.first_long = n;
    if (length_ == 0) ++scan_.empty_lines;
    if (control_ && scan_.control_lines++ == 0) scan_.first_control = n;
    if (lone_cr_ && scan_.lone_cr_lines++ == 0) scan_.first_lone_cr = n;
    if (bad_utf8_ && scan_.bad_utf8_lines++ == 0) scan_.first_bad_utf8 = n;
    length_ = 0;
    in_line_ = control_ = lone_cr_ = bad_utf8_ = false;
  }

  uint64_t kept_bytes_;
  Scan scan_;
  uint64_t length_ = 0;
  bool in_line_ = false, cr_pending_ = false;
  bool control_ = false, lone_cr_ = false, bad_utf8_ = false;
  int need_ = 0;
  uint32_t code_ = 0;
  unsigned char lo_ = 0x80, hi_ = 0xBF;
};

class Checker {
 public:
  explicit Checker(std::string dir) : dir_(std::move(dir)) {}

  std::vector<Finding> Run() {
    CheckDirectory();
    std::optional<Scan> facts[3];
    for (const FileRule& rule : kRules) {
      const std::optional<Scan> scan = CheckTextFile(rule);
      if (rule.base == kFactLeftBase) facts[0] = scan;
      if (rule.base == kFactRightBase) facts[1] = scan;
      if (rule.base == kFactTellerBase) facts[2] = scan;
    }
    if (facts[0] && facts[1] && facts[2]) CheckFactAlignment(*facts[0], *facts[1], *facts[2]);
    CheckSettings();
    CheckTranscript();
    CheckNameClaims();
    CheckLeftovers();
    return std::move(findings_);
  }

 private:
  std::string PathOf(std::string_view name) const { return DataDir(dir_).PathOf(name); }

  void Fault(std::string_view file, std::string text) {
    findings_.push_back({Finding::Kind::kFault, std::string(file), std::move(text)});
  }
  void Note(std::string_view file, std::string text) {
    findings_.push_back({Finding::Kind::kNote, std::string(file), std::move(text)});
  }

  void CheckDirectory() {
    if (::access(dir_.c_str(), W_OK | X_OK) != 0) {
      Fault(".", std::string("the directory is not writable (") + std::strerror(errno) +
                     "): tavik rewrites its files there");
    }
  }

  // Whether `name` is a regular file, after following links; reports a
  // fault when it is missing or something else.
  bool IsRegularFile(std::string_view name, struct stat& info) {
    const std::string path = PathOf(name);
    if (::stat(path.c_str(), &info) != 0) {
      const int error = errno;
      struct stat link;
      if (error == ENOENT && ::lstat(path.c_str(), &link) == 0) {
        Fault(name, "is a link to a file that does not exist");
      } else if (error == ENOENT) {
        Fault(name, "is missing (tavik-init creates it)");
      } else {
        Fault(name, std::string("cannot be read (") + std::strerror(error) + ")");
      }
      return false;
    }
    if (S_ISREG(info.st_mode)) return true;
    Fault(name, S_ISDIR(info.st_mode)                            ? "is a directory, not a file"
                : S_ISFIFO(info.st_mode)                         ? "is a FIFO, not a regular file"
                : S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode) ? "is a device, not a regular file"
                                                                 : "is not a regular file");
    return false;
  }

  // Reads the whole file through `sink` in small pieces. Returns false after
  // reporting a fault when it cannot.
  template <typename Sink>
  bool ReadFile(std::string_view name, Sink&& sink) {
    const int fd = ::open(PathOf(name).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      Fault(name, std::string("cannot be read (") + std::strerror(errno) + ")");
      return false;
    }
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
      ::close(fd);
      Fault(name, "is not a regular file");
      return false;
    }
    char buffer[1 << 16];
    uint64_t total = 0;
    for (;;) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        Fault(name, std::string("cannot be read (") + std::strerror(errno) + ")");
        ::close(fd);
        return false;
      }
      if (n == 0) break;
      total += static_cast<uint64_t>(n);
      if (total > kMaxCheckedFileBytes) {
        Fault(name, "grew beyond 256 MiB while it was read");
        ::close(fd);
        return false;
      }
      sink(std::string_view(buffer, static_cast<size_t>(n)));
    }
    ::close(fd);
    return true;
  }

  bool CheckSize(std::string_view name, const struct stat& info) {
    if (static_cast<uint64_t>(info.st_size) <= kMaxCheckedFileBytes) return true;
    Fault(name, "is " + std::to_string(info.st_size) +
                    " bytes, more than the 256 MiB tavik reads of a data file");
    return false;
  }

  void CheckWritable(std::string_view name) {
    if (::access(PathOf(name).c_str(), W_OK) != 0) {
      Fault(name,
            std::string("cannot be written (") + std::strerror(errno) + "): tavik appends to it");
    }
  }

  std::optional<Scan> CheckTextFile(const FileRule& rule) {
    const std::string name = DataFileName(rule.base);
    struct stat info;
    if (!IsRegularFile(name, info) || !CheckSize(name, info)) return std::nullopt;
    Scanner scanner(rule.kept_bytes);
    if (!ReadFile(name, [&](std::string_view bytes) { scanner.Feed(bytes); })) {
      return std::nullopt;
    }
    const Scan scan = scanner.Finish();
    const bool appended =
        rule.base == kFactLeftBase || rule.base == kFactRightBase || rule.base == kFactTellerBase;
    if (appended) CheckWritable(name);

    if (rule.kept_lines != kNoLimit && scan.lines > rule.kept_lines) {
      const uint64_t kept = rule.pairs ? rule.kept_lines / 2 : rule.kept_lines;
      const uint64_t held = rule.pairs ? (scan.lines + 1) / 2 : scan.lines;
      const char* what = rule.pairs ? " pairs" : " entries";
      Note(name, "holds " + std::to_string(held) + what + "; tavik keeps " + std::to_string(kept) +
                     " and drops the rest at its next rewrite");
    }
    if (rule.pairs && scan.lines % 2 != 0) {
      Note(name, std::to_string(scan.lines) +
                     " lines, an odd number: the last entry is read with an empty second line");
    }
    if (scan.long_lines > 0) {
      Note(name, std::to_string(scan.long_lines) + " line(s) longer than the " +
                     std::to_string(rule.kept_bytes) + " bytes tavik keeps (first: line " +
                     std::to_string(scan.first_long) + ", longest " + std::to_string(scan.longest) +
                     " bytes); the rest is skipped");
    }
    if (rule.base == kPeopleBase && scan.empty_lines > 0 && scan.lines > 0) {
      Note(name, std::to_string(scan.empty_lines) +
                     " empty line(s); tavik leaves them out at its next rewrite");
    }
    if (scan.unterminated) {
      Note(name, "the last line has no line end; tavik reads it as a line");
    }
    if (scan.lone_cr_lines > 0) {
      Note(name, std::to_string(scan.lone_cr_lines) +
                     " line(s) hold a CR without LF (first: line " +
                     std::to_string(scan.first_lone_cr) +
                     "); tavik reads CR-only line ends as part of one long line");
    }
    if (rule.texts && scan.control_lines > 0) {
      Note(name, std::to_string(scan.control_lines) +
                     " line(s) hold control characters (first: line " +
                     std::to_string(scan.first_control) + "); tavik shows them as \"?\"");
    }
    if (scan.bad_utf8_lines > 0) {
      Note(name, std::to_string(scan.bad_utf8_lines) +
                     " line(s) hold bytes that are not UTF-8 (first: line " +
                     std::to_string(scan.first_bad_utf8) + ")");
    }
    return scan;
  }

  // tavik appends a fact as one line to is1, is2 and is3, and at its next
  // start (and before each fact it stores) it cuts the three back to their
  // common number of whole lines (lines ended by a line end) when they
  // differ by one, or when some but not all end in a line without a line
  // end: that is what an interrupted append leaves, and cutting drops only
  // the interrupted fact. Files whose counts differ by two or more were not
  // left so by one interruption: lines were lost or added, every fact after
  // them is paired wrongly, and tavik leaves them as they are.
  void CheckFactAlignment(const Scan& is1, const Scan& is2, const Scan& is3) {
    const uint64_t n1 = is1.Whole(), n2 = is2.Whole(), n3 = is3.Whole();
    const uint64_t low = std::min({n1, n2, n3}), high = std::max({n1, n2, n3});
    const int tails = is1.unterminated + is2.unterminated + is3.unterminated;
    if (low == high && (tails == 0 || tails == 3)) return;
    std::string counts = "is1 " + std::to_string(n1) + ", is2 " + std::to_string(n2) + ", is3 " +
                         std::to_string(n3) + " whole lines";
    if (tails > 0) counts += " (" + std::to_string(tails) + " with a last line without line end)";
    if (high - low <= 1) {
      Note(kFactFiles, counts + ": a fact torn by an interruption; tavik cuts the files back to " +
                           std::to_string(low) + " lines at its next start");
    } else {
      Fault(kFactFiles, counts +
                            ": out of line by more than one interrupted fact; facts were "
                            "lost or added, and the later ones are paired wrongly");
    }
  }

  void CheckSettings() {
    const std::string name = DataFileName(kSettingsBase);
    struct stat info;
    if (!IsRegularFile(name, info) || !CheckSize(name, info)) return;
    // Five integers stand at the start of any file tavik reads well; the
    // first 64 KiB hold them unless the file is mostly blanks.
    constexpr size_t kHead = 1 << 16;
    std::string head;
    if (!ReadFile(name, [&](std::string_view bytes) {
          if (head.size() < kHead) head.append(bytes.substr(0, kHead - head.size()));
        })) {
      return;
    }
    const std::string problem = SettingsProblem(head);
    if (!problem.empty()) Fault(name, problem);
  }

  void CheckTranscript() {
    const std::string name(kTranscriptName);
    struct stat info;
    if (!IsRegularFile(name, info)) return;
    CheckWritable(name);
  }

  // The server's name claims: optional (a directory no server used has
  // none, and losing it only frees names), but a file when it is there.
  void CheckNameClaims() {
    const std::string name(kNameClaimsName);
    struct stat info;
    if (::lstat(PathOf(name).c_str(), &info) != 0 && errno == ENOENT) return;
    if (!IsRegularFile(name, info) || !CheckSize(name, info)) return;
    ClaimsScan scan;
    if (!ReadFile(name, [&](std::string_view bytes) { scan.Feed(bytes); })) return;
    for (std::string& note : scan.Finish()) Note(name, std::move(note));
  }

  // Names tavik creates for a moment and removes again.
  void CheckLeftovers() {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(dir_.c_str())) {
      while (const dirent* entry = ::readdir(d)) names.emplace_back(entry->d_name);
      ::closedir(d);
    } else {
      Fault(".", std::string("the directory cannot be listed (") + std::strerror(errno) + ")");
      return;
    }
    const std::string scratch_prefix = ScratchNameFor("");
    for (const std::string& name : names) {
      const bool scratch = name.starts_with(scratch_prefix);
      const bool fixed = name == kTimeScratchBase ||
                         name == std::string(kTimeScratchBase) + "1.tvk" ||
                         name == std::string(kTimeScratchBase) + "2.tvk" ||
                         name == std::string(kTimeScratchBase) + "3.tvk" || name == kInitDatName;
      const bool journal = name == kJournalName;
      const bool lock = name == kLockName;
      if (!scratch && !fixed && !journal && !lock) continue;
      struct stat info;
      if (::lstat(PathOf(name).c_str(), &info) != 0) continue;
      const bool removable = S_ISREG(info.st_mode) || (S_ISLNK(info.st_mode) && !journal && !lock);
      if (!removable) {
        Fault(name, lock ? "is not a file; tavik cannot take its lock and will not start"
                         : "is a leftover that is not a file; tavik cannot remove or replace it");
      } else if (journal) {
        Note(name, JournalIsComplete(name)
                       ? "an unfinished replacement of several files; tavik completes it at its "
                         "next start"
                       : "an unfinished replacement of several files, its journal incomplete; "
                         "tavik discards it at its next start, the files keep their old content");
      } else if (scratch) {
        Note(name,
             "a scratch file left by an interrupted rewrite; tavik removes it at its "
             "next start");
      } else if (fixed) {
        Note(name, "a leftover scratch file; tavik replaces it when it needs the name");
      }
    }
  }

  // The journal's own test of completeness: its header, entry lines and an
  // end line with their count and the FNV-1a checksum of what precedes it.
  bool JournalIsComplete(std::string_view name) {
    std::string text;
    bool too_long = false;
    if (!ReadFile(name, [&](std::string_view bytes) {
          if (text.size() + bytes.size() > kMaxJournalBytes) too_long = true;
          if (!too_long) text.append(bytes);
        })) {
      return false;
    }
    if (too_long || !std::string_view(text).starts_with(kJournalHeader)) return false;
    size_t pos = kJournalHeader.size(), entries = 0;
    for (;;) {
      const size_t end = text.find('\n', pos);
      if (end == std::string::npos) return false;
      const std::string_view line = std::string_view(text).substr(pos, end - pos);
      if (line.starts_with("end ")) {
        uint64_t hash = 14695981039346656037ull;
        for (size_t i = 0; i < pos; ++i) {
          hash ^= static_cast<unsigned char>(text[i]);
          hash *= 1099511628211ull;
        }
        char expected[64];
        std::snprintf(expected, sizeof expected, "end %zu %016" PRIx64 "\n", entries, hash);
        return end + 1 == text.size() && text.substr(pos) == expected;
      }
      if (line.find('\t') == std::string_view::npos) return false;
      ++entries;
      pos = end + 1;
    }
  }

  std::string dir_;
  std::vector<Finding> findings_;
};

bool IsSettingsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

}  // namespace

std::string Finding::Line() const {
  return std::string(kind == Kind::kFault ? "fault: " : "note: ") + file + ": " + text;
}

int PrintCheckReport(const std::vector<Finding>& findings, const std::string& where) {
  int faults = 0;
  for (const Finding& finding : findings) {
    std::printf("%s\n", finding.Line().c_str());
    if (finding.kind == Finding::Kind::kFault) ++faults;
  }
  const int notes = static_cast<int>(findings.size()) - faults;
  std::printf("tavik-init: checked %s: %d fault%s, %d note%s\n", where.c_str(), faults,
              faults == 1 ? "" : "s", notes, notes == 1 ? "" : "s");
  return faults > 0 ? 1 : 0;
}

bool HasFault(const std::vector<Finding>& findings) {
  for (const Finding& finding : findings) {
    if (finding.kind == Finding::Kind::kFault) return true;
  }
  return false;
}

// The same reading as tavik's: each value is the next token after blanks and
// line ends, an optional sign and decimal digits within 16 bits, and the rest
// of its line is skipped.
std::string SettingsProblem(const std::string& content) {
  const std::string_view text(content);
  size_t pos = 0;
  for (int value = 1; value <= 5; ++value) {
    while (pos < text.size() && IsSettingsSpace(text[pos])) ++pos;
    if (pos == text.size()) {
      return "holds " + std::to_string(value - 1) +
             " of its five integers; tavik reads the missing ones as 0";
    }
    const size_t start = pos;
    while (pos < text.size() && !IsSettingsSpace(text[pos])) ++pos;
    std::string_view token = text.substr(start, pos - start);
    const std::string shown(token.substr(0, 20));
    if (token.front() == '+' || token.front() == '-') token.remove_prefix(1);
    if (token.empty() || token.find_first_not_of("0123456789") != std::string_view::npos) {
      return "value " + std::to_string(value) + " \"" + shown + "\" is not an integer";
    }
    const size_t digits = token.find_first_not_of('0');
    const std::string_view significant =
        digits == std::string_view::npos ? std::string_view("0") : token.substr(digits);
    const bool negative = text[start] == '-';
    long magnitude = significant.size() > 6 ? 1000000 : std::stol(std::string(significant));
    if (negative ? magnitude > 32768 : magnitude > 32767) {
      return "value " + std::to_string(value) + " \"" + shown + "\" is outside -32768..32767";
    }
    while (pos < text.size() && text[pos] != '\n') ++pos;
    if (pos < text.size()) ++pos;
  }
  return std::string();
}

std::vector<Finding> CheckDataSet(const std::string& dir) {
  return Checker(dir).Run();
}

}  // namespace tavik
