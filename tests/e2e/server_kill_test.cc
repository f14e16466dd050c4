// The server's kill test: tavik-serve on a loopback port, 50 conversations
// typing back to back, and the server killed with SIGKILL at a random
// moment of its life (starting, naming, chatting, committing), or every
// fifth time (--term-every) stopped with SIGTERM. After every end it checks that
//   - the data-set checker finds no fault (after SIGTERM: nothing at all);
//   - every turn whose answer a client began to receive is in the files:
//     its line in the transcript, and what it taught (a fact in the fact
//     files, a noun in the noun file), for an answer is typed only once the
//     turn's learning is on the disk;
//   - after SIGTERM the server exited 0 within 30 s.
// The next server starts on the same directory, which repairs what the
// kill left. The nouns taught in a round stay below the noun memory's size,
// so that none is replaced at random; a round starts afresh before that.
//
// Usage: tavik_server_killtest --serve PATH --work DIR [--kills N] [--seed S]
//                              [--connections C] [--term-every N]
// Exit status 0 when every end passed, 1 otherwise.

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "data_check.h"
#include "flag_pairs.h"
#include "home/data_set.h"
#include "load_client.h"
#include "unique_words.h"

namespace {

using tavik::load::Clock;
using tavik::load::ConnectionResult;
using tavik::load::LoadOptions;
using tavik::load::LoadRun;
using tavik::load::ServeProcess;
using tavik::testing::Word;

const char* const kNames[] = {"Ann", "Bob", "Cyd", "Dee", "Eve"};
// Lines that teach nothing that must be checked, and carry no article (an
// article makes the next word a noun to learn).
const char* const kPlainLines[] = {"hello Tavik", "do you like music", "good morning",
                                   "how are you", "I like cats", "you are funny"};
// The noun memory's size less one: below it no noun is replaced.
constexpr int kNounBudget = 48;

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// Bytes as C would write them, for a fault's message.
std::string Escaped(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\\') {
      out += "\\\\";
    } else if (byte >= 0x20 && byte < 0x7F) {
      out += c;
    } else {
      char code[8];
      std::snprintf(code, sizeof code, "\\x%02X", byte);
      out += code;
    }
  }
  return out;
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

struct Options {
  std::string serve;
  std::string work;
  int kills = 10;
  int connections = 50;
  int term_every = 5;  // every n-th end is a SIGTERM
  uint64_t seed = 0;
};

class ServerKillTest {
 public:
  explicit ServerKillTest(Options options) : o_(std::move(options)), random_(o_.seed) {}

  int Run() {
    std::filesystem::create_directories(o_.work);
    NewRound();
    for (end_ = 1; end_ <= o_.kills; ++end_) {
      if (nouns_sent_ > kNounBudget - o_.connections / 5 || FactBytes() > (4 << 20)) NewRound();
      OneEnd();
    }
    std::printf(
        "server killtest: %d ends (%d SIGKILL while chatting, %d SIGKILL before, %d SIGTERM), %d "
        "answered turns checked, %d faults, %d rounds; %d conversations each; seed %llu\n",
        o_.kills, busy_kills_, early_kills_, terms_, checked_, faults_, round_, o_.connections,
        static_cast<unsigned long long>(o_.seed));
    std::printf("%d passed, %d failed\n", o_.kills - failed_ends_, failed_ends_);
    return faults_ == 0 ? 0 : 1;
  }

 private:
  void Fault(const std::string& what) {
    ++faults_;
    if (!end_failed_) ++failed_ends_;
    end_failed_ = true;
    std::fprintf(stderr, "FAULT (end %d, round %d, %s): %s\n", end_, round_, dir_.c_str(),
                 what.c_str());
  }

  void NewRound() {
    ++round_;
    nouns_sent_ = 0;
    dir_ = o_.work + "/round-" + std::to_string(round_);
    std::filesystem::remove_all(dir_);
    tavik::CreateDataSet(dir_);
    // Delay 0, notice already seen.
    std::ofstream(dir_ + "/pause.TVK", std::ios::binary) << "0\r\n0\r\n10\r\n15\r\n1\r\n";
  }

  size_t FactBytes() const {
    std::error_code ignored;
    return std::filesystem::file_size(dir_ + "/is1.TVK", ignored);
  }

  // Connection i's k-th line: a fact, a noun while the round's budget
  // lasts, or a plain line; each fact and noun unique.
  std::string Line(int i, int k) {
    const uint64_t id = (static_cast<uint64_t>(end_) * 1000 + static_cast<uint64_t>(i)) * 1000 +
                        static_cast<uint64_t>(k);
    switch ((i + k) % 3) {
      case 0:
        return "my " + Word("zq", id) + " is big";
      case 1:
        if (nouns_sent_.fetch_add(1) < kNounBudget) return "I saw a " + Word("zn", id) + " today";
        return kPlainLines[id % std::size(kPlainLines)];
      default:
        return kPlainLines[id % std::size(kPlainLines)];
    }
  }

  void OneEnd() {
    end_failed_ = false;
    const bool term = o_.term_every > 0 && end_ % o_.term_every == 0;
    // A moment from the start up to well into the chatting.
    const auto end_after = std::chrono::microseconds(
        std::uniform_int_distribution<int>(0, 1500000)(random_));
    const std::string err_path = o_.work + "/serve-" + std::to_string(end_) + ".stderr";
    std::filesystem::remove(err_path);
    std::optional<ServeProcess> server;
    try {
      server.emplace(o_.serve, std::vector<std::string>{
                         "-C", dir_, "--max-conversations", "1000",
                         // Every client comes from 127.0.0.1.
                         "--max-conversations-per-address", "1000",
                         "--max-http-connections-per-address", "1000", "--seed",
                         std::to_string(end_)},
                     err_path);
    } catch (const std::exception& e) {
      return Fault(std::string("the server did not start: ") + e.what());
    }
    const auto started = Clock::now();
    LoadOptions options;
    options.port = server->port();
    options.connections = o_.connections;
    options.name = [](int i) { return std::string(kNames[i % std::size(kNames)]); };
    options.line = [this](int i, int k) { return Line(i, k); };
    std::vector<ConnectionResult> results;
    std::optional<int> status;
    {
      LoadRun run(options);
      std::thread ender([&] {
        std::this_thread::sleep_until(started + end_after);
        server->Signal(term ? SIGTERM : SIGKILL);
      });
      run.Connect(std::chrono::seconds(30));
      run.Go();
      // The server's end ends every connection; a SIGTERM lets the turns
      // under way finish first.
      if (!run.WaitUntil(started + end_after + std::chrono::seconds(30))) {
        Fault("connections still open 30 s after the server's end");
      }
      ender.join();
      run.Close();
      results = run.Results();
      status = server->Wait(std::chrono::seconds(30));
    }
    if (!status) {
      Fault(std::string(term ? "SIGTERM" : "SIGKILL") + " did not end the server within 30 s");
      server->Signal(SIGKILL);
      server->Wait(std::chrono::seconds(10));
      return;
    }
    bool chatted = false;
    for (const ConnectionResult& r : results) chatted = chatted || !r.turns.empty();
    if (term) {
      ++terms_;
      if (!WIFEXITED(*status) || WEXITSTATUS(*status) != 0) {
        Fault("after SIGTERM the server ended with status " + std::to_string(*status) + ": " +
              ReadWholeFile(err_path));
      }
    } else {
      (chatted ? busy_kills_ : early_kills_)++;
      if (!WIFSIGNALED(*status) && !(WIFEXITED(*status) && WEXITSTATUS(*status) == 0)) {
        Fault("the server ended with status " + std::to_string(*status) + " before its kill: " +
              ReadWholeFile(err_path));
      }
    }
    CheckFiles(results, term);
  }

  void CheckFiles(const std::vector<ConnectionResult>& results, bool clean) {
    const std::vector<tavik::Finding> findings = tavik::CheckDataSet(dir_);
    for (const tavik::Finding& finding : findings) {
      if (finding.kind == tavik::Finding::Kind::kFault || clean) {
        Fault(std::string(clean ? "after SIGTERM " : "") + "the checker finds: " + finding.Line());
      }
    }
    // Compared without regard to case: the line editor may capitalise the
    // line's first letter.
    const std::string facts = Lower(ReadWholeFile(dir_ + "/is1.TVK"));
    const std::string nouns = Lower(ReadWholeFile(dir_ + "/nouns.TVK"));
    const std::string transcript = Lower(ReadWholeFile(dir_ + "/TAVIK.TXT"));
    for (const ConnectionResult& r : results) {
      const std::string prompt = Lower(r.name);
      for (const tavik::load::Turn& turn : r.turns) {
        if (!turn.answered) continue;
        ++checked_;
        const std::string line = Lower(turn.line);
        if (transcript.find(prompt + "> " + line + "\r\n") == std::string::npos) {
          // What the client read for it tells a lost turn from a misread.
          const bool last = &turn == &r.turns.back();
          Fault("an answered turn is not in the transcript: " + prompt + "> " + line + " (turn " +
                std::to_string(&turn - r.turns.data() + 1) + " of " +
                std::to_string(r.turns.size()) + (r.error.empty() ? "" : ", " + r.error) +
                (last ? "; read after it: " + Escaped(r.last_turn_bytes) : "") + ")");
        }
        if (line.starts_with("my zq")) {
          const std::string subject = line.substr(0, line.find(" is "));
          if (facts.find(subject + " \r\n") == std::string::npos) {
            Fault("the fact of an answered turn is not in is1.TVK: " + line);
          }
        } else if (line.starts_with("i saw a zn")) {
          const std::string noun = line.substr(8, line.find(' ', 8) - 8);
          if (nouns.find(noun + "\r\n") == std::string::npos) {
            Fault("the noun of an answered turn is not in nouns.TVK: " + line);
          }
        }
      }
    }
  }

  Options o_;
  std::mt19937_64 random_;
  std::string dir_;
  std::atomic<int> nouns_sent_{0};
  int end_ = 0, round_ = 0, faults_ = 0, failed_ends_ = 0, checked_ = 0;
  int busy_kills_ = 0, early_kills_ = 0, terms_ = 0;
  bool end_failed_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  ::signal(SIGPIPE, SIG_IGN);
  Options options;
  std::string kills = "10", connections = "50", term_every = "5";
  std::string seed = std::to_string(Clock::now().time_since_epoch().count());
  if (!tavik::testing::ReadFlagPairs(argc, argv, "tavik_server_killtest",
                                     {{"--serve", &options.serve},
                                      {"--work", &options.work},
                                      {"--kills", &kills},
                                      {"--connections", &connections},
                                      {"--term-every", &term_every},
                                      {"--seed", &seed}}) ||
      options.serve.empty() || options.work.empty()) {
    std::fprintf(stderr,
                 "usage: tavik_server_killtest --serve PATH --work DIR [--kills N] [--seed S] "
                 "[--connections C] [--term-every N]\n");
    return 2;
  }
  options.kills = std::atoi(kills.c_str());
  options.connections = std::atoi(connections.c_str());
  options.term_every = std::atoi(term_every.c_str());
  options.seed = std::strtoull(seed.c_str(), nullptr, 10);
  options.serve = std::filesystem::absolute(options.serve);
  return ServerKillTest(options).Run();
}
