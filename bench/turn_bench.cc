// One whole turn (line input, learning, parse, facts, the answer rules, the
// typewriter at delay 0, the transcript) on the reference data set, at 0,
// 1 000, 10 000 and 100 000 facts. Each iteration types the next reference
// line; the fact files are put back as generated whenever the lines start
// over, so the fact count stays near its nominal value.
//
//   BM_Turn/F/0: the whole mix of 200 reference lines.
//   BM_Turn/F/1: only the fact questions ("is X Y?", "what is X?", and the
//   same with "are").

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench_fakes.h"
#include "common/data_files.h"
#include "common/data_names.h"
#include "driver/conversation.h"
#include "driver/state.h"
#include "driver/turn.h"
#include "reference_data.h"

namespace tavik::bench {
namespace {

bool IsFactQuestion(const std::string& line) {
  std::string lower;
  for (char c : line) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  if (lower.find("you") != std::string::npos) return false;
  for (const char* start : {"is ", "are ", "what is ", "what are "}) {
    if (lower.starts_with(start)) return true;
  }
  return false;
}

std::string ScratchRoot() {
  const char* tmp = std::getenv("TMPDIR");
  return tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
}

// A reference data directory and a State running turns in it.
class TurnWorld {
 public:
  TurnWorld(int facts, std::vector<std::string> lines)
      : console_(std::move(lines)),
        random_(kReferenceSeed),
        dir_(MakeDir()),
        state_(console_, clock_, pause_, random_, DataDir(dir_)) {
    WriteReferenceDataSet(dir_, facts);
    for (const ReferenceFile& file : ReferenceDataSet(facts)) {
      if (file.name.starts_with("is")) facts_.push_back(file);
    }
    state_.UserName = kReferenceUser;
    state_.TypingDelay = 0;
    transcript_ = std::make_unique<AppendFile>(state_.data, kTranscriptName);
    conversation_.transcript = transcript_.get();
  }
  ~TurnWorld() {
    transcript_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  void Turn() { RunTurn(state_, conversation_); }
  bool StartsOver() const { return console_.Next() == 0; }
  void RestoreFacts() {
    for (const ReferenceFile& file : facts_) {
      std::ofstream(dir_ + "/" + file.name, std::ios::binary | std::ios::trunc) << file.content;
    }
  }

 private:
  static std::string MakeDir() {
    std::string pattern = ScratchRoot() + "/tavik-turn-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) return ScratchRoot() + "/tavik-turn-failed";
    return pattern;
  }

  LoopConsole console_;
  FixedClock clock_;
  NoPause pause_;
  SeededRandom random_;
  std::string dir_;
  State state_;
  Conversation conversation_;
  std::unique_ptr<AppendFile> transcript_;
  std::vector<ReferenceFile> facts_;
};

void BM_Turn(benchmark::State& bench) {
  const int facts = static_cast<int>(bench.range(0));
  std::vector<std::string> lines = ReferenceLines();
  if (bench.range(1) == 1) std::erase_if(lines, [](const auto& l) { return !IsFactQuestion(l); });
  const size_t mix = lines.size();
  try {
    TurnWorld world(facts, std::move(lines));
    for (auto _ : bench) {
      world.Turn();
      if (world.StartsOver()) {
        bench.PauseTiming();
        world.RestoreFacts();
        bench.ResumeTiming();
      }
    }
  } catch (const std::exception& e) {
    bench.SkipWithError(e.what());
    return;
  }
  bench.counters["facts"] = facts;
  bench.counters["lines"] = static_cast<double>(mix);
}
BENCHMARK(BM_Turn)
    ->ArgNames({"facts", "questions"})
    ->ArgsProduct({{0, 1000, 10000, 100000}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tavik::bench
