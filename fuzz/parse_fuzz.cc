// ParseSentence on any line, with a small data set (a few adjectives and names): the
// record it fills keeps its promises whatever the line holds.

#include <cstddef>
#include <cstdint>
#include <string>

#include "analysis/parser.h"
#include "fuzz_support.h"
#include "services/run_context.h"
#include "storage/data_files.h"
#include "text/parsed_sentence.h"

using namespace tavik;
using namespace tavik::fuzzing;

namespace {

// The statics are built on the first call and shared by every later input, so the directory and
// its files are written once per process; the context is never deleted.
RunContext& State() {
  static FixedClock clock;
  static LcgRandom random;
  static RunContext* globals = [] {
    const std::string dir = MakeFuzzDir();
    // Five CRLF lines, the fourth empty, so the list has a gap before OLD.
    WriteFileOrDie(dir + "/ad.TVK", "BIG\r\nRED\r\nVERY\r\n\r\nOLD\r\n");
    WriteFileOrDie(dir + "/people.TVK", "Ann\r\nBob\r\nTavik\r\n");
    return new RunContext(clock, random, DataDir(dir));
  }();
  return *globals;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RunContext& state = State();
  // Set again for each input because the context outlives the call; Ann is also in people.TVK.
  state.user_name = "Ann";
  ParsedSentence sentence;
  sentence.line = std::string_view(reinterpret_cast<const char*>(data), size);
  // Copied before the parse, which may mark punctuation in sentence.line itself; the checks below
  // need the unmarked text.
  const std::string line = sentence.line.str();
  ParseSentence(state, sentence);

  if (sentence.as_typed.str() != line) Broken("as_typed is the line as given");
  if (sentence.count < 1 || sentence.count > kMaxWords) Broken("1 <= Count <= 30");
  // Only the length is compared, since marking may change bytes but not add or drop them.
  if (sentence.line.size() != line.size())
    Broken("ParseSentence only marks the line's punctuation");
  // Goes through all slots, not just the filled ones: with a count of 3, words 4 to kMaxWords must
  // be empty.
  for (int i = 1; i <= kMaxWords; ++i) {
    const Word20& word = sentence.Word(i);
    if (word.size() > Word20::kCapacity) Broken("a word holds at most 20 bytes");
    if (word.view().find(kMarkChar) != std::string_view::npos) Broken("no word holds kMarkChar");
    if (i > sentence.count && !word.empty()) Broken("words after Count are empty");
  }
  if (!sentence.Word(0).empty() || !sentence.Tag(kMaxWords + 2).empty()) {
    Broken("words and tags outside 1..30 are empty");
  }
  return 0;
}
