#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "storage/cached_file.h"
#include "storage/data_files.h"
#include "text/fixed_text.h"

namespace tavik {

// The memory's small parts: each is what one data file holds, a few dozen
// lines that a turn reads whole and changes a line or two of.
enum class SmallMemory : int {
  kLearnedReplies = 0,  // sr.TVK: a remark of Tavik's and the user's reply, line by line in turn
  kBlindResponses = 1,  // br.TVK
  kNouns = 2,           // nouns.TVK
  kSentenceFrames = 3,  // sent.TVK: the words before and after a noun, line by line in turn
  kPeople = 4,          // people.TVK
  kSettings = 5,        // pause.TVK
  kAdjectives = 6,      // ad.TVK: read only
  kNameClaims = 7,      // .tavik-names: a server's visitors' names
};
inline constexpr int kSmallMemories = 8;
inline constexpr std::array<SmallMemory, kSmallMemories> kAllSmallMemories = {
    SmallMemory::kLearnedReplies, SmallMemory::kBlindResponses, SmallMemory::kNouns,
    SmallMemory::kSentenceFrames, SmallMemory::kPeople,         SmallMemory::kSettings,
    SmallMemory::kAdjectives,     SmallMemory::kNameClaims};

// The name of the data file that holds a small memory ("sr.TVK", ...).
std::string FileNameOf(SmallMemory memory);

// The parts of a fact, "subject is predicate" as told by teller, each one
// line of is1, is2 and is3.
enum class FactPart : int { kSubject = 0, kPredicate = 1, kTeller = 2 };

// The facts a person's forgetting removes (see ForgetPerson): their numbers
// (rising), those the name told first counted in `told`.
struct PersonFacts {
  std::vector<uint32_t> numbers;
  int32_t told = 0;
};

// Thrown by a store whose memory is held elsewhere (a database) when an
// operation could not be done. kRunAgain: the unit of work met a
// concurrent one and was abandoned, nothing of it kept; running the unit
// again from its start succeeds in time. kLost: the connection was lost
// and the unit abandoned; the store reconnects when the unit is run again.
// kFailed: anything else (a refused connection or statement).
class StoreError : public std::runtime_error {
 public:
  enum class Kind { kRunAgain, kLost, kFailed };
  StoreError(Kind kind, const std::string& what) : std::runtime_error(what), kind_(kind) {}
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

// Lines added to the transcript by one conversation, in order. Each line
// is written with CR LF after it.
class TranscriptLines {
 public:
  virtual ~TranscriptLines() = default;
  virtual void WriteLine(std::string_view line) = 0;
  // Ends the writing; errors as WriteLine's. Does nothing once closed.
  virtual void Close() = 0;
};

// Where the memory lives: the data files of a directory (FileMemory) or a
// database. Every part of Tavik that learns or remembers goes through one,
// named by what the memory does; each implementation keeps the same
// contents, so that a store's export is byte for byte the files a file
// store would hold after the same conversations.
//
// Work comes in units (BeginWork .. EndWork): one turn's learning, answer
// and transcript lines, or one step of a conversation's start or end. A
// unit sees the memory as every unit finished before it began left it and
// its own changes; its changes land together at EndWork or not at all. A
// store used by several conversations is used by one unit at a time (the
// front end's memory gate).
class MemoryStore {
 public:
  virtual ~MemoryStore() = default;

  // Units of work. EndWork commits (throws StoreError or FileError when
  // that fails, the unit's changes then lost); AbandonWork drops what the
  // unit changed where that is possible and never throws.
  virtual void BeginWork() = 0;
  virtual void EndWork() = 0;
  virtual void AbandonWork() noexcept = 0;
  // Whether the store can take a unit of work now; a database's store
  // reconnects here when its connection was lost. The data files always
  // can (a failing file shows at the operation that meets it).
  virtual bool Reachable() { return true; }

  // --- The small memories.
  // The lines of a memory as a reader of its file gets them: each cut to
  // max_bytes (never inside a UTF-8 sequence), at most max_lines; with
  // kReadFirst an empty memory is one empty line.
  virtual std::vector<std::string> Recall(SmallMemory memory, size_t max_bytes, ReadStyle style,
                                          size_t max_lines = kAllLines) = 0;
  // Its whole content as its file holds it (the name claims: the empty
  // content when there are none). Null, without reading it, when it is
  // larger than max_bytes: the caller then reads it with Read.
  virtual std::shared_ptr<const CachedFile> Contents(
      SmallMemory memory, size_t max_bytes = std::numeric_limits<size_t>::max()) = 0;
  // A reader of its lines, for a content that may be too large to hold.
  virtual std::unique_ptr<LineReader> Read(SmallMemory memory) {
    return std::make_unique<LineReader>(Contents(memory));
  }
  // Replaces its content with `lines`, each ended by CR LF. Content that
  // is already exactly that is left alone.
  virtual void Keep(SmallMemory memory, const std::vector<std::string>& lines) = 0;

  // --- Facts. Numbered from 1 in the order they were told; a fact's parts
  // are kept byte for byte. Keys compare as FactKeyOf gives them.
  // At the start of a run: repairs what an interrupted run left (a joint
  // update cut short, a fact half told) and gets the look-ups ready. At the
  // end of a conversation: keeps what makes the next start quick.
  virtual void StartFacts() = 0;
  virtual void KeepFactIndex() = 0;
  // Stores one fact: subject, predicate and teller.
  virtual void TellFact(const std::array<std::string, 3>& parts) = 0;
  // Removes every fact whose subject has the key of `subject` and whose
  // predicate the key of `predicate`.
  virtual void ForgetFacts(std::string_view subject, std::string_view predicate) = 0;
  virtual uint64_t FactCount() = 0;
  // The facts whose `side` (subject or predicate) has the key of `key`:
  // how many, and the number of the n-th of them (n from 1; 0 when there
  // is none).
  virtual int32_t CountFactsAbout(FactPart side, std::string_view key) = 0;
  virtual uint32_t NthFactAbout(FactPart side, std::string_view key, int32_t n) = 0;
  // Part `part` of fact `number`, cut as Recall cuts a line; the empty
  // text for a number that names no fact.
  virtual std::string FactText(FactPart part, uint32_t number, size_t max_bytes) = 0;
  // The keys of the other sides of the facts whose `side` has the key of
  // `key`, each without a leading mark: each distinct key at least once,
  // in no particular order.
  virtual std::vector<Word20> OtherSideKeys(FactPart side, std::string_view key) = 0;
  // The numbers (rising) of the facts whose `part` has the key of `key`.
  virtual std::vector<uint32_t> FactsWith(FactPart part, std::string_view key) = 0;
  // Removes the facts `facts` names (rising) and replaces the small
  // memories given, as one step.
  virtual void ForgetTogether(
      const std::vector<uint32_t>& facts,
      const std::vector<std::pair<SmallMemory, std::vector<std::string>>>& memories) = 0;

  // --- The transcript. Opens it for one conversation's lines (which may
  // come in several units of work).
  virtual std::unique_ptr<TranscriptLines> OpenTranscript() = 0;
};

}  // namespace tavik
