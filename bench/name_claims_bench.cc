// What the name question of a server's conversation costs: UseName on a
// claims file of 0, 64 and 4096 claims (the most it takes), for a claimant
// who comes back (the whole file read and compared), inside one unit of
// memory work as the gate makes it; and the SHA-256 of one visitor key.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "memory/name_claims.h"
#include "memory/sha256.h"
#include "storage/data_files.h"
#include "store/file_memory.h"

namespace tavik {
namespace {

constexpr std::string_view kKey = "kG3xv7w_Q2p-9TzR4mYb1cN8sLdF6hJ0aE5uWqXiVoK";

// A temporary directory holding a claims file of `claims` names, the last
// of them kKey's "Zed".
class ClaimsDir {
 public:
  explicit ClaimsDir(int claims) {
    char pattern[] = "/tmp/tavik-claims-bench-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) std::abort();
    path_ = pattern;
    std::vector<std::string> lines;
    for (int i = 1; i < claims; ++i) {
      lines.push_back(Sha256Hex("key " + std::to_string(i)) + " Name" + std::to_string(i));
    }
    if (claims > 0) lines.push_back(Sha256Hex(kKey) + " Zed");
    RewriteFile(DataDir(path_), kNameClaimsName, lines);
  }
  ~ClaimsDir() { std::filesystem::remove_all(path_); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

void BM_ClaimantComesBack(benchmark::State& state) {
  const int claims = static_cast<int>(state.range(0));
  ClaimsDir dir(claims);
  const DataDir data(dir.path());
  FileMemory memory(data);
  const NameUse expected = claims > 0 ? NameUse::kOwn : NameUse::kClaimed;
  for (auto _ : state) {
    DataWork work(data);
    const NameUse use = UseName(memory, "zed", kKey);
    if (use != expected) state.SkipWithError("unexpected answer");
    benchmark::DoNotOptimize(use);
    if (claims == 0) {  // the claim made: take it back, outside the figure
      state.PauseTiming();
      ReleaseName(memory, "Zed");
      state.ResumeTiming();
    }
  }
}
BENCHMARK(BM_ClaimantComesBack)->ArgName("claims")->Arg(0)->Arg(64)->Arg(4096);

void BM_KeyDigest(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(Sha256Hex(kKey));
}
BENCHMARK(BM_KeyDigest);

}  // namespace
}  // namespace tavik
