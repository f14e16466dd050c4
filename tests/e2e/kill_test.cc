// The kill test: runs scripted conversations through tavik's plain console
// (typing delay 0) and kills each with SIGKILL at a random moment. After
// every kill it checks that
//   - the data-set checker finds no fault,
//   - every data file starts with what it held before the killed turn began
//     (the scripts only add: no denials, every memory below its size),
//   - the next conversation runs to "bye" and exits 0 with nothing on stderr,
//   - after it the checker finds nothing at all (tavik repaired what the
//     kill left) and the files still start with what they held.
//
// Usage: tavik_killtest --tavik PATH --work DIR [--kills N] [--seed S]
// Exit status 0 when every kill passed, 1 otherwise.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "data_check.h"
#include "home/data_set.h"
#include "tavik_process.h"

namespace {

using Clock = std::chrono::steady_clock;
using tavik::testing::Tavik;

// Every file a conversation writes; pause.TVK is rewritten with new values
// and only checked by the checker.
const char* const kMemoryFiles[] = {"br.TVK",  "sr.TVK",  "nouns.TVK",  "sent.TVK", "is1.TVK",
                                    "is2.TVK", "is3.TVK", "people.TVK", "ad.TVK",   "TAVIK.TXT"};

// Lines that only add: facts, nouns and sentence frames, greetings, questions.
// No "not", no contraction, no DO NOT SAY THAT; fewer than 50 different
// lines (by their first 20 characters), so br never fills.
const char* const kLines[] = {
    "my dog is big",         "the sky is blue today",  "I saw an elephant in the zoo",
    "hello Tavik",           "what is the time",       "cats are nice animals",
    "I like the red car",    "do you like music",      "the weather is lovely",
    "my sister is a doctor", "where is the station",   "I read a book about the sea",
    "you are funny",         "tell me about the moon", "",
    "bananas are yellow",    "I have a green bicycle", "why is the grass green",
    "Ann is my friend",      "good morning",           "the house has a garden",
    "I want a cup of tea",   "music is my hobby",      "a table is furniture",
};
const char* const kNames[] = {"Ann", "bob", "Cyd", "dee", "Eve"};

std::string Upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

std::optional<std::string> ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

size_t CountLines(const std::string& text) {
  size_t n = 0;
  for (char c : text) n += c == '\n';
  return n;
}

using Snapshot = std::map<std::string, std::string>;

Snapshot TakeSnapshot(const std::string& dir) {
  Snapshot snapshot;
  for (const char* name : kMemoryFiles) {
    snapshot[name] = ReadWholeFile(dir + "/" + name).value_or("<missing>");
  }
  return snapshot;
}

struct Options {
  std::string tavik;
  std::string work;
  int kills = 30;
  uint64_t seed = 0;
};

class KillTest {
 public:
  explicit KillTest(Options options) : o_(std::move(options)), random_(o_.seed) {}

  int Run() {
    std::filesystem::create_directories(o_.work);
    NewRound();
    for (kill_ = 1; kill_ <= o_.kills; ++kill_) {
      if (NearLimits()) NewRound();
      OneKill();
    }
    std::printf(
        "killtest: %d kills (%d during a turn's work, %d while tavik waited for input, %d at "
        "start), %d conversations after kills, %d faults, %d rounds; a turn took about %.1f ms, a "
        "start %.1f ms; seed %llu\n",
        o_.kills, busy_kills_, idle_kills_, start_kills_, clean_runs_, faults_, round_,
        turn_us_ / 1000, start_us_ / 1000, static_cast<unsigned long long>(o_.seed));
    std::printf("%d passed, %d failed\n", o_.kills - failed_kills_, failed_kills_);
    return faults_ == 0 ? 0 : 1;
  }

 private:
  void Fault(const std::string& what) {
    ++faults_;
    if (!kill_failed_) ++failed_kills_;
    kill_failed_ = true;
    std::fprintf(stderr, "FAULT (kill %d, round %d, %s): %s\n", kill_, round_, dir_.c_str(),
                 what.c_str());
  }

  void NewRound() {
    ++round_;
    dir_ = o_.work + "/round-" + std::to_string(round_);
    std::filesystem::remove_all(dir_);
    tavik::CreateDataSet(dir_);
    // Delay 0, notice already seen.
    std::ofstream(dir_ + "/pause.TVK", std::ios::binary) << "0\r\n0\r\n10\r\n15\r\n1\r\n";
  }

  // Rounds start afresh long before any memory could fill, so that a full
  // memory's random replacement never breaks the prefix comparison.
  bool NearLimits() {
    const auto lines = [&](const char* name) {
      return CountLines(ReadWholeFile(dir_ + "/" + name).value_or(""));
    };
    return lines("br.TVK") > 30 || lines("sr.TVK") > 60 || lines("nouns.TVK") > 35 ||
           lines("sent.TVK") > 60 || lines("people.TVK") > 8 || lines("TAVIK.TXT") > 3000;
  }

  std::vector<std::string> Script(size_t count) {
    std::vector<std::string> lines;
    for (size_t i = 0; i < count; ++i) {
      lines.emplace_back(kLines[Draw(std::size(kLines))]);
    }
    return lines;
  }

  size_t Draw(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random_); }

  // A pause of up to 1.2 times the estimated length of the step.
  void RandomPause(double estimate_us) {
    const double us = std::uniform_real_distribution<double>(0, 1.2 * estimate_us)(random_);
    const timespec t{static_cast<time_t>(us / 1e6),
                     static_cast<long>(static_cast<long long>(us * 1000) % 1000000000)};
    ::nanosleep(&t, nullptr);
  }

  static double Micros(Clock::duration d) {
    return std::chrono::duration<double, std::micro>(d).count();
  }

  void OneKill() {
    kill_failed_ = false;
    const std::string name = kNames[Draw(std::size(kNames))];
    const std::string prompt = Upper(name) + "> ";
    const std::vector<std::string> lines = Script(3 + Draw(6));
    // Step 0 is the start, 1 the name, 2.. the lines, the last "bye".
    const size_t steps = lines.size() + 3;
    const size_t killed_step = Draw(steps);
    const std::string err_path = o_.work + "/stderr-killed";

    Snapshot before;
    if (killed_step == 0) before = TakeSnapshot(dir_);
    {
      Tavik tavik(o_.tavik, dir_, err_path);
      const auto started = Clock::now();
      bool idle = false;
      if (killed_step == 0) {
        RandomPause(start_us_);
        idle = tavik.WaitForPrompt("> ", std::chrono::milliseconds(0));
        tavik.Kill();
        ++start_kills_;
      } else {
        if (!tavik.WaitForPrompt("> ", std::chrono::seconds(30))) {
          return Fault("no name prompt; output: " + tavik.output());
        }
        start_us_ = 0.8 * start_us_ + 0.2 * Micros(Clock::now() - started);
        for (size_t step = 1; step < steps; ++step) {
          const bool last = step == steps - 1;
          const std::string line = step == 1 ? name : last ? "bye" : lines[step - 2];
          if (step == killed_step) {
            before = TakeSnapshot(dir_);
            const size_t seen = tavik.output_size();
            tavik.Send(line);
            RandomPause(turn_us_);
            idle = !last && tavik.WaitForPrompt(prompt, std::chrono::milliseconds(0)) &&
                   tavik.output_size() > seen;
            const int status = tavik.Kill();
            if (WIFEXITED(status)) {
              // It finished the conversation before the kill arrived.
              idle = true;
              if (WEXITSTATUS(status) != 0) {
                Fault("exit status " + std::to_string(WEXITSTATUS(status)) + " before the kill");
              }
            }
            (idle ? idle_kills_ : busy_kills_)++;
            break;
          }
          const auto sent = Clock::now();
          tavik.Send(line);
          if (last) break;  // never reached: bye is always the killed step or after it
          if (!tavik.WaitForPrompt(prompt, std::chrono::seconds(30))) {
            return Fault("no prompt after \"" + line + "\"; output tail: " + Tail(tavik.output()));
          }
          turn_us_ = 0.8 * turn_us_ + 0.2 * Micros(Clock::now() - sent);
        }
      }
      (void)idle;
    }
    const std::string err = ReadWholeFile(err_path).value_or("");
    if (!err.empty()) Fault("the killed tavik wrote to stderr: " + err);

    CheckAfterKill(before, "after the kill");
    RunCleanConversation();
    CheckAfterKill(before, "after the next conversation");
    ExpectNothingToRepair();
  }

  static std::string Tail(const std::string& text) {
    return text.size() > 300 ? text.substr(text.size() - 300) : text;
  }

  void CheckAfterKill(const Snapshot& before, const std::string& when) {
    for (const auto& finding : tavik::CheckDataSet(dir_)) {
      if (finding.kind == tavik::Finding::Kind::kFault) {
        Fault("checker " + when + ": " + finding.Line());
      }
    }
    const Snapshot after = TakeSnapshot(dir_);
    for (const auto& [name, old_content] : before) {
      const std::string& now = after.at(name);
      if (now.compare(0, old_content.size(), old_content) != 0) {
        Fault(name + " " + when + " does not start with what it held before the killed turn (" +
              std::to_string(old_content.size()) + " bytes then, " + std::to_string(now.size()) +
              " now)");
      }
    }
  }

  void RunCleanConversation() {
    ++clean_runs_;
    const std::string name = kNames[Draw(std::size(kNames))];
    const std::string err_path = o_.work + "/stderr-next";
    Tavik tavik(o_.tavik, dir_, err_path);
    tavik.Send(name);
    for (const std::string& line : Script(2)) tavik.Send(line);
    tavik.Send("bye");
    tavik.CloseInput();
    if (!tavik.WaitForEnd(std::chrono::seconds(60))) {
      Fault("the next conversation did not end within 60 s");
      return;
    }
    const int status = tavik.Reap();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      Fault("the next conversation ended with status " +
            std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)) +
            "; output tail: " + Tail(tavik.output()));
    }
    const std::string tail = Tail(tavik.output());
    if (tail.find(Upper(name) + "> bye\n") == std::string::npos) {
      Fault("the next conversation did not reach bye; output tail: " + tail);
    }
    const std::string err = ReadWholeFile(err_path).value_or("");
    if (!err.empty()) Fault("the next conversation wrote to stderr: " + err);
  }

  // A finished conversation leaves nothing for the checker to remark on:
  // whatever the kill left was repaired.
  void ExpectNothingToRepair() {
    for (const auto& finding : tavik::CheckDataSet(dir_)) {
      Fault("after the next conversation the checker still finds: " + finding.Line());
    }
  }

  Options o_;
  std::mt19937_64 random_;
  std::string dir_;
  int kill_ = 0, round_ = 0, faults_ = 0, failed_kills_ = 0, clean_runs_ = 0;
  int busy_kills_ = 0, idle_kills_ = 0, start_kills_ = 0;
  bool kill_failed_ = false;
  double start_us_ = 20000, turn_us_ = 20000;
};

}  // namespace

int main(int argc, char** argv) {
  ::signal(SIGPIPE, SIG_IGN);
  Options options;
  options.seed = static_cast<uint64_t>(Clock::now().time_since_epoch().count());
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    const std::string value = argv[i + 1];
    if (flag == "--tavik") {
      options.tavik = value;
    } else if (flag == "--work") {
      options.work = value;
    } else if (flag == "--kills") {
      options.kills = std::atoi(value.c_str());
    } else if (flag == "--seed") {
      options.seed = std::strtoull(value.c_str(), nullptr, 10);
    } else {
      std::fprintf(stderr, "tavik_killtest: unknown option %s\n", flag.c_str());
      return 2;
    }
  }
  if (options.tavik.empty() || options.work.empty()) {
    std::fprintf(stderr, "usage: tavik_killtest --tavik PATH --work DIR [--kills N] [--seed S]\n");
    return 2;
  }
  options.tavik = std::filesystem::absolute(options.tavik);
  return KillTest(options).Run();
}
