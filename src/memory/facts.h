#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "services/run_context.h"
#include "storage/data_files.h"
#include "text/fixed_text.h"
#include "text/parsed_sentence.h"

namespace tavik {

// The facts are the memory store's (store/memory_store.h): the look-ups
// ask it for what they need.

// At the start of a run: repairs what an interrupted fact left in the fact
// files (see AlignLineCounts) and gets their index ready, from the side
// file that keeps it when that fits the files.
void StartFacts(RunContext& state);

// At the end of a conversation: brings the side file that keeps the fact
// index up to date.
void KeepFactIndex(RunContext& state);

// Stores the fact "words 1..i-1 are words i+1..count" told by user_name: one
// line each appended to is1.TVK, is2.TVK and is3.TVK, as one step.
void AppendFact(RunContext& state, const ParsedSentence& sentence, int i);

// The number of facts stored (the lines of is1.TVK), as the fact index knows
// them in this unit of work.
uint64_t FactCount(RunContext& state);

// Removes the stored fact that words 1..i-1 are the words after position i+1.
void ForgetFact(RunContext& state, const ParsedSentence& sentence, int i);

// The number of fact lines in is1 and is2 that match `key`. Counted wide:
// the fact files have no size limit.
int32_t CountFactsAbout(RunContext& state, const Line255& key);

// The other side of the n-th fact that mentions `key` (n from 1, counting is1
// first, then is2), and its teller in teller; the fixed answers for a few
// keys; the empty text with teller "***" when nothing fits.
Line255 FactAbout(RunContext& state, const Line255& key, int32_t n, bool capitalise);

// CountFactsAbout and FactAbout for many look-ups in one step: each fact
// file is looked at (and its index brought up to date) once, on first use,
// and the look-ups after that see the facts as they were then. Nothing may
// change the fact files while a FactReader is in use.
class FactReader {
 public:
  explicit FactReader(RunContext& state);
  ~FactReader();
  FactReader(const FactReader&) = delete;
  FactReader& operator=(const FactReader&) = delete;

  int32_t CountFactsAbout(const Line255& key);
  Line255 FactAbout(const Line255& key, int32_t n, bool capitalise);
  // What FactAbout answers, without reading the teller and without
  // touching teller or the trace.
  Line255 OtherSide(const Line255& key, int32_t n, bool capitalise);
  // UpperWord of OtherSide(key, n, ...) for n = 1 .. CountFactsAbout(key):
  // each distinct one at least once, in no particular order (none when no
  // fact mentions the key), for a question that asks only whether one of
  // them holds a text.
  std::vector<Word20> OtherSideKeys(const Line255& key);

 private:
  // FactAbout's answer, a fixed one or "no fact" still marked, and the
  // number of the fact line it came from (0 for none).
  Line255 Answer(const Line255& key, int32_t n, bool capitalise, uint32_t& found);

  struct Files;
  RunContext& state_;
  std::unique_ptr<Files> files_;
};

}  // namespace tavik
