#include "reference_data.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <stdexcept>

#include "home/data_set.h"
#include "text/convert.h"

namespace tavik::bench {

// Only the addition touches state_; the xor, shift and multiply steps work on the copy z. Unsigned
// arithmetic wraps by definition, so overflow is harmless and gives the same values everywhere.
uint64_t SeededDraws::Next() {
  uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

// The remainder favours small values by less than n / 2^64, which does not matter for lists this
// short. With n <= 0 no draw is used up. Pick would still index element 0 of an empty list, so it
// needs a list with at least one item.
int SeededDraws::Below(int n) {
  if (n <= 0) return 0;
  return static_cast<int>(Next() % static_cast<uint64_t>(n));
}

namespace {

using Words = std::vector<std::string>;

// "Zoe", the reference user, must stay last: the typed lines draw names from the first ten entries
// only, while the facts draw from all eleven.
const Words kPeople = {"Ann", "Bob", "Cid", "Dan", "Eve", "Fay", "Gus", "Hal", "Ivy", "Jon", "Zoe"};

// 60 nouns: the first 49 fill the nouns file; all of them build fact subjects.
const Words kNouns = {
    "dog",      "cat",    "house",     "car",     "garden",   "tree",    "book",     "river",
    "city",     "phone",  "computer",  "guitar",  "pizza",    "apple",   "elephant", "ocean",
    "mountain", "window", "teacher",   "friend",  "school",   "sky",     "moon",     "sun",
    "coffee",   "cake",   "song",      "movie",   "game",     "train",   "bird",     "horse",
    "flower",   "island", "kitchen",   "letter",  "umbrella", "engine",  "forest",   "bottle",
    "bridge",   "piano",  "castle",    "garage",  "sister",   "brother", "lamp",     "table",
    "chair",    "office", "boat",      "village", "station",  "library", "bicycle",  "sandwich",
    "holiday",  "doctor", "neighbour", "painting"};

// Adjectives that the shipped adjective list holds, for predicates.
const Words kAdjectives = {"big",    "small",  "old",       "new",     "red",   "blue",
                           "green",  "happy",  "sad",       "nice",    "cute",  "quiet",
                           "loud",   "fast",   "slow",      "warm",    "cold",  "bright",
                           "dark",   "heavy",  "empty",     "strange", "funny", "lovely",
                           "broken", "famous", "expensive", "clean",   "dirty", "tired"};

const Words kDeterminers = {"my", "the", "your", "our", "his", "her"};

// The subjects the reference questions ask about; every data set with at
// least 100 facts holds four facts about each, spread through the files.
const Words kCoreSubjects = {"my dog",    "the sky",  "my car",     "the moon",    "my sister",
                             "the ocean", "my house", "the garden", "my teacher",  "cats",
                             "dogs",      "coffee",   "pizza",      "the city",    "my phone",
                             "Ann",       "Bob",      "the river",  "my computer", "my friend",
                             "the train", "apples",   "my brother", "the book",    "my garden"};

// Learned stimuli (Tavik's remarks) with what a user replied; the first three
// are typed again by the reference conversation.
const std::vector<std::pair<std::string, std::string>> kFixedPairs = {
    {"How are you?", "Fine, thanks, and you?"},
    {"Tell me a joke", "Why did the chicken cross the road?"},
    {"Who are you?", "I am a person who likes to talk"},
};

// "are" for the plural subjects, "is" for the others.
std::string Be(const std::string& subject) {
  // Goes by the last letter alone: "cats" gives "are", "my dog" gives "is". A singular core
  // subject ending in s would get the wrong verb, and an empty subject is not allowed.
  return subject.back() == 's' ? "are" : "is";
}

// Changes a first letter a to z only, without the locale: "my dog" becomes "My dog", while "Ann"
// and an empty text stay as they are.
std::string Capitalised(std::string text) {
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 32);
  return text;
}

// Words each followed by one blank, as the fact files hold a side.
std::string FactSide(const std::string& phrase) {
  std::string side;
  std::istringstream words(phrase);
  std::string word;
  while (words >> word) side += word + ' ';
  return side;
}

// The last line gets its CR LF too, and an empty string becomes a line of its own, so line numbers
// match list positions.
std::string CrLf(const Words& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// Five forms, equally likely, such as "old", "very old", "old and red", "a red car" and "in the
// garden". The number of draws differs by form, so a change here also shifts the later facts.
std::string Predicate(SeededDraws& draws) {
  switch (draws.Below(5)) {
    case 0:
      return draws.Pick(kAdjectives);
    case 1:
      return "very " + draws.Pick(kAdjectives);
    case 2:
      return draws.Pick(kAdjectives) + " and " + draws.Pick(kAdjectives);
    case 3:
      return "a " + draws.Pick(kAdjectives) + " " + draws.Pick(kNouns);
    default:
      return "in the " + draws.Pick(kNouns);
  }
}

std::string PoolSubject(SeededDraws& draws) {
  std::string subject;
  // One value more than there are determiners: 0 to 5 choose one and 6 means none, so about one
  // subject in seven has no determiner. The result can also equal a core subject, such as "my
  // dog", which adds to the facts planted for it.
  const int det = draws.Below(static_cast<int>(kDeterminers.size()) + 1);
  if (det < static_cast<int>(kDeterminers.size()))
    subject = kDeterminers[static_cast<size_t>(det)] + " ";
  if (draws.Below(3) == 0) subject += draws.Pick(kAdjectives) + " ";
  subject += draws.Pick(kNouns);
  return subject;
}

// Appends one entry to each of the three lists per fact, so equal positions belong to the same
// fact. Core subjects go to evenly spaced places and pool subjects fill the others.
void Facts(int count, SeededDraws& draws, Words& is1, Words& is2, Words& is3) {
  // Four facts for each of the 25 core subjects, or fewer when count is below 100; then every fact
  // is a core one. With count 0 the loop below does not run, so nothing is divided by zero.
  const int core = std::min(count, 4 * static_cast<int>(kCoreSubjects.size()));
  std::vector<int> core_at(static_cast<size_t>(count), -1);
  for (int j = 0; j < core; ++j) {
    // Since count >= core, no two j share a place. With 10000 facts j = 1 lands at 100, and "my
    // dog" (j = 0, 25, 50, 75) at 0, 2500, 5000 and 7500. The 64-bit product keeps j * count from
    // overflowing.
    const int position = static_cast<int>(static_cast<int64_t>(j) * count / core);
    core_at[static_cast<size_t>(position)] = j;
  }
  for (int k = 0; k < count; ++k) {
    const int j = core_at[static_cast<size_t>(k)];
    std::string subject =
        j >= 0 ? kCoreSubjects[static_cast<size_t>(j) % kCoreSubjects.size()] : PoolSubject(draws);
    // About half the subjects start with a capital, so the same subject is stored in both
    // spellings.
    if (draws.Below(2) == 0) subject = Capitalised(subject);
    is1.push_back(FactSide(subject));
    is2.push_back(FactSide(Predicate(draws)));
    is3.push_back(draws.Pick(kPeople));
  }
}

// Lopsided facts: their subjects go through `subjects` subjects in turn,
// "the dog", the reference user and kNamedNobody (a name that tells no
// fact) first, then the core subjects, then distinct pool subjects, so
// that each has about count / subjects facts.
void LopsidedFacts(int count, int subjects, SeededDraws& draws, Words& is1, Words& is2,
                   Words& is3) {
  Words names = {"the dog", kReferenceUser, kNamedNobody};
  names.insert(names.end(), kCoreSubjects.begin(), kCoreSubjects.end());
  // Distinct as the memory compares them.
  std::set<std::string> seen;
  for (const std::string& name : names) seen.insert(UpperWord(FactSide(name)).str());
  while (names.size() < static_cast<size_t>(subjects)) {
    const std::string subject = PoolSubject(draws);
    if (seen.insert(UpperWord(FactSide(subject)).str()).second) names.push_back(subject);
  }
  names.resize(static_cast<size_t>(subjects));
  for (int k = 0; k < count; ++k) {
    is1.push_back(FactSide(names[static_cast<size_t>(k % subjects)]));
    is2.push_back(FactSide(Predicate(draws)));
    is3.push_back(draws.Pick(kPeople));
  }
}

Words BlindResponses() {
  const Words openings = {"I like the ", "Where is my ", "Look at the ", "My ", "I want a new "};
  const Words endings = {" very much",      "?",        " is lost", " is in the kitchen",
                         " makes me happy", " again",   " today!",  " at night",
                         " and tea",        " for sure"};
  Words lines;
  for (size_t k = 0; k < 50; ++k) {
    lines.push_back(Capitalised(openings[k % openings.size()] + kNouns[k % 49] +
                                endings[(k / openings.size()) % endings.size()]));
  }
  return lines;
}

Words StimulusResponses() {
  Words lines;
  for (const auto& [stimulus, response] : kFixedPairs) {
    lines.push_back(stimulus);
    lines.push_back(response);
  }
  const Words remarks = {"s are lovely, aren't they?", "s make me think.", " is a word I like."};
  for (size_t k = 0; lines.size() < 100; ++k) {
    lines.push_back(Capitalised(kNouns[k] + remarks[k % remarks.size()]));
    lines.push_back(Capitalised("I have a " + kNouns[(k + 7) % kNouns.size()] + " too"));
  }
  return lines;
}

Words SentenceFrames() {
  const Words befores = {
      "I saw a ",    "Where is the ", "My friend has a ", "I want to buy a ", "Do you like the ",
      "There is a ", "We found a ",   "She painted the ", "He lost his ",     "Look at the "};
  const Words afters = {"in the garden ", "", "yesterday ", "at home ", "every day "};
  Words lines;
  // 5 × 10 frames make 100 lines, the part before the noun and the part after it in turn. The
  // empty after part must still be written as a blank line, or the later pairs would slip out of
  // step.
  for (const std::string& after : afters) {
    for (const std::string& before : befores) {
      lines.push_back(before);
      lines.push_back(after);
    }
  }
  return lines;
}

}  // namespace

std::vector<ReferenceFile> ReferenceDataSet(int facts, uint64_t seed, int subjects) {
  SeededDraws draws(seed);
  Words is1, is2, is3;
  if (subjects > 0) {
    LopsidedFacts(facts, subjects, draws, is1, is2, is3);
  } else {
    Facts(facts, draws, is1, is2, is3);
  }
  std::vector<ReferenceFile> files;
  files.push_back({"br.TVK", CrLf(BlindResponses())});
  files.push_back({"sr.TVK", CrLf(StimulusResponses())});
  files.push_back({"nouns.TVK", CrLf(Words(kNouns.begin(), kNouns.begin() + 49))});
  files.push_back({"sent.TVK", CrLf(SentenceFrames())});
  files.push_back({"is1.TVK", CrLf(is1)});
  files.push_back({"is2.TVK", CrLf(is2)});
  files.push_back({"is3.TVK", CrLf(is3)});
  files.push_back({"people.TVK", CrLf(kPeople)});
  files.push_back({"pause.TVK", CrLf({"0", "0", "10", "15", "1"})});
  for (const DataSetFile& file : InitialDataSet()) {
    if (file.name == "ad.TVK") files.push_back({file.name, file.content});
  }
  files.push_back({"TAVIK.TXT", ""});
  return files;
}

void WriteReferenceDataSet(const std::string& dir, int facts, uint64_t seed, int subjects) {
  if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) {
    throw std::runtime_error("cannot create " + dir + ": " + std::strerror(errno));
  }
  for (const ReferenceFile& file : ReferenceDataSet(facts, seed, subjects)) {
    const std::string path = dir + "/" + file.name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << file.content;
    out.close();
    if (!out) throw std::runtime_error("cannot write " + path);
  }
}

std::vector<ReferenceLine> ReferenceLinesWithKinds(uint64_t seed,
                                                   std::vector<std::string>* kind_order) {
  // Another starting state than the data set has for the same seed, so the lines do not repeat the
  // draws that made the facts.
  SeededDraws draws(seed ^ 0x5EED);
  std::string subject;
  // Keeps the drawn subject in the shared variable, because a line needs it twice: for the verb
  // and for the text, as in "are cats quiet?".
  auto core = [&] { return subject = draws.Pick(kCoreSubjects); };
  auto adjective = [&] { return draws.Pick(kAdjectives); };
  auto noun = [&] { return draws.Pick(kNouns); };
  auto name = [&] { return kPeople[static_cast<size_t>(draws.Below(10))]; };  // not the user
  // The returned maker holds its own copy of the texts, as the list passed in is gone by the time
  // it runs.
  auto fixed = [&](const Words& texts) { return [&draws, texts] { return draws.Pick(texts); }; };

  struct Kind {
    const char* name;
    // The counts add up to 200, which kReferenceLineCount states; change them together.
    int count;
    std::function<std::string()> make;
  };
  const std::vector<Kind> kinds = {
      {"greeting", 12,
       fixed({"hello", "hi there", "Hello Tavik", "hi, how are things?", "hello again"})},
      {"statement X is Y", 22,
       [&] {
         core();
         return subject + " " + Be(subject) + " " + (draws.Below(2) ? "very " : "") + adjective();
       }},
      {"question is X Y", 20,
       [&] {
         core();
         return Be(subject) + " " + subject + " " + adjective() + "?";
       }},
      {"question what is X", 20,
       [&] {
         core();
         return (draws.Below(4) ? "what " : "What ") + Be(subject) + " " + subject + "?";
       }},
      {"noun after an article", 20,
       [&] {
         switch (draws.Below(3)) {
           case 0:
             return "I saw a " + noun() + " in the " + noun();
           case 1:
             return "the " + noun() + " was on the table";
           default:
             return "we bought an old " + noun() + " yesterday";
         }
       }},
      {"name", 10,
       [&] {
         switch (draws.Below(3)) {
           case 0:
             return "do you know " + name() + "?";
           case 1:
             return name() + " is my friend";
           default:
             return "I talked to " + name() + " yesterday";
         }
       }},
      {"yes", 8, fixed({"yes", "yeah, sure", "yes I do", "sure"})},
      {"no", 8, fixed({"no", "nope", "no way", "no, not really"})},
      {"insult", 8, fixed({"you are stupid", "you idiot", "what a moron", "stupid machine"})},
      {"time", 8, fixed({"what time is it?", "look at the clock", "do you have the time?"})},
      {"weather", 8,
       fixed({"how is the weather?", "the weather is nice today", "I hate this weather"})},
      {"music", 6, fixed({"I love music", "do you like music?", "music makes me happy"})},
      {"I-statement", 14,
       [&] {
         switch (draws.Below(4)) {
           case 0:
             // The explicit std::string gives every branch the same type, which the lambda's
             // deduced return type requires.
             return std::string("I am tired");
           case 1:
             return "I like " + noun() + "s";
           case 2:
             return std::string("I think so");
           default:
             return "I am very " + adjective();
         }
       }},
      {"question to Tavik", 10,
       fixed({"do you like cats?", "will you help me?", "what are you?", "would you marry me?",
              "you are nice"})},
      {"denied fact", 3,
       [&] {
         core();
         return subject + " " + Be(subject) + " not " + adjective();
       }},
      {"DO NOT SAY THAT", 2, fixed({"DO NOT SAY THAT", "don't say that"})},
      {"learned stimulus", 3, fixed({"how are you?", "tell me a joke", "who are you?"})},
      {"small talk", 18,
       fixed({"ok", "that is nice", "tell me something", "let us talk", "hmm", "really",
              "maybe later", "interesting"})},
  };
  std::vector<ReferenceLine> lines;
  for (const Kind& kind : kinds) {
    // Names are appended in table order, before the shuffle, and the caller's list is not cleared
    // first.
    if (kind_order != nullptr) kind_order->push_back(kind.name);
    for (int k = 0; k < kind.count; ++k) lines.push_back({kind.name, kind.make()});
  }
  // A Fisher-Yates shuffle: the last open place swaps with a random one at or before it, 200
  // choices first and 2 at the end. It mixes the kinds, which were made in blocks.
  for (size_t k = lines.size(); k > 1; --k) {
    std::swap(lines[k - 1], lines[static_cast<size_t>(draws.Below(static_cast<int>(k)))]);
  }
  return lines;
}

std::vector<std::string> ReferenceLines(uint64_t seed) {
  std::vector<std::string> lines;
  // The same lines in the same order as ReferenceLinesWithKinds gives for this seed, without the
  // kinds.
  for (ReferenceLine& line : ReferenceLinesWithKinds(seed)) lines.push_back(std::move(line.text));
  return lines;
}

void WriteLinesFile(const std::string& path, const std::vector<std::string>& lines) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (const std::string& line : lines) out << line << '\n';
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::vector<std::string> ReadLinesFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::vector<std::string> lines;
  std::string line;
  // Empty lines are kept, and a final line end adds no extra entry: "a", CR LF, CR LF, "b" reads
  // as "a", "" and "b". One CR at most is removed per line.
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

}  // namespace tavik::bench
