#pragma once

#include <string_view>

#include "store/memory_store.h"

namespace tavik {

// A conversation's transcript on a database store: each line goes to the
// store's WriteTranscriptLine when it is written (into the unit open then,
// or at once outside a unit), so that the line lands with the unit that
// wrote it. Closing needs nothing.
template <typename Store>
class TranscriptInto : public TranscriptLines {
 public:
  explicit TranscriptInto(Store& store) : store_(&store) {}
  void WriteLine(std::string_view line) override { store_->WriteTranscriptLine(line); }
  void Close() override {}

 private:
  Store* store_;
};

}  // namespace tavik
