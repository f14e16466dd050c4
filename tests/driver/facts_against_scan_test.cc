// The fact look-ups and the fact questions through the index, against a
// reference that reads the fact files line by line as the memory is
// described: a lopsided memory (a few keys with hundreds of facts, as "you"
// and "my dog" gather them), a seeded conversation of questions with facts
// added, removed and edited from outside between the turns, and a new
// process that takes the index from its side file. Both sides must give the
// same answers, tellers and random draws.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "analysis/parser.h"
#include "memory/blind_responses.h"
#include "memory/facts.h"
#include "memory/forget_person.h"
#include "memory/matching.h"
#include "respond/fact_questions.h"
#include "respond/respond.h"
#include "respond/rules.h"
#include "storage/data_files.h"
#include "store/fact_store.h"
#include "support/fakes.h"
#include "support/file_memory_calls.h"
#include "text/convert.h"
#include "time_phrases/weekday.h"

namespace tavik {
namespace {

using testing::CrLf;
using testing::FakeClock;
using testing::ReadRawFile;
using testing::TempDir;
using testing::WriteRawFile;

const char* const kFactFileNames[] = {"is1.TVK", "is2.TVK", "is3.TVK"};

// Draws from a seed (SplitMix64), each noted with its range.
class SeededRandom : public Random {
 public:
  explicit SeededRandom(uint64_t seed) : state_(seed) {}
  std::vector<std::pair<int, int>> draws;

 protected:
  int DrawBelow(int n) override {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    const int value = static_cast<int>((z ^ (z >> 31)) % static_cast<uint64_t>(n));
    draws.emplace_back(n, value);
    return value;
  }

 private:
  uint64_t state_;
};

// One data directory and what a run on it has.
struct Side {
  Side(const std::string& path, uint64_t seed) : random(seed) { Open(path); }
  // A new process on the same directory.
  void Open(const std::string& path) {
    context = std::make_unique<RunContext>(clock, random, DataDir(path));
    context->user_name = "Ann";
  }
  FakeClock clock;
  SeededRandom random;
  std::unique_ptr<RunContext> context;
  ParsedSentence sentence;  // the one the turns reuse
};

// ---- The reference: the fact files read line by line ----

struct ScannedFacts {
  std::vector<std::string> files[3];  // lines as read, at most 255 bytes each
  std::vector<Word20> keys[2];        // UpperWord of each line of is1 and is2
};

ScannedFacts ScanFiles(const std::string& dir) {
  ScannedFacts facts;
  for (int f = 0; f < 3; ++f) {
    // The look-ups read a line before they test for the end: an empty file
    // is one empty line.
    facts.files[f] =
        LinesOf(ReadRawFile(dir, kFactFileNames[f]), Line255::kCapacity, ReadStyle::kReadFirst);
    if (f == 2) continue;
    for (const std::string& line : facts.files[f]) facts.keys[f].push_back(UpperWord(line));
  }
  return facts;
}

std::string LineOr(const std::vector<std::string>& lines, size_t number) {
  return number >= 1 && number <= lines.size() ? lines[number - 1] : std::string();
}

int32_t ScanCount(const ScannedFacts& facts, std::string_view key) {
  // SameKey, with each line's side of it taken once.
  const Word20 wanted = UpperWord(key);
  int32_t n = 0;
  for (int f = 0; f < 2; ++f)
    n += static_cast<int32_t>(std::count(facts.keys[f].begin(), facts.keys[f].end(), wanted));
  return n;
}

void UpcaseFirstLetter(std::string& text) {
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 32);
}

// The n-th fact about the key, counted over is1 and then is2, its other
// side and its teller; the four fixed keys; the mark for nothing found.
std::string ScanFact(const ScannedFacts& facts, RunContext& state, std::string_view key, int32_t n,
                     bool capitalise) {
  const Word20 wanted = UpperWord(key);
  int32_t matches = 0;
  size_t found = 0;
  std::string answer;
  for (int f = 0; f < 2 && found == 0; ++f) {
    const std::vector<Word20>& keys = facts.keys[f];
    for (size_t k = 1; k <= keys.size(); ++k) {
      if (keys[k - 1] == wanted) ++matches;
      if (matches == n) {
        found = k;
        break;
      }
    }
    if (found != 0) {
      answer = LineOr(facts.files[f == 0 ? 1 : 0], found);
      if (capitalise) UpcaseFirstLetter(answer);
    }
  }
  if (found == 0) answer = std::string(1, kMarkChar);
  if (found != 0) state.teller = LineOr(facts.files[2], found);
  if (SameKey(state.teller, state.user_name)) state.teller = "you";
  const std::string mark(1, kMarkChar);
  if (SameKey(key, "MY NAME "))
    answer = mark + "Your name is " + state.user_name.str() + ", silly!";
  if (SameKey(key, "YOUR NAME ")) answer = mark + "I told you, my name is Tavik!";
  if (SameKey(key, "TODAY ")) {
    answer = mark + "I believe that today is " + WeekdayName(state.clock).str() + ".";
  }
  if (SameKey(key, "YOUR BEST FRIEND ")) {
    answer = mark + state.user_name.str() + ", you are my best friend.";
  }
  if (!answer.empty() && answer[0] == kMarkChar) {
    state.teller = "***";
    answer.erase(0, 1);
  }
  return answer;
}

// "What is X", answered from a scan of the files.
void ScanDefinition(const ScannedFacts& facts, RunContext& state, Scan& s) {
  static const char* const kNoFact[] = {"I don't know the answer to that question...",
                                        "Beats me...", "Maybe you should tell me the answer..."};
  const Line255 subject = JoinWords(s.sentence, s.i + 2, s.sentence.count);
  const int32_t k = 1 + state.random.Draw(ScanCount(facts, subject.view()));
  const std::string fact = ScanFact(facts, state, subject.view(), k, true);
  if (fact.empty()) {
    s.answer = kNoFact[state.random.Draw(3)];
    return;
  }
  if (state.teller == "***") {
    s.answer = fact;
    return;
  }
  s.sentence.line = fact;
  const std::string verb = s.Word(1).str();
  std::string lead_in;
  switch (state.random.Draw(3)) {
    case 1:
      lead_in = "According to " + state.teller.str() + ", " + subject.str() + verb + " ";
      break;
    case 2:
      lead_in = "I believe the answer to that question is: ";
      break;
  }
  ParseSentence(state, s.sentence);
  s.answer = Line255(lead_in + RetellFact(state, s.sentence).str());
}

// "Is X Y", every split both ways over every fact, from a scan.
void ScanYesNo(const ScannedFacts& facts, RunContext& state, Scan& s) {
  static const char* const kNo[] = {
      "Never, never, never!",           "Not as far as I know!",
      "Not no way... not no how!!",     "I could sit here all day and ponder THAT question!",
      "It's possible, but not likely.", "Hmm... what do you think?"};
  static const char* const kYes[] = {"I believe so...", "Absolutely.", "From what I've heard, yes.",
                                     "As sure as the nose on my face."};
  bool yes = false;
  const int m = s.sentence.count;
  for (int j = 2; j <= m - 1; ++j) {
    const Line255 left = JoinWords(s.sentence, 2, j);
    const Line255 right = JoinWords(s.sentence, j + 1, m);
    for (const auto& [key, part] : {std::pair{left, right}, std::pair{right, left}}) {
      const Word20 wanted = UpperWord(part);
      const int32_t count = ScanCount(facts, key.view());
      for (int32_t k = 1; k <= count; ++k) {
        const std::string other = ScanFact(facts, state, key.view(), k, true);
        if (UpperWord(other).view().find(wanted.view()) != std::string_view::npos) yes = true;
      }
    }
  }
  s.answer = yes ? kYes[state.random.Draw(4)] : kNo[state.random.Draw(6)];
}

// The answer to a line with the definition and yes-no rules answered from
// the scan, and every other rule as the program has it.
std::string ScanAnswer(const ScannedFacts& facts, RunContext& state, ParsedSentence& sentence,
                       std::string_view line) {
  sentence.line = line;
  ParseSentence(state, sentence);
  for (int rule = 1; rule <= 30; ++rule) {
    bool found = false;
    Line255 reply;
    if (rule != 8 && rule != 9) {
      TryRule(state, sentence, rule, found, reply);
      if (found) return reply.str();
      continue;
    }
    const Rule& chosen = rule == 8 ? kDefinition : kYesNoQuestion;
    Line255 working;
    const int bound = sentence.count;
    state.last_blind_line = 0;
    for (int i = 1; i <= bound; ++i) {
      Scan scan{state, sentence, i, "", working};
      if (!chosen.fires(scan)) continue;
      BlindResponse(state, sentence.as_typed, false);
      if (rule == 8) {
        ScanDefinition(facts, state, scan);
      } else {
        ScanYesNo(facts, state, scan);
      }
    }
    if (working.empty()) continue;
    // The decoration one time in twenty: marked, an emoticon after a blank.
    if (state.random.Draw(20) == 0)
      return "\016" + working.str() + " :" + std::to_string(state.random.Draw(3));
    return working.str();
  }
  return "";
}

// The program's answer, with any decoration written as ScanAnswer writes it.
std::string ProgramAnswer(RunContext& state, ParsedSentence& sentence, std::string_view line) {
  sentence.line = line;
  ParseSentence(state, sentence);
  for (int rule = 1; rule <= 30; ++rule) {
    bool found = false;
    Line255 reply;
    const size_t before = static_cast<SeededRandom&>(state.random).draws.size();
    TryRule(state, sentence, rule, found, reply);
    if (!found) continue;
    const auto& draws = static_cast<SeededRandom&>(state.random).draws;
    std::string text = reply.str();
    // Decorated: the last two draws are the one in twenty and the emoticon.
    if (draws.size() >= before + 2 && draws[draws.size() - 2] == std::pair{20, 0} &&
        !text.empty() && text[0] == kMarkChar) {
      text = text.substr(0, text.rfind(' ')) + " :" + std::to_string(draws.back().second);
    }
    return text;
  }
  return "";
}

// ---- The memory ----

// A lopsided memory: "the dog" and "my cat" are the subjects of hundreds of
// facts, "big" the predicate of many; the dog is also a predicate; one of
// my cat's predicates starts with the mark; sides that agree on 20 bytes
// only, case variants, a character across the 20th byte.
std::vector<std::string> LopsidedFacts() {
  const std::vector<std::string> predicates = {"big ",
                                               "very big ",
                                               "small ",
                                               "a big dog ",
                                               "the dog ",
                                               "happy and big ",
                                               "abcdefghijklmnopqrstuvwxyz ",
                                               "ABCDEFGHIJKLMNOPQRST and more ",
                                               "caf\xc3\xa9 ",
                                               "aaaaaaaaaaaaaaaaaaa\xc3\xa9 and on ",
                                               "brown ",
                                               "in the garden "};
  const std::vector<std::string> subjects = {"the dog ", "The Dog ", "THE DOG ", "my cat ",
                                             "the sky ", "Bob ",     "Ann ",     "big "};
  const std::vector<std::string> tellers = {"Ann", "Bob", "Cid", "ann", ""};
  std::vector<std::string> lines[3];
  uint64_t x = 7;
  const auto next = [&](size_t n) {
    x = x * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<size_t>((x >> 33) % n);
  };
  for (int k = 0; k < 800; ++k) {
    // Three in four of the facts are about the dog or the cat.
    const size_t pick = next(8);
    std::string subject = pick < 4   ? subjects[next(3)]
                          : pick < 6 ? "my cat "
                                     : subjects[next(subjects.size())];
    std::string predicate = predicates[next(predicates.size())];
    if (subject == "my cat " && k % 97 == 0) predicate = "\016marked ";
    lines[0].push_back(subject);
    lines[1].push_back(predicate);
    lines[2].push_back(tellers[next(tellers.size())]);
  }
  return {CrLf(lines[0]), CrLf(lines[1]), CrLf(lines[2])};
}

// The keys the look-ups are tried on.
const std::vector<std::string> kKeys = {"the dog ",
                                        "THE DOG ",
                                        "my cat ",
                                        "big ",
                                        "very big ",
                                        "the sky ",
                                        "Bob ",
                                        "Ann ",
                                        "",
                                        "abcdefghijklmnopqrst",
                                        "ABCDEFGHIJKLMNOPQRSTUVWXYZ ",
                                        "caf\xc3\xa9 ",
                                        "nothing here ",
                                        "my name ",
                                        "today ",
                                        "marked "};

// The questions of the seeded conversation.
const std::vector<std::string> kQuestions = {
    "is the dog big",    "what is the dog",          "is the dog very big",
    "is big the dog",    "is the dog small",         "is my cat marked",
    "what is my cat",    "is the dog a big dog",     "are dogs big",
    "is the dog purple", "is the dog the dog",       "what is big",
    "is my cat brown",   "what is your name",        "is Bob big",
    "what is Ann",       "is the sky happy and big", "is the dog abcdefghijklmnopqrstuvwxyz"};

// The fact files written and changed as the memory is described: lines
// appended, each ended by CR LF; a removal that copies the lines it keeps
// of is1's, each with the lines beside it, ended by CR LF.
void ScanAppend(const std::string& dir, const std::string (&lines)[3]) {
  for (int f = 0; f < 3; ++f) {
    WriteRawFile(dir, kFactFileNames[f], ReadRawFile(dir, kFactFileNames[f]) + lines[f] + "\r\n");
  }
}

void ScanRemove(const std::string& dir, std::string_view subject, std::string_view predicate) {
  std::vector<std::string> lines[3];
  for (int f = 0; f < 3; ++f) {
    lines[f] = LinesOf(ReadRawFile(dir, kFactFileNames[f]), SIZE_MAX, ReadStyle::kTestFirst);
  }
  std::string kept[3];
  for (size_t k = 1; k <= lines[0].size(); ++k) {
    if (SameKey(lines[0][k - 1], subject) && SameKey(LineOr(lines[1], k), predicate)) continue;
    for (int f = 0; f < 3; ++f) kept[f] += LineOr(lines[f], k) + "\r\n";
  }
  for (int f = 0; f < 3; ++f) WriteRawFile(dir, kFactFileNames[f], kept[f]);
}

// The same memory in two directories: one for the program, one for the
// scan.
struct TwoMemories {
  TwoMemories() {
    const std::vector<std::string> facts = LopsidedFacts();
    for (const TempDir* dir : {&program_dir, &scan_dir}) {
      testing::WriteDataSet(dir->path(), {"BIG", "SMALL", "BROWN", "HAPPY"});
      WriteRawFile(dir->path(), "people.TVK", CrLf({"Ann", "Bob", "Cid"}));
      for (int f = 0; f < 3; ++f) WriteRawFile(dir->path(), kFactFileNames[f], facts[f]);
    }
    testing::WaitForNextTurn();
  }
  // Both directories get the same bytes in a fact file, as an edit from
  // outside between two turns.
  void EditBoth(int f, const std::string& bytes) {
    for (const TempDir* dir : {&program_dir, &scan_dir}) {
      WriteRawFile(dir->path(), kFactFileNames[f], bytes);
    }
    testing::WaitForNextTurn();
  }
  void ExpectSameFiles() const {
    for (const char* name : kFactFileNames) {
      EXPECT_EQ(ReadRawFile(program_dir.path(), name), ReadRawFile(scan_dir.path(), name)) << name;
    }
  }

  TempDir program_dir, scan_dir;
};

TEST(FactsAgainstScanTest, LookUpsGiveEveryFactAndTellerAsAScan) {
  TwoMemories memory;
  Side program(memory.program_dir.path(), 1), scan(memory.scan_dir.path(), 1);
  FactStore::Of(program.context->data).set_persist_from(0);
  StartFacts(*program.context);
  const char* const runs[] = {"index built", "index from the side file",
                              "is2 cut short, index built again", "is2 longer than is1",
                              "a removal from files of unequal length"};
  for (const char* run : runs) {
    SCOPED_TRACE(run);
    const ScannedFacts facts = ScanFiles(memory.scan_dir.path());
    for (const std::string& text : kKeys) {
      SCOPED_TRACE("key \"" + text + "\"");
      const Line255 key(text);
      const int32_t count = ScanCount(facts, text);
      ASSERT_EQ(CountFactsAbout(*program.context, key), count);
      FactReader reader(*program.context);
      std::set<std::string> sides, scanned;
      for (int32_t n = 1; n <= count + 1; ++n) {
        for (const bool capitalise : {false, true}) {
          const std::string expected = ScanFact(facts, *scan.context, text, n, capitalise);
          ASSERT_EQ(FactAbout(*program.context, key, n, capitalise).str(), expected) << "#" << n;
          ASSERT_EQ(program.context->teller, scan.context->teller) << "#" << n;
          if (n <= count && capitalise) scanned.insert(UpperWord(expected).str());
        }
      }
      for (const Word20& side : reader.OtherSideKeys(key)) sides.insert(side.str());
      EXPECT_EQ(sides, scanned);
    }
    KeepFactIndex(*program.context);
    if (run == runs[1]) {
      // The lines of is1 past the end of is2 have empty other sides.
      std::string is2 = ReadRawFile(memory.scan_dir.path(), "is2.TVK");
      for (int k = 0; k < 150; ++k) is2.erase(is2.rfind('\n', is2.size() - 2) + 1);
      memory.EditBoth(1, is2);
    }
    if (run == runs[2]) {
      // Back to as long as is1 and 60 lines more: lines of is2 whose other
      // side lies past the end of is1.
      std::string is2 = LopsidedFacts()[1];
      for (int k = 0; k < 60; ++k) is2 += "big \r\n";
      memory.EditBoth(1, is2);
    }
    if (run == runs[3]) {
      // Every fact that the dog is big goes, and is2's lines past is1.
      ParsedSentence sentence;
      sentence.line = "the dog is not big";
      ParseSentence(*program.context, sentence);
      ForgetFact(*program.context, sentence, 3);
      ScanRemove(memory.scan_dir.path(), "the dog ", "big ");
      memory.ExpectSameFiles();
      continue;  // the same process
    }
    program.Open(memory.program_dir.path());
    StartFacts(*program.context);
  }
}

TEST(FactsAgainstScanTest, ASeededConversationGivesTheSameAnswersTellersAndDraws) {
  for (const uint64_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    TwoMemories fresh;  // each seed on the memory as it was
    Side program(fresh.program_dir.path(), seed), scan(fresh.scan_dir.path(), seed);
    FactStore::Of(program.context->data).set_persist_from(0);
    StartFacts(*program.context);
    // Between rounds of questions the memory changes as a conversation and
    // the world change it: a fact appended, one removed, is2 edited from
    // outside (is1's index is then of another build), a new process.
    const std::vector<std::function<void()>> changes = {
        [] {},
        [&] {
          ParsedSentence sentence;
          sentence.line = "the dog is purple";
          ParseSentence(*program.context, sentence);
          AppendFact(*program.context, sentence, 3);
          ScanAppend(fresh.scan_dir.path(), {"the dog ", "purple ", "Ann"});
        },
        [&] {
          // Two removals: the first from the index in the side file, the
          // second from the one the first left in memory.
          for (const auto& [line, subject, predicate] :
               {std::tuple{"the dog is not big", "the dog ", "big "},
                std::tuple{"my cat is not brown", "my cat ", "brown "}}) {
            ParsedSentence sentence;
            sentence.line = line;
            ParseSentence(*program.context, sentence);
            ForgetFact(*program.context, sentence, 3);
            ScanRemove(fresh.scan_dir.path(), subject, predicate);
          }
        },
        [&] {
          std::string is2 = ReadRawFile(fresh.scan_dir.path(), "is2.TVK");
          const size_t at = is2.find("small");
          ASSERT_NE(at, std::string::npos);
          is2.replace(at, 5, "happy");
          fresh.EditBoth(1, is2);
        },
        [&] {
          KeepFactIndex(*program.context);
          program.Open(fresh.program_dir.path());
          StartFacts(*program.context);
        },
        // is2 cut short: the lines of is1 past its end have empty other
        // sides; then the index built again over files of unequal length.
        [&] {
          std::string is2 = ReadRawFile(fresh.scan_dir.path(), "is2.TVK");
          for (int k = 0; k < 150; ++k) is2.erase(is2.rfind('\n', is2.size() - 2) + 1);
          fresh.EditBoth(1, is2);
        },
        [&] { KeepFactIndex(*program.context); },
    };
    for (size_t round = 0; round < changes.size(); ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      changes[round]();
      fresh.ExpectSameFiles();
      for (const std::string& question : kQuestions) {
        SCOPED_TRACE(question);
        const ScannedFacts facts = ScanFiles(fresh.scan_dir.path());
        const size_t program_draws = program.random.draws.size();
        const size_t scan_draws = scan.random.draws.size();
        std::string answer;
        {
          DataWork turn(program.context->data);
          answer = ProgramAnswer(*program.context, program.sentence, question);
        }
        EXPECT_EQ(answer, ScanAnswer(facts, *scan.context, scan.sentence, question));
        EXPECT_EQ(program.context->teller, scan.context->teller);
        EXPECT_EQ(
            std::vector(program.random.draws.begin() + program_draws, program.random.draws.end()),
            std::vector(scan.random.draws.begin() + scan_draws, scan.random.draws.end()));
      }
    }
  }
}

// What forgetting a person leaves, from a scan: the facts the name told
// and those about it go, and its lines of people.TVK; the counts of each.
ForgottenPerson ScanForget(const std::string& dir, std::string_view name) {
  ForgottenPerson forgotten;
  std::vector<std::string> lines[3];
  for (int f = 0; f < 3; ++f) {
    lines[f] = LinesOf(ReadRawFile(dir, kFactFileNames[f]), SIZE_MAX, ReadStyle::kTestFirst);
  }
  const std::string key = Word20(name).str() + " ";
  std::string kept[3];
  for (size_t k = 1; k <= lines[0].size(); ++k) {
    if (SameKey(LineOr(lines[2], k), name)) {
      ++forgotten.facts_told;
    } else if (SameKey(lines[0][k - 1], key) || SameKey(LineOr(lines[1], k), key)) {
      ++forgotten.facts_about;
    } else {
      for (int f = 0; f < 3; ++f) kept[f] += LineOr(lines[f], k) + "\r\n";
    }
  }
  std::string people;
  for (const std::string& line :
       LinesOf(ReadRawFile(dir, "people.TVK"), SIZE_MAX, ReadStyle::kTestFirst)) {
    if (SameKey(line, name)) {
      ++forgotten.names;
    } else {
      people += line + "\r\n";
    }
  }
  if (forgotten.facts_told + forgotten.facts_about > 0) {
    for (int f = 0; f < 3; ++f) WriteRawFile(dir, kFactFileNames[f], kept[f]);
  }
  if (forgotten.names > 0) WriteRawFile(dir, "people.TVK", people);
  return forgotten;
}

TEST(FactsAgainstScanTest, ForgettingAPersonRemovesWhatAScanFinds) {
  TwoMemories memory;
  {
    // The index kept in its side file, as a run leaves it.
    DataDir data(memory.program_dir.path());
    FactStore::Of(data).set_persist_from(0);
    FactStore::Of(data).Start(data);
  }
  // Each name in turn, on what the names before it left: a teller who is
  // also a subject, another in another case, the subject of many facts who
  // told none, a name nothing mentions.
  for (const char* name : {"Bob", "ann", "the dog", "Nobody", "Cid"}) {
    SCOPED_TRACE(name);
    DataDir data(memory.program_dir.path());
    const ForgottenPerson got = ForgetPerson(data, name);
    const ForgottenPerson expected = ScanForget(memory.scan_dir.path(), name);
    EXPECT_EQ(got.facts_told, expected.facts_told);
    EXPECT_EQ(got.facts_about, expected.facts_about);
    EXPECT_EQ(got.names, expected.names);
    memory.ExpectSameFiles();
    EXPECT_EQ(ReadRawFile(memory.program_dir.path(), "people.TVK"),
              ReadRawFile(memory.scan_dir.path(), "people.TVK"));
    testing::WaitForNextTurn();
  }
}

}  // namespace
}  // namespace tavik
