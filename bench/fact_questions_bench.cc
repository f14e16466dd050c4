// bench_fact_questions --tavik PATH [--facts N] [--subjects N] [--runs N] [--asks N] [--work DIR]
//
// What a fact question costs beyond a plain turn when its key has many
// facts: the real tavik in plain mode on a lopsided memory (by default
// 1 000 000 facts over 80 subjects, so "the dog" and the user Zoe are the
// subjects of 12 500 facts each). Every figure comes from one measurement,
// the runs of all kinds taking turns:
//
// - each question is asked --asks times in a run of its own (name, the
//   questions, bye), --runs runs; a run's figure is the median of its
//   turns (line written to the next prompt read), the question's the
//   median over its runs, and its cost the difference to the same figure
//   of "hello there", and to that of a twin question about a key without
//   facts (whose answer is learned from alike);
// - the introduction's look-ups: a whole run that gives the name and says
//   bye as Zoe, whose opening remark looks up one of her facts, against the
//   same run as Cid, about whom no fact is stored (the seed is chosen so
//   that the remark draws a look-up);
// - --forget's selection, in process: a fresh data directory on the same
//   memory (as tavik-init opens it), the fact store's start and the facts
//   of Zoe (the subject of 12 500, the teller of a share of all) and of Kim
//   (the subject of 12 500, the teller of none) found through the index,
//   medians of --runs x --asks;
// - every turn's p99 against the median, and the peak resident set of each
//   conversation (VmHWM before bye).

#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "bench_fakes.h"
#include "child_process.h"
#include "figures.h"
#include "memory/facts.h"
#include "memory/forget_person.h"
#include "reference_data.h"
#include "storage/data_files.h"
#include "store/file_memory.h"
#include "text/convert.h"

namespace tavik::bench {
namespace {

using Clock = std::chrono::steady_clock;

struct Options {
  std::string tavik;
  std::string work;
  int facts = 1000000;
  int subjects = 80;
  int runs = 5;
  int asks = 10;
};

constexpr std::string_view kUsage =
    "Usage: bench_fact_questions --tavik PATH [--facts N] [--subjects N] [--runs N] [--asks N] "
    "[--work DIR]\n";

Options ParseOptions(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--tavik" && has_value) {
      o.tavik = std::filesystem::absolute(argv[++i]).string();
    } else if (arg == "--work" && has_value) {
      o.work = std::filesystem::absolute(argv[++i]).string();
    } else if (arg == "--facts" && has_value) {
      o.facts = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--subjects" && has_value) {
      o.subjects = std::max(2, std::atoi(argv[++i]));
    } else if (arg == "--runs" && has_value) {
      o.runs = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--asks" && has_value) {
      o.asks = std::max(1, std::atoi(argv[++i]));
    } else {
      std::fputs(kUsage.data(), stderr);
      std::exit(2);
    }
  }
  if (o.tavik.empty()) {
    std::fputs(kUsage.data(), stderr);
    std::exit(2);
  }
  if (o.work.empty()) o.work = std::filesystem::temp_directory_path().string() + "/bench-facts";
  return o;
}

std::string PromptOf(const std::string& name) {
  std::string prompt = "\n";
  for (const char c : name)
    prompt += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return prompt + "> ";
}

struct RunFigures {
  std::vector<double> turn_ms;
  double whole_ms = 0;  // from the start to the end of the process
  long peak_kib = 0;
  std::string output;  // up to the first turn's prompt
};

// One run: the name, each line in turn (timed to the next prompt), bye.
RunFigures Converse(const Options& o, const std::vector<std::string>& argv, const std::string& dir,
                    const std::string& name, const std::vector<std::string>& lines) {
  RunFigures run;
  const auto start = Clock::now();
  Child child(argv, dir, {}, o.work + "/tavik.stderr");
  if (!child.WaitFor("\n> ")) throw std::runtime_error("no name prompt: " + child.Output());
  child.Send(name + "\n");
  const std::string prompt = PromptOf(name);
  if (!child.WaitFor(prompt)) throw std::runtime_error("no turn prompt: " + child.Output());
  run.output = child.Output();
  for (const std::string& line : lines) {
    child.Clear();
    const auto sent = Clock::now();
    child.Send(line + "\n");
    if (!child.WaitFor(prompt)) {
      throw std::runtime_error("no prompt after \"" + line + "\": " + child.Output());
    }
    run.turn_ms.push_back(MsSince(sent, Clock::now()));
  }
  run.peak_kib = child.PeakKib();
  child.Clear();
  child.Send("bye\n");
  child.Finish();
  run.whole_ms = MsSince(start, Clock::now());
  if (!WIFEXITED(child.Status()) || WEXITSTATUS(child.Status()) != 0) {
    throw std::runtime_error("tavik did not end with status 0 after bye");
  }
  return run;
}

// The fact work of a question in process, as its rule does it, on a data
// directory that has been in use (its index read): "what is X" counts the
// facts about X and looks one up; "is X Y" does, for each split of its
// words, both ways, what the yes-no rule does without a trace: the count,
// the last fact (for the teller it leaves) and the other sides' keys
// tested for the other part. Each in a unit of work, as a turn has it.
struct FactWork {
  std::string name;
  std::function<void(RunContext&)> run;
};

void YesNoLookUps(RunContext& state, const std::vector<std::string>& words) {
  const auto join = [&](size_t first, size_t last) {
    Line255 text;
    for (size_t k = first; k <= last; ++k) {
      text.Append(words[k]);
      text.Append(' ');
    }
    return text;
  };
  bool yes = false;
  for (size_t j = 0; j + 1 < words.size(); ++j) {
    const Line255 left = join(0, j), right = join(j + 1, words.size() - 1);
    for (const auto& [key, part] : {std::pair{left, right}, std::pair{right, left}}) {
      FactReader facts(state);
      const int32_t count = facts.CountFactsAbout(key);
      if (count <= 0) continue;
      facts.FactAbout(key, count, true);
      if (yes) continue;
      const Word20 wanted = UpperWord(part);
      for (const Word20& side : facts.OtherSideKeys(key)) {
        yes = yes || side.view().find(wanted.view()) != std::string_view::npos;
      }
    }
  }
}

int Main(int argc, char** argv) {
  const Options o = ParseOptions(argc, argv);
  std::filesystem::create_directories(o.work);
  const std::string dir = o.work + "/lopsided";
  std::filesystem::remove_all(dir);
  WriteReferenceDataSet(dir, o.facts, kReferenceSeed, o.subjects);

  // The first run builds the index and keeps it in the side file, as a
  // run usually finds it. Then a seed whose opening remark looks a fact up.
  const std::string user = kReferenceUser;
  const std::string nobody = "Cid";  // in the people file; no fact about him
  std::vector<std::string> argv_base = {o.tavik};
  const RunFigures first = Converse(o, argv_base, dir, user, {});
  std::vector<std::string> tavik_argv;
  for (int seed = 1; seed <= 50 && tavik_argv.empty(); ++seed) {
    std::vector<std::string> with_seed = {o.tavik, "--seed", std::to_string(seed)};
    if (Converse(o, with_seed, dir, user, {}).output.find("told me that you are") !=
        std::string::npos) {
      tavik_argv = with_seed;
    }
  }
  if (tavik_argv.empty()) throw std::runtime_error("no seed among 1..50 looks a fact up");

  // Each question with a twin of the same kind about a key no fact
  // mentions: both are answered by the same rule, and the answer is learned
  // from the next line alike (a rewrite of sr.TVK that "hello there", whose
  // answer is not learned from, does not cost), so the difference between
  // the two is what the facts about the key cost.
  const std::vector<std::string> kinds = {"hello there", "what is the zebra?", "what is the dog?",
                                          "is the zebra plaid?", "is the dog big?"};
  const std::map<std::string, std::string> twin = {{"what is the dog?", "what is the zebra?"},
                                                   {"is the dog big?", "is the zebra plaid?"}};
  std::map<std::string, std::vector<double>> run_medians, turns;
  std::vector<double> all_turns, intro_user, intro_nobody;
  long peak_kib = first.peak_kib;
  // --forget's selection for the user (the subject of 12 500 facts and the
  // teller of a share of all) and for a name that is the subject of as
  // many but tells none.
  const std::vector<std::string> forgotten = {user, kNamedNobody};
  std::map<std::string, std::vector<double>> selection_ms;
  std::map<std::string, PersonFacts> selected;
  for (int r = 0; r < o.runs; ++r) {
    for (const std::string& kind : kinds) {
      const RunFigures run =
          Converse(o, tavik_argv, dir, user, std::vector<std::string>(o.asks, kind));
      run_medians[kind].push_back(Median(run.turn_ms));
      turns[kind].insert(turns[kind].end(), run.turn_ms.begin(), run.turn_ms.end());
      all_turns.insert(all_turns.end(), run.turn_ms.begin(), run.turn_ms.end());
      peak_kib = std::max(peak_kib, run.peak_kib);
    }
    intro_user.push_back(Converse(o, tavik_argv, dir, user, {}).whole_ms);
    intro_nobody.push_back(Converse(o, tavik_argv, dir, nobody, {}).whole_ms);
    for (int k = 0; k < o.asks; ++k) {
      for (const std::string& name : forgotten) {
        const auto start = Clock::now();
        FileMemory memory{DataDir(dir)};
        selected[name] = FactsOfPerson(memory, name);
        selection_ms[name].push_back(MsSince(start, Clock::now()));
      }
    }
  }

  // The fact work alone, in process.
  FixedClock clock;
  SeededRandom random(1);
  RunContext state(clock, random, DataDir(dir));
  state.user_name = user;
  const auto what = [](const char* subject) {
    return [subject](RunContext& g) {
      const Line255 key(subject);
      const int32_t n = g.random.Draw(CountFactsAbout(g, key)) + 1;
      FactAbout(g, key, n, true);
    };
  };
  const std::vector<FactWork> works = {
      {"what is the dog?", what("the dog ")},
      {"what is the zebra?", what("the zebra ")},
      {"is the dog big?",
       [](RunContext& g) {
         YesNoLookUps(g, {"the", "dog", "big"});
       }},
      {"is the zebra plaid?",
       [](RunContext& g) {
         YesNoLookUps(g, {"the", "zebra", "plaid"});
       }},
      {"the introduction's two look-ups for Zoe", [&](RunContext& g) {
         const Line255 key(user + " ");
         const int32_t n = g.random.Draw(CountFactsAbout(g, key)) + 1;
         FactAbout(g, key, n, false);
         FactAbout(g, key, n, false);
       }}};
  StartFacts(state);
  std::map<std::string, std::vector<double>> work_us;
  for (int k = 0; k < 20 * o.runs * o.asks; ++k) {
    for (const FactWork& work : works) {
      const auto start = Clock::now();
      {
        DataWork turn(state.data);
        work.run(state);
      }
      work_us[work.name].push_back(1000 * MsSince(start, Clock::now()));
    }
  }

  const double plain = Median(run_medians[kinds[0]]);
  std::printf(
      "%d facts over %d subjects (\"the dog\" and %s the subjects of %d each); "
      "%d runs of %d asks; tavik %s\n\n",
      o.facts, o.subjects, user.c_str(), o.facts / o.subjects, o.runs, o.asks,
      ("--seed " + tavik_argv[2]).c_str());
  std::printf(
      "| question | median of the run medians (ms) | beyond \"hello there\" (ms) | "
      "beyond its twin without facts (ms) | p99 of its turns (ms) |\n"
      "|---|---|---|---|---|\n");
  for (const std::string& kind : kinds) {
    const double median = Median(run_medians[kind]);
    const auto other = twin.find(kind);
    std::printf(
        "| %s | %s | %s | %s | %s |\n", kind.c_str(), Fixed(median, 3).c_str(),
        kind == kinds[0] ? "-" : Fixed(median - plain, 3).c_str(),
        other == twin.end() ? "-" : Fixed(median - Median(run_medians[other->second]), 3).c_str(),
        Fixed(Percentile(turns[kind], 99), 3).c_str());
  }
  const double intro = Median(intro_user) - Median(intro_nobody);
  std::printf("\n| whole runs and selections | value |\n|---|---|\n");
  std::printf(
      "| the introduction's look-ups: name and bye as %s against %s (ms) | %s (%s against "
      "%s) |\n",
      user.c_str(), nobody.c_str(), Fixed(intro, 3).c_str(), Fixed(Median(intro_user), 3).c_str(),
      Fixed(Median(intro_nobody), 3).c_str());
  for (const std::string& name : forgotten) {
    const PersonFacts& facts = selected[name];
    std::printf(
        "| --forget's selection of %s's facts, in process, start included (ms) | %s "
        "(%zu facts: %d told, %zu about) |\n",
        name.c_str(), Fixed(Median(selection_ms[name]), 3).c_str(), facts.numbers.size(),
        facts.told, facts.numbers.size() - static_cast<size_t>(facts.told));
  }
  std::printf("\n| the fact work alone, in process | median (µs) | p99 (µs) |\n|---|---|---|\n");
  for (const FactWork& work : works) {
    std::printf("| %s | %s | %s |\n", work.name.c_str(),
                Fixed(Median(work_us[work.name]), 1).c_str(),
                Fixed(Percentile(work_us[work.name], 99), 1).c_str());
  }
  std::printf("\n| figure | value |\n|---|---|\n");
  const double median = Median(all_turns), p99 = Percentile(all_turns, 99);
  std::printf("| every turn: median, p99, p99 / median | %s ms, %s ms, %s |\n",
              Fixed(median, 3).c_str(), Fixed(p99, 3).c_str(), Fixed(p99 / median, 2).c_str());
  std::printf("| the first run (builds the index): whole run, peak | %s ms, %.1f MiB |\n",
              Fixed(first.whole_ms, 1).c_str(), static_cast<double>(first.peak_kib) / 1024);
  std::printf("| peak resident set of any run (VmHWM) | %.1f MiB |\n",
              static_cast<double>(peak_kib) / 1024);
  return 0;
}

}  // namespace
}  // namespace tavik::bench

int main(int argc, char** argv) {
  try {
    return tavik::bench::Main(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_fact_questions: %s\n", e.what());
    return 1;
  }
}
