#pragma once

// The reference data set the benchmarks run on: a full memory (every bounded
// memory at its limit), the shipped adjective list, settings with delay 0 and
// the notice seen, and a chosen number of facts; and the reference lines a
// scripted conversation types. Everything comes from one fixed seed, so two
// runs with the same parameters write the same bytes.

#include <cstdint>
#include <string>
#include <vector>

namespace tavik::bench {

inline constexpr uint64_t kReferenceSeed = 20261222;
inline constexpr int kReferenceLineCount = 200;
// The user the scripted conversations log in as; the reference people file
// holds this name, so the conversation's start leaves it unchanged.
inline constexpr const char* kReferenceUser = "Zoe";
// A name that a lopsided memory (below) has facts about but that tells
// none: not in the people file.
inline constexpr const char* kNamedNobody = "Kim";

// A small deterministic generator (SplitMix64), the same on every platform
// and standard library, unlike std::uniform_int_distribution.
class SeededDraws {
 public:
  explicit SeededDraws(uint64_t seed) : state_(seed) {}
  uint64_t Next();
  // Uniform over 0..n-1; 0 for n <= 0.
  int Below(int n);
  template <typename T>
  const T& Pick(const std::vector<T>& items) {
    return items[static_cast<size_t>(Below(static_cast<int>(items.size())))];
  }

 private:
  uint64_t state_;
};

struct ReferenceFile {
  std::string name;
  std::string content;  // bytes as written, CR LF line ends
};

// The files of the reference data set with `facts` facts (is1, is2 and is3
// line-aligned; each side's words each followed by one blank; is3 a name).
// With `subjects` > 0 the memory is lopsided: the facts' subjects go
// through that many subjects in turn, "the dog", kReferenceUser and
// kNamedNobody the first three, so that each has facts / subjects facts.
std::vector<ReferenceFile> ReferenceDataSet(int facts, uint64_t seed = kReferenceSeed,
                                            int subjects = 0);

// Writes the data set into `dir` (created if missing; existing files of the
// set are replaced). Throws std::runtime_error on failure.
void WriteReferenceDataSet(const std::string& dir, int facts, uint64_t seed = kReferenceSeed,
                           int subjects = 0);

// The 200 reference lines, in the order a conversation types them: greetings,
// "my X is Y" statements, "is X Y" and "what is X" questions about stored
// subjects, nouns after articles, names, yes and no, insults, time, weather,
// music, I-statements, questions to Tavik, a denied fact, DO NOT SAY THAT,
// learned stimuli and small talk. None starts with "bye".
std::vector<std::string> ReferenceLines(uint64_t seed = kReferenceSeed);

// The same lines, each with the name of its kind ("greeting", "question what
// is X", ...); `kind_order` receives the kinds' names in a fixed order.
struct ReferenceLine {
  std::string kind;
  std::string text;
};
std::vector<ReferenceLine> ReferenceLinesWithKinds(uint64_t seed = kReferenceSeed,
                                                   std::vector<std::string>* kind_order = nullptr);

// Writes `lines` to `path`, one per line with LF line ends.
void WriteLinesFile(const std::string& path, const std::vector<std::string>& lines);
// Reads a lines file back (LF or CR LF; a last line without line end counts).
std::vector<std::string> ReadLinesFile(const std::string& path);

}  // namespace tavik::bench
