#include "memory/facts.h"

#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "clock/weekday.h"
#include "memory/fact_keys.h"
#include "memory/matching.h"
#include "storage/cached_file.h"
#include "storage/data_files.h"
#include "storage/data_names.h"
#include "storage/line_starts.h"
#include "text/utf8.h"

namespace tavik {

namespace {

// No cut: ForgetFact copies the facts it keeps byte for byte.
constexpr size_t kWholeLine = std::numeric_limits<size_t>::max();

// Words first..last, each followed by one blank, in the case typed.
std::string JoinWords(const ParsedSentence& sentence, int first, int last) {
  std::string text;
  for (int k = first; k <= last; ++k) {
    text.append(sentence.Word(k).view());
    text += ' ';
  }
  return text;
}

// The lines of a fact file for the look-ups: a line is read before the end
// is tested, so an empty file is one empty line.
std::vector<std::string> ReadFactLines(Globals& state, std::string_view base) {
  return ReadLines(state.data, DataFileName(base), Line255::kCapacity, ReadStyle::kReadFirst,
                   kAllLines, kCachedFactFileBytes);
}

// Line `number` (from 1); past the end of a shorter file, the empty text.
std::string LineOf(const std::vector<std::string>& lines, int32_t number) {
  const auto index = static_cast<size_t>(number - 1);
  return index < lines.size() ? lines[index] : std::string();
}

// Goes on counting the lines that match `key`; the number of the line at
// which the count reaches n, or 0.
int32_t FindNth(const std::vector<std::string>& lines, const Line255& key, int32_t n,
                int32_t& matches) {
  for (size_t k = 0; k < lines.size(); ++k) {
    if (SameKey(lines[k], key)) ++matches;
    if (matches == n) return static_cast<int32_t>(k + 1);
  }
  return 0;
}

// A fact file as the look-ups see it: its content from the cache with the
// index of its keys, or, for a file too large to keep, its lines.
class FactFile {
 public:
  FactFile(Globals& state, std::string_view base)
      : content_(ReadContent(state.data, DataFileName(base), kCachedFactFileBytes)) {
    if (content_) {
      keys_ = &content_->Get<FactKeys>();
    } else {
      lines_ = ReadFactLines(state, base);
    }
  }

  int32_t Count(const Line255& key) const {
    if (keys_ != nullptr) return keys_->Count(content_->bytes(), key.view());
    int32_t n = 0;
    for (const std::string& line : lines_) {
      if (SameKey(line, key)) ++n;
    }
    return n;
  }
  // The line at which the count of lines matching `key`, going on from
  // `matches`, reaches n; or 0, with `matches` counted on over the file.
  int32_t FindNth(const Line255& key, int32_t n, int32_t& matches) const {
    if (keys_ == nullptr) return tavik::FindNth(lines_, key, n, matches);
    const int32_t here = keys_->Count(content_->bytes(), key.view());
    if (n - matches > here || n <= matches) {
      matches += here;
      return 0;
    }
    return keys_->Nth(content_->bytes(), key.view(), n - matches);
  }
  std::string Line(int32_t number) const {
    if (keys_ != nullptr) {
      return number < 1 ? std::string()
                        : keys_->Line(content_->bytes(), static_cast<size_t>(number),
                                      Line255::kCapacity);
    }
    return LineOf(lines_, number);
  }

 private:
  std::shared_ptr<const CachedFile> content_;
  const FactKeys* keys_ = nullptr;
  std::vector<std::string> lines_;
};

}  // namespace

void AppendFact(Globals& state, const ParsedSentence& sentence, int i) {
  AppendLinesTogether(state.data,
                      {{DataFileName(kFactLeftBase), JoinWords(sentence, 1, i - 1)},
                       {DataFileName(kFactRightBase), JoinWords(sentence, i + 1, sentence.count)},
                       {DataFileName(kFactTellerBase), state.user_name.str()}});
}

namespace {

// How a fact file's lines end, kept with its content and following what is
// appended: the number of line ends, and whether every one is a CR LF.
struct LineEnds {
  explicit LineEnds(std::string_view bytes) { Add(bytes, 0); }
  bool Append(std::string_view bytes, size_t old_size) {
    Add(bytes, old_size);
    return true;
  }
  void Add(std::string_view bytes, size_t from) {
    for (size_t pos = from; pos < bytes.size(); ++pos) {
      const auto* end =
          static_cast<const char*>(std::memchr(bytes.data() + pos, '\n', bytes.size() - pos));
      if (end == nullptr) break;
      pos = static_cast<size_t>(end - bytes.data());
      ++lines;
      if (pos == 0 || bytes[pos - 1] != '\r') all_crlf = false;
    }
  }
  // Whether `bytes` (those this was built from) are lines each ended by
  // CR LF: what a removal writes.
  bool AllCrLf(std::string_view bytes) const {
    return all_crlf && (bytes.empty() || bytes.back() == '\n');
  }

  size_t lines = 0;
  bool all_crlf = true;
};

// Whether a removal that removes no line would write the files as they are:
// each holds its lines ended by CR LF, and is2 and is3 as many as is1.
bool RemovalChangesNothing(const CachedFile& is1, const CachedFile& is2, const CachedFile& is3) {
  const LineEnds& ends1 = is1.Get<LineEnds>();
  for (const CachedFile* file : {&is1, &is2, &is3}) {
    const LineEnds& ends = file->Get<LineEnds>();
    if (!ends.AllCrLf(file->bytes()) || ends.lines != ends1.lines) return false;
  }
  return true;
}

// The removal of the facts about subject and predicate, on the three files'
// contents in memory: the index finds the lines to remove, and the kept
// lines are copied whole. The new contents take the keys of the old ones
// where the lines line up, so nothing is hashed again.
void RemoveFactsInMemory(Globals& state, const std::string& subject, const std::string& predicate,
                         const CachedFile& is1, const CachedFile& is2, const CachedFile& is3) {
  const FactKeys& keys1 = is1.Get<FactKeys>();
  const FactKeys& keys2 = is2.Get<FactKeys>();
  const LineStarts& lines3 = is3.Get<LineStarts>();
  // is1 sets the number of facts: whatever is2 or is3 hold beyond it is left
  // out, and a shorter is2 or is3 reads as empty lines.
  const size_t facts = is1.bytes().empty() ? 0 : keys1.count();
  std::vector<uint32_t> removed;
  for (const uint32_t k : keys1.Matches(is1.bytes(), subject)) {
    if (k <= facts && SameKey(keys2.WholeLine(is2.bytes(), k), predicate)) removed.push_back(k);
  }
  // A program ends at any failed file operation, so no interrupted
  // replacement can be waiting here: with nothing to remove from files
  // already in the form a removal writes, there is nothing to do.
  if (removed.empty() && RemovalChangesNothing(is1, is2, is3)) return;
  std::string kept1, kept2, kept3;
  kept1.reserve(is1.bytes().size());
  kept2.reserve(is2.bytes().size());
  kept3.reserve(is3.bytes().size());
  size_t next = 0;  // of removed
  for (size_t k = 1; k <= facts; ++k) {
    if (next < removed.size() && removed[next] == k) {
      ++next;
      continue;
    }
    for (auto [kept, line] : {std::pair{&kept1, keys1.WholeLine(is1.bytes(), k)},
                              std::pair{&kept2, keys2.WholeLine(is2.bytes(), k)},
                              std::pair{&kept3, lines3.Line(is3.bytes(), k)}}) {
      kept->append(line);
      kept->append("\r\n");
    }
  }
  auto new1 = std::make_shared<CachedFile>(std::move(kept1));
  auto new2 = std::make_shared<CachedFile>(std::move(kept2));
  auto new3 = std::make_shared<CachedFile>(std::move(kept3));
  // An empty file is one empty line to the look-ups, not no line: its keys
  // are built afresh.
  if (!new1->bytes().empty()) {
    new1->Seed(keys1.Without(removed, new1->bytes()));
    if (!is2.bytes().empty() && keys2.count() == facts) {
      new2->Seed(keys2.Without(removed, new2->bytes()));
    }
  }
  // The three files change as one step, so an interruption leaves every
  // fact either as it was or as it is now, line-aligned in all three. Files
  // that hold these bytes already are left alone.
  ReplaceContentsTogether(state.data, {{DataFileName(kFactLeftBase), std::move(new1)},
                                       {DataFileName(kFactRightBase), std::move(new2)},
                                       {DataFileName(kFactTellerBase), std::move(new3)}});
}

}  // namespace

void ForgetFact(Globals& state, const ParsedSentence& sentence, int i) {
  const std::string subject = JoinWords(sentence, 1, i - 1);
  const std::string predicate = JoinWords(sentence, i + 2, sentence.count);
  const auto content1 = ReadContent(state.data, DataFileName(kFactLeftBase), kCachedFactFileBytes);
  const auto content2 = ReadContent(state.data, DataFileName(kFactRightBase), kCachedFactFileBytes);
  const auto content3 =
      ReadContent(state.data, DataFileName(kFactTellerBase), kCachedFactFileBytes);
  if (content1 && content2 && content3) {
    RemoveFactsInMemory(state, subject, predicate, *content1, *content2, *content3);
    return;
  }
  // Files too large to keep are read as streams.
  ReplaceContentsTogether(state.data,
                          FactFilesWithout(state.data, [&](const StoredFact& fact) {
                            return SameKey(fact.subject, subject) &&
                                   SameKey(fact.predicate, predicate);
                          }));
}

std::vector<BytesFor> FactFilesWithout(const DataDir& dir,
                                       const std::function<bool(const StoredFact&)>& remove) {
  // Lines are copied whole: a removal leaves the facts it keeps exactly as
  // they were.
  LineReader is1(dir, DataFileName(kFactLeftBase), kCachedFactFileBytes);
  LineReader is2(dir, DataFileName(kFactRightBase), kCachedFactFileBytes);
  LineReader is3(dir, DataFileName(kFactTellerBase), kCachedFactFileBytes);
  std::string kept1, kept2, kept3;
  const auto keep = [](std::string& kept, const std::string& line) {
    kept += line;
    kept += "\r\n";
  };
  while (!is1.AtEnd()) {
    const std::string line1 = is1.ReadLine(kWholeLine);
    const std::string line2 = is2.ReadLine(kWholeLine);
    const std::string line3 = is3.ReadLine(kWholeLine);
    if (remove(StoredFact{line1, line2, line3})) continue;
    keep(kept1, line1);
    keep(kept2, line2);
    keep(kept3, line3);
  }
  return {{DataFileName(kFactLeftBase), std::make_shared<CachedFile>(std::move(kept1))},
          {DataFileName(kFactRightBase), std::make_shared<CachedFile>(std::move(kept2))},
          {DataFileName(kFactTellerBase), std::make_shared<CachedFile>(std::move(kept3))}};
}

// The fact files, each read on first use.
struct FactReader::Files {
  explicit Files(Globals& state) : state(state) {}
  const FactFile& Subjects() {
    if (!subjects) subjects.emplace(state, kFactLeftBase);
    return *subjects;
  }
  const FactFile& Predicates() {
    if (!predicates) predicates.emplace(state, kFactRightBase);
    return *predicates;
  }
  std::string teller(int32_t number) {
    if (!tellers)
      tellers = ReadContent(state.data, DataFileName(kFactTellerBase), kCachedFactFileBytes);
    if (!*tellers) return LineOf(ReadFactLines(state, kFactTellerBase), number);
    const std::string_view line =
        (*tellers)->Get<LineStarts>().Line((*tellers)->bytes(), static_cast<size_t>(number));
    return std::string(line.substr(0, Utf8SafePrefix(line, Line255::kCapacity)));
  }

  Globals& state;
  std::optional<FactFile> subjects;
  std::optional<FactFile> predicates;
  std::optional<std::shared_ptr<const CachedFile>> tellers;
};

FactReader::FactReader(Globals& state) : state_(state), files_(std::make_unique<Files>(state)) {}
FactReader::~FactReader() = default;

int32_t FactReader::CountFactsAbout(const Line255& key) {
  return files_->Subjects().Count(key) + files_->Predicates().Count(key);
}

int32_t CountFactsAbout(Globals& state, const Line255& key) {
  return FactReader(state).CountFactsAbout(key);
}

Line255 FactAbout(Globals& state, const Line255& key, int32_t n, bool capitalise) {
  return FactReader(state).FactAbout(key, n, capitalise);
}

Line255 FactReader::Answer(const Line255& key, int32_t n, bool capitalise, int32_t& found) {
  Globals& state = state_;
  Line255 answer;
  found = 0;
  // n counts from 1; a smaller n names no fact.
  if (n >= 1) {
    int32_t matches = 0;
    const FactFile& subjects = files_->Subjects();
    const FactFile& predicates = files_->Predicates();
    found = subjects.FindNth(key, n, matches);
    if (found != 0) {
      answer = predicates.Line(found);
    } else {
      found = predicates.FindNth(key, n, matches);
      if (found != 0) answer = subjects.Line(found);
    }
    if (found != 0 && capitalise) UpcaseFirst(answer);
  }
  if (found == 0) answer = std::string_view(&kMarkChar, 1);

  const std::string mark(1, kMarkChar);
  if (SameKey(key, "MY NAME ")) {
    answer = Line255(mark + "Your name is " + state.user_name.str() + ", silly!");
  } else if (SameKey(key, "YOUR NAME ")) {
    answer = Line255(mark + "I told you, my name is Tavik!");
  } else if (SameKey(key, "TODAY ")) {
    answer = Line255(mark + "I believe that today is " + WeekdayName(state.clock).str() + ".");
  } else if (SameKey(key, "YOUR BEST FRIEND ")) {
    answer = Line255(mark + state.user_name.str() + ", you are my best friend.");
  }
  return answer;
}

Line255 FactReader::OtherSide(const Line255& key, int32_t n, bool capitalise) {
  int32_t found;
  Line255 answer = Answer(key, n, capitalise, found);
  if (!answer.empty() && answer[0] == kMarkChar) answer = Line255(answer.view().substr(1));
  return answer;
}

Line255 FactReader::FactAbout(const Line255& key, int32_t n, bool capitalise) {
  Globals& state = state_;
  int32_t found;
  Line255 answer = Answer(key, n, capitalise, found);

  if (found != 0) state.teller = files_->teller(found);
  if (SameKey(state.teller, state.user_name)) state.teller = "you";

  // A fixed answer, no fact or a fact that starts with the mark has no teller.
  if (!answer.empty() && answer[0] == kMarkChar) {
    state.teller = "***";
    answer = Line255(answer.view().substr(1));
  }
  if (state.trace != nullptr) {
    state.trace->last_fact =
        state.teller == "***"
            ? std::string(answer.empty() ? "no fact" : "a fixed answer")
            : "fact " + std::to_string(found) + ", told by " +
                  (state.teller == "you" ? std::string("the current user") : state.teller.str());
  }
  return answer;
}

}  // namespace tavik
