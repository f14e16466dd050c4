/*
 * Carries out the memory's operations on the files of one directory. Small memories are read and
 * rewritten by file name, facts go through the FactStore attached to the directory, and the
 * transcript is appended to. The directory is asked for through dir() at each use, so a followed
 * one may change between calls. A fact look-up calls Ready before it asks the store, because the
 * store answers from the index as Ready left it. Removing facts together with small memories goes
 * round the FactStore: the new contents are built first, then replaced in one call.
 */
#include "store/file_memory.h"

#include <algorithm>
#include <utility>

#include "storage/data_names.h"
#include "store/fact_store.h"

namespace tavik {

namespace {

// No cut: a removal copies the facts it keeps byte for byte.
constexpr size_t kWholeLine = std::string::npos;

// Relies on the values of FactPart being the store's file numbers: kSubject (0) is is1, kPredicate
// (1) is2 and kTeller (2) is3.
int FileOf(FactPart part) {
  return static_cast<int>(part);
}

// The transcript file, appended to line by line.
class TranscriptFile : public TranscriptLines {
 public:
  explicit TranscriptFile(const DataDir& dir) : file_(dir, kTranscriptName) {}
  void WriteLine(std::string_view line) override { file_.WriteLine(line); }
  void Close() override { file_.Close(); }

 private:
  AppendFile file_;
};

// The lines "a" and "b" give six bytes, a CR LF b CR LF; no lines give an empty content, not an
// empty line.
std::string BytesOfLines(const std::vector<std::string>& lines) {
  std::string bytes;
  for (const std::string& line : lines) {
    bytes += line;
    bytes += "\r\n";
  }
  return bytes;
}

}  // namespace

std::string FileNameOf(SmallMemory memory) {
  switch (memory) {
    case SmallMemory::kLearnedReplies:
      return DataFileName(kLearnedRepliesBase);
    case SmallMemory::kBlindResponses:
      return DataFileName(kBlindResponsesBase);
    case SmallMemory::kNouns:
      return DataFileName(kNounsBase);
    case SmallMemory::kSentenceFrames:
      return DataFileName(kSentenceFramesBase);
    case SmallMemory::kPeople:
      return DataFileName(kPeopleBase);
    case SmallMemory::kSettings:
      return DataFileName(kSettingsBase);
    case SmallMemory::kAdjectives:
      return DataFileName(kAdjectivesBase);
    case SmallMemory::kNameClaims:
      return std::string(kNameClaimsName);
  }
  return std::string();
}

FileMemory::FileMemory(DataDir dir) : own_(std::move(dir)) {}

std::unique_ptr<FileMemory> FileMemory::Following(const DataDir& dir) {
  // make_unique could not call this constructor, which is private.
  return std::unique_ptr<FileMemory>(new FileMemory(&dir));
}
FileMemory::~FileMemory() = default;

void FileMemory::BeginWork() {
  // A unit still open is ended first: emplace destroys the old DataWork before it makes the new
  // one.
  unit_.emplace(dir());
}

void FileMemory::EndWork() {
  unit_.reset();
}

void FileMemory::AbandonWork() noexcept {
  unit_.reset();
}

std::vector<std::string> FileMemory::Recall(SmallMemory memory, size_t max_bytes, ReadStyle style,
                                            size_t max_lines) {
  return ReadLines(dir(), FileNameOf(memory), max_bytes, style, max_lines);
}

std::shared_ptr<const CachedFile> FileMemory::Contents(SmallMemory memory, size_t max_bytes) {
  const std::string name = FileNameOf(memory);
  // A server that never saw a visitor has no claims file.
  if (memory == SmallMemory::kNameClaims && !FileExists(dir(), name)) {
    return std::make_shared<const CachedFile>(std::string());
  }
  return ReadContent(dir(), name, max_bytes);
}

std::unique_ptr<LineReader> FileMemory::Read(SmallMemory memory) {
  // Reads from the file itself, where the base class would go through Contents and hold the whole
  // content.
  return std::make_unique<LineReader>(dir(), FileNameOf(memory));
}

void FileMemory::Keep(SmallMemory memory, const std::vector<std::string>& lines) {
  RewriteFile(dir(), FileNameOf(memory), lines);
}

void FileMemory::StartFacts() {
  // Must come before Start, which reads the fact files and may cut them back into line: a joint
  // update that was cut short has to be settled by then.
  RecoverDataFiles(dir());
  FactStore::Of(dir()).Start(dir());
}

void FileMemory::KeepFactIndex() {
  FactStore::Of(dir()).Save(dir());
}

void FileMemory::TellFact(const std::array<std::string, 3>& parts) {
  FactStore::Of(dir()).Append(dir(), parts);
}

void FileMemory::ForgetFacts(std::string_view subject, std::string_view predicate) {
  FactStore::Of(dir()).Remove(dir(), subject, predicate);
}

uint64_t FileMemory::FactCount() {
  FactStore& store = FactStore::Of(dir());
  store.Ready(dir(), kSubjectFile);
  const uint32_t lines = store.Lines(dir(), kSubjectFile);
  // The index counts an empty file as one empty line; a fact's subject is
  // never empty.
  if (lines == 1 && store.Line(dir(), kSubjectFile, 1, 1).empty()) return 0;
  return lines;
}

int32_t FileMemory::CountFactsAbout(FactPart side, std::string_view key) {
  FactStore& store = FactStore::Of(dir());
  store.Ready(dir(), FileOf(side));
  return store.Count(dir(), FileOf(side), key);
}

uint32_t FileMemory::NthFactAbout(FactPart side, std::string_view key, int32_t n) {
  FactStore& store = FactStore::Of(dir());
  store.Ready(dir(), FileOf(side));
  return store.Nth(dir(), FileOf(side), key, n);
}

std::string FileMemory::FactText(FactPart part, uint32_t number, size_t max_bytes) {
  // NthFactAbout gives 0 when there is no such fact, so its result can be passed on unchecked; the
  // files are not looked at.
  if (number < 1) return std::string();
  FactStore& store = FactStore::Of(dir());
  store.Ready(dir(), FileOf(part));
  return store.Line(dir(), FileOf(part), number, max_bytes);
}

std::vector<Word20> FileMemory::OtherSideKeys(FactPart side, std::string_view key) {
  FactStore& store = FactStore::Of(dir());
  const int f = FileOf(side);
  // Both files are needed whichever side is asked for: the index of one finds the lines, and the
  // keys come from the same lines of the other.
  store.Ready(dir(), kSubjectFile);
  store.Ready(dir(), kPredicateFile);
  return store.OtherSideKeys(dir(), f, key);
}

std::vector<uint32_t> FileMemory::FactsWith(FactPart part, std::string_view key) {
  FactStore& store = FactStore::Of(dir());
  // is1 sets the number of facts.
  for (const int f : kFactFiles) store.Ready(dir(), f);
  const uint32_t facts = store.Facts(dir());
  std::vector<uint32_t> lines = store.Matches(dir(), FileOf(part), key);
  // Drops matches on lines beyond the last fact, which a longer is2 or is3 can have. With 5 facts,
  // matches 2, 5 and 7 become 2 and 5. The search needs the numbers in rising order.
  lines.erase(std::upper_bound(lines.begin(), lines.end(), facts), lines.end());
  return lines;
}

void FileMemory::ForgetTogether(
    const std::vector<uint32_t>& facts,
    const std::vector<std::pair<SmallMemory, std::vector<std::string>>>& memories) {
  std::vector<BytesFor> files;
  // With no facts to remove, the three fact files stay out of the joint replacement.
  if (!facts.empty()) files = ContentsWithoutFacts(dir(), facts);
  for (const auto& [memory, lines] : memories) {
    files.push_back({FileNameOf(memory), std::make_shared<CachedFile>(BytesOfLines(lines))});
  }
  if (!files.empty()) ReplaceContentsTogether(dir(), files);
}

std::unique_ptr<TranscriptLines> FileMemory::OpenTranscript() {
  return std::make_unique<TranscriptFile>(dir());
}

std::vector<BytesFor> ContentsWithoutFacts(const DataDir& dir,
                                           const std::vector<uint32_t>& remove) {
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
  for (uint32_t number = 1; !is1.AtEnd(); ++number) {
    const std::string line1 = is1.ReadLine(kWholeLine);
    const std::string line2 = is2.ReadLine(kWholeLine);
    const std::string line3 = is3.ReadLine(kWholeLine);
    if (std::binary_search(remove.begin(), remove.end(), number)) continue;
    keep(kept1, line1);
    keep(kept2, line2);
    keep(kept3, line3);
  }
  return {{DataFileName(kFactLeftBase), std::make_shared<CachedFile>(std::move(kept1))},
          {DataFileName(kFactRightBase), std::make_shared<CachedFile>(std::move(kept2))},
          {DataFileName(kFactTellerBase), std::make_shared<CachedFile>(std::move(kept3))}};
}

}  // namespace tavik
