// ParseSentence on lines of 1, 10 and 30 words, with the shipped adjective list and a
// full people file. TagWord reads the people and ad files for every word, so
// this measures mostly file reading and scanning.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/parser.h"
#include "services/clock.h"
#include "services/random.h"
#include "services/run_context.h"
#include "storage/data_files.h"
#include "storage/data_names.h"
#include "storage/file_error.h"

namespace tavik {
namespace {

// Times ParseSentence against a throwaway directory, so the parser's file reads hit real files.
// BenchData fills that directory and keeps any setup failure as text, which BM_Parse turns into a
// skipped benchmark. The fixed clock and zero draws keep those inputs the same on every pass.
class FixedClock : public Clock {
 public:
  DateTime Now() override { return DateTime{2026, 12, 22, 2, 14, 5}; }
};
class ZeroRandom : public Random {
 protected:
  int DrawBelow(int) override { return 0; }
};

const std::vector<std::string> kPeople = {"Ann", "Bob", "Cid", "Dan", "Eve", "Fay",
                                          "Gus", "Hal", "Ivy", "Jon", "Kim"};
const std::vector<std::string> kWords = {"the", "very", "big",    "dog",  "barks", "at",
                                         "an",  "old",  "man",    "who",  "don't", "like",
                                         "it",  "and",  "you're", "Bob,", "hello", "time"};

// A temporary data directory holding the adjective list and the people file.
class BenchData {
 public:
  BenchData() {
    char pattern[] = "/tmp/tavik-bench-XXXXXX";
    // mkdtemp writes the final name into pattern itself, so path_ is copied only afterwards. On
    // failure path_ stays empty and the destructor has nothing to remove.
    if (::mkdtemp(pattern) == nullptr) {
      error_ = "mkdtemp failed";
      return;
    }
    path_ = pattern;
    try {
      const std::vector<std::string> adjectives =
          ReadLines(DataDir(TAVIK_AD_LIST_DIR), "ad.TVK", 255, ReadStyle::kTestFirst);
      RewriteFile(DataDir(path_), DataFileName(kAdjectivesBase), adjectives);
      RewriteFile(DataDir(path_), DataFileName(kPeopleBase), kPeople);
    } catch (const FileError& e) {
      error_ = std::string("no adjective list: ") + e.what();
    }
  }
  ~BenchData() {
    if (path_.empty()) return;
    const DataDir dir(path_);
    // rmdir removes only an empty directory, so the files go first. Either may be missing if setup
    // stopped early.
    for (std::string_view base : {kAdjectivesBase, kPeopleBase}) {
      if (FileExists(dir, DataFileName(base))) RemoveFile(dir, DataFileName(base));
    }
    ::rmdir(path_.c_str());
  }
  const std::string& path() const { return path_; }
  const std::string& error() const { return error_; }

 private:
  std::string path_;
  std::string error_;
};

std::string LineOf(int words) {
  std::string line;
  for (int i = 0; i < words; ++i) {
    if (i > 0) line += ' ';
    // The 18 words repeat: a 30-word line is the whole list, then its first 12 again, ending in
    // "like".
    line += kWords[static_cast<size_t>(i) % kWords.size()];
  }
  return line;
}

void BM_Parse(benchmark::State& bench) {
  BenchData data;
  if (!data.error().empty()) {
    bench.SkipWithError(data.error().c_str());
    return;
  }
  FixedClock clock;
  ZeroRandom random;
  RunContext globals(clock, random, DataDir(data.path()));
  globals.user_name = "Zoe";
  const Line255 line(LineOf(static_cast<int>(bench.range(0))));
  ParsedSentence sentence;
  int16_t words = 0;
  for (auto _ : bench) {
    // Setting the line anew gives each pass the same text, whatever the last parse left behind.
    // This copy is part of the measured time.
    sentence.line = line;
    ParseSentence(globals, sentence);
    words = sentence.count;
    benchmark::DoNotOptimize(sentence);
  }
  // Uses the parser's own word count, not the requested one, so the rate is in parsed words per
  // second.
  bench.SetItemsProcessed(bench.iterations() * words);
  bench.counters["words"] = words;
}
BENCHMARK(BM_Parse)->Arg(1)->Arg(10)->Arg(30)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tavik
