// PARSE on any line, with a small data set (a few adjectives and names): the
// record it fills keeps its promises whatever the line holds.

#include <cstddef>
#include <cstdint>
#include <string>

#include "analysis/parser.h"
#include "common/data_files.h"
#include "common/globals.h"
#include "common/parsed_sentence.h"
#include "fuzz_support.h"

using namespace tavik;
using namespace tavik::fuzzing;

namespace {

Globals& State() {
  static FixedClock clock;
  static LcgRandom random;
  static Globals* globals = [] {
    const std::string dir = MakeFuzzDir();
    WriteFileOrDie(dir + "/ad.TVK", "BIG\r\nRED\r\nVERY\r\n\r\nOLD\r\n");
    WriteFileOrDie(dir + "/people.TVK", "Ann\r\nBob\r\nTavik\r\n");
    return new Globals(clock, random, DataDir(dir));
  }();
  return *globals;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Globals& state = State();
  state.UserName = "Ann";
  ParsedSentence sentence;
  sentence.Line = std::string_view(reinterpret_cast<const char*>(data), size);
  const std::string line = sentence.Line.str();
  PARSE(state, sentence);

  if (sentence.AsTyped.str() != line) Broken("AsTyped is the line as given");
  if (sentence.Count < 1 || sentence.Count > kMaxWords) Broken("1 <= Count <= 30");
  if (sentence.Line.size() != line.size()) Broken("PARSE only marks the line's punctuation");
  for (int i = 1; i <= kMaxWords; ++i) {
    const Word20& word = sentence.Word(i);
    if (word.size() > Word20::kCapacity) Broken("a word holds at most 20 bytes");
    if (word.view().find(MARK_CHAR) != std::string_view::npos) Broken("no word holds MARK_CHAR");
    if (i > sentence.Count && !word.empty()) Broken("words after Count are empty");
  }
  if (!sentence.Word(0).empty() || !sentence.Tag(kMaxWords + 2).empty()) {
    Broken("words and tags outside 1..30 are empty");
  }
  return 0;
}
