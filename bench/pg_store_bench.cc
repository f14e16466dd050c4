// The memory in PostgreSQL, on a throwaway cluster on this machine reached
// over its Unix socket (tests/pg/cluster.sh, started in the build tree and
// stopped at the end; TAVIK_BENCH_STORE_URL names another server instead):
//
//   BM_PgImport: tavik-init's import of the reference data set with 1 000 000
//   facts (COPY), one run.
//   BM_PgTurn/F: one unit of work with a typical turn's store operations on
//   the reference memory with F facts: a Recall of every small memory, a
//   Keep of the learned replies and of the blind responses, a fact told, a
//   count and an n-th look-up with the fact's text and teller, two
//   transcript lines. `round_trips` counts the statements sent per unit.
//   BM_PgEmptyUnit: a unit that reads the small memories and changes nothing.
//   BM_FileTurn/F: the same unit on the data files of the same memory
//   (FileMemory), for the ratio within one run.
//   BM_PgCountFactsAbout, BM_PgNthFactAbout: the look-ups at 1 000 000
//   facts, for the subject of the middle fact and for the
//   most common predicate (both some thousands); the n-th is the middle one.
//   BM_PgFactCount: count(*) of the facts at 1 000 000.
//
// Without PostgreSQL every benchmark is skipped with the reason.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "pgstore/pg_memory.h"
#include "pgstore/schema.h"
#include "pgstore/store_transfer.h"
#include "store/file_memory.h"
#include "reference_data.h"

namespace tavik::bench {
namespace {

constexpr int kManyFacts = 1000000;

std::string Shell(const std::string& command) {
  std::string output;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[512];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
    if (pclose(pipe) != 0) return "";
  }
  while (!output.empty() && output.back() == '\n') output.pop_back();
  return output;
}

// `url` naming database `name` (the cluster's URLs name "tavik").
std::string WithDatabase(const std::string& url, const std::string& name) {
  const size_t at = url.find("/tavik?");
  return at == std::string::npos ? url : url.substr(0, at + 1) + name + url.substr(at + 6);
}

// The server and the two memories the benchmarks use, made on first use.
class BenchStores {
 public:
  static BenchStores& Get() {
    static BenchStores stores;
    return stores;
  }
  const std::string& why() const { return why_; }
  bool ready() const { return why_.empty(); }
  const std::string& small() const { return small_; }
  // The 1 000 000-fact memory; its import time in seconds.
  const std::string& many() {
    if (many_.empty() && ready()) many_ = Imported("facts_1m", kManyFacts, &import_seconds_);
    return many_;
  }
  double import_seconds() const { return import_seconds_; }

  ~BenchStores() {
    if (!cluster_dir_.empty()) Shell("bash " + script_ + " stop '" + cluster_dir_ + "' >/dev/null 2>&1");
  }

 private:
  BenchStores() : script_(std::string(TAVIK_SOURCE_DIR) + "/tests/pg/cluster.sh") {
    if (const char* url = std::getenv("TAVIK_BENCH_STORE_URL"); url != nullptr && *url != '\0') {
      server_ = url;
    } else if (Shell("bash " + script_ + " available && echo yes") != "yes") {
      why_ = "PostgreSQL not available: it is not installed";
      return;
    } else {
      cluster_dir_ = std::string(TAVIK_BENCH_CLUSTER_DIR);
      server_ = Shell("bash " + script_ + " start '" + cluster_dir_ + "' 2>&1");
      if (server_.rfind("postgresql:", 0) != 0) {
        why_ = "PostgreSQL not available: the cluster did not start: " + server_;
        return;
      }
    }
    try {
      small_ = Imported("facts_1k", 1000, nullptr);
    } catch (const std::exception& error) {
      why_ = error.what();
    }
  }

  // A database `name` holding the reference memory with `facts` facts.
  std::string Imported(const std::string& name, int facts, double* seconds) {
    const std::string dir = std::filesystem::temp_directory_path() /
                            ("tavik-pg-bench-" + std::to_string(getpid()) + "-" + name);
    WriteReferenceDataSet(dir, facts);
    {
      PgConnection server(server_);
      server.Exec("DROP DATABASE IF EXISTS " + name);
      server.Exec("CREATE DATABASE " + name);
    }
    const std::string url = WithDatabase(server_, name);
    PgConnection connection(url);
    UpgradeSchema(connection);
    const auto start = std::chrono::steady_clock::now();
    ImportStore(DataDir(dir), connection);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (seconds != nullptr) *seconds = took.count();
    std::filesystem::remove_all(dir);
    return url;
  }

  std::string script_, cluster_dir_, server_, why_, small_, many_;
  double import_seconds_ = 0;
};

void BM_PgImport(benchmark::State& state) {
  BenchStores& stores = BenchStores::Get();
  if (!stores.ready()) return state.SkipWithError(stores.why().c_str());
  for (auto _ : state) {
    const std::string& url = stores.many();
    benchmark::DoNotOptimize(url);
    state.SetIterationTime(stores.import_seconds());
  }
  state.counters["facts"] = kManyFacts;
}
BENCHMARK(BM_PgImport)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The subject of the fact in the middle of the memory as imported (`facts`
// facts): one of many with a few facts each.
std::string MiddleSubject(PgMemory& store, int facts) {
  return std::string(store.connection()
                         .Run("SELECT subject FROM facts WHERE id = $1", {TextParam(std::to_string(facts / 2))})
                         .Value(0, 0));
}

// One unit of work with a typical turn's store operations; `turn` makes
// each unit's changes new.
void TurnOperations(MemoryStore& store, TranscriptLines& transcript, const std::string& subject,
                    int64_t turn) {
  store.BeginWork();
  std::vector<std::string> replies, blind;
  for (const SmallMemory memory : kAllSmallMemories) {
    if (memory == SmallMemory::kNameClaims) continue;  // a server's, read by the name question only
    std::vector<std::string> lines = store.Recall(memory, 255, ReadStyle::kTestFirst);
    if (memory == SmallMemory::kLearnedReplies) replies = std::move(lines);
    if (memory == SmallMemory::kBlindResponses) blind = std::move(lines);
  }
  // A reply learned for one remark, a blind response replaced.
  const auto at = static_cast<size_t>(turn);
  if (replies.size() >= 2) replies[(at % (replies.size() / 2)) * 2 + 1] = "reply " + std::to_string(turn);
  if (!blind.empty()) blind[at % blind.size()] = "blind " + std::to_string(turn);
  store.Keep(SmallMemory::kLearnedReplies, replies);
  store.Keep(SmallMemory::kBlindResponses, blind);
  store.TellFact({"my cat ", "number " + std::to_string(turn) + " ", kReferenceUser});
  const int32_t count = store.CountFactsAbout(FactPart::kSubject, subject);
  const uint32_t nth = store.NthFactAbout(FactPart::kSubject, subject, (count + 1) / 2);
  benchmark::DoNotOptimize(store.FactText(FactPart::kPredicate, nth, 255));
  benchmark::DoNotOptimize(store.FactText(FactPart::kTeller, nth, 255));
  transcript.WriteLine("ZOE> my cat is number " + std::to_string(turn));
  transcript.WriteLine("TAVIK> I see.");
  store.EndWork();
}

void BM_PgTurn(benchmark::State& state) {
  BenchStores& stores = BenchStores::Get();
  if (!stores.ready()) return state.SkipWithError(stores.why().c_str());
  const int facts = static_cast<int>(state.range(0));
  PgMemory store(facts == kManyFacts ? stores.many() : stores.small());
  const std::string subject = MiddleSubject(store, facts);
  auto transcript = store.OpenTranscript();
  const uint64_t trips_before = store.connection().round_trips();
  int64_t turn = 0;
  for (auto _ : state) TurnOperations(store, *transcript, subject, ++turn);
  transcript->Close();
  state.counters["facts"] = static_cast<double>(state.range(0));
  state.counters["round_trips"] = benchmark::Counter(
      static_cast<double>(store.connection().round_trips() - trips_before) / static_cast<double>(turn));
}
BENCHMARK(BM_PgTurn)->Arg(1000)->Arg(kManyFacts)->Unit(benchmark::kMicrosecond)->UseRealTime();

// A unit that reads the small memories and changes nothing: the floor of a
// turn (BEGIN with the read, COMMIT).
void BM_PgEmptyUnit(benchmark::State& state) {
  BenchStores& stores = BenchStores::Get();
  if (!stores.ready()) return state.SkipWithError(stores.why().c_str());
  PgMemory store(stores.small());
  for (auto _ : state) {
    store.BeginWork();
    benchmark::DoNotOptimize(store.Contents(SmallMemory::kLearnedReplies));
    store.EndWork();
  }
}
BENCHMARK(BM_PgEmptyUnit)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The same operations on the data files of the same memory, for the ratio.
void BM_FileTurn(benchmark::State& state) {
  const std::string dir = std::filesystem::temp_directory_path() /
                          ("tavik-file-bench-" + std::to_string(getpid()));
  WriteReferenceDataSet(dir, static_cast<int>(state.range(0)));
  {
    FileMemory store{DataDir(dir)};
    store.StartFacts();
    const uint32_t middle = static_cast<uint32_t>(store.FactCount() / 2);
    const std::string subject = store.FactText(FactPart::kSubject, middle, 255);
    auto transcript = store.OpenTranscript();
    int64_t turn = 0;
    for (auto _ : state) TurnOperations(store, *transcript, subject, ++turn);
    transcript->Close();
  }
  std::filesystem::remove_all(dir);
  state.counters["facts"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_FileTurn)->Arg(1000)->Arg(kManyFacts)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The most common predicate key of the 1 000 000 facts.
std::string CommonPredicate(PgMemory& store) {
  return std::string(store.connection()
                         .Run("SELECT predicate_key FROM facts GROUP BY predicate_key "
                              "ORDER BY count(*) DESC LIMIT 1")
                         .Value(0, 0));
}

void LookUps(benchmark::State& state, bool nth) {
  BenchStores& stores = BenchStores::Get();
  if (!stores.ready()) return state.SkipWithError(stores.why().c_str());
  PgMemory store(stores.many());
  const bool common = state.range(0) == 1;
  const FactPart side = common ? FactPart::kPredicate : FactPart::kSubject;
  const std::string key = common ? CommonPredicate(store) : MiddleSubject(store, kManyFacts);
  const int32_t count = store.CountFactsAbout(side, key);
  for (auto _ : state) {
    if (nth) {
      benchmark::DoNotOptimize(store.NthFactAbout(side, key, (count + 1) / 2));
    } else {
      benchmark::DoNotOptimize(store.CountFactsAbout(side, key));
    }
  }
  state.counters["facts_about"] = count;
}
void BM_PgCountFactsAbout(benchmark::State& state) { LookUps(state, false); }
void BM_PgNthFactAbout(benchmark::State& state) { LookUps(state, true); }
BENCHMARK(BM_PgCountFactsAbout)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_PgNthFactAbout)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_PgFactCount(benchmark::State& state) {
  BenchStores& stores = BenchStores::Get();
  if (!stores.ready()) return state.SkipWithError(stores.why().c_str());
  PgMemory store(stores.many());
  for (auto _ : state) benchmark::DoNotOptimize(store.FactCount());
  state.counters["facts"] = static_cast<double>(store.FactCount());
}
BENCHMARK(BM_PgFactCount)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace tavik::bench
