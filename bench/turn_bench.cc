// One whole turn (line input, learning, parse, facts, the answer rules, the
// typewriter at delay 0, the transcript) on the reference data set, at 0,
// 1 000, 10 000, 100 000 and 1 000 000 facts. Each iteration types the next reference
// line, once through the mix a run; the fact files are put back as generated
// whenever the lines start over, so the fact count stays near its nominal
// value.
//
//   BM_Turn/F/0: the whole mix of 200 reference lines.
//   BM_Turn/F/1: only the fact questions ("is X Y?", "what is X?", and the
//   same with "are").

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "reference_data.h"
#include "turn_world.h"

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

void BM_Turn(benchmark::State& bench) {
  const int facts = static_cast<int>(bench.range(0));
  std::vector<std::string> lines = ReferenceLines();
  if (bench.range(1) == 1) std::erase_if(lines, [](const auto& l) { return !IsFactQuestion(l); });
  const size_t mix = lines.size();
  if (static_cast<int64_t>(mix) != bench.max_iterations) {
    bench.SkipWithError("the iterations no longer cover the mix exactly once");
    return;
  }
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
// Each figure covers its mix exactly once: 200 turns for the whole mix, 40
// for the fact questions.
BENCHMARK(BM_Turn)
    ->ArgNames({"facts", "questions"})
    ->ArgsProduct({{0, 1000, 10000, 100000, 1000000}, {0}})
    ->Iterations(kReferenceLineCount)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Turn)
    ->ArgNames({"facts", "questions"})
    ->ArgsProduct({{0, 1000, 10000, 100000, 1000000}, {1}})
    ->Iterations(40)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tavik::bench
