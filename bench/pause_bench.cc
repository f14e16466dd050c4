// How long a typed line of 40 characters at 5 ms a character takes: the
// typewriter's deadline-kept pauses against plain relative sleeps. The ideal
// is 200 ms; compare the two figures of one run.

#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

#include "platform/system_services.h"

namespace {

constexpr int kCharacters = 40;
constexpr int kDelayMs = 5;

void BM_DeadlinePauses(benchmark::State& state) {
  for (auto _ : state) {
    tavik::SystemPause pause;
    for (int i = 0; i < kCharacters; ++i) pause.Wait(kDelayMs);
  }
}
BENCHMARK(BM_DeadlinePauses)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

void BM_RelativeSleeps(benchmark::State& state) {
  for (auto _ : state) {
    for (int i = 0; i < kCharacters; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(kDelayMs));
    }
  }
}
BENCHMARK(BM_RelativeSleeps)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

}  // namespace
