#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/data_files.h"
#include "store/memory_store.h"

namespace tavik {

// The memory as the data files of one directory: every operation is what
// the program has always done to its files (ReadLines, RewriteFile, the
// fact store and its index, the transcript appended to), so a directory
// keeps exactly the bytes it always had. Errors are FileErrors. A unit of
// work is the directory's DataWork: each file is looked at once in it.
class FileMemory : public MemoryStore {
 public:
  explicit FileMemory(DataDir dir);
  ~FileMemory() override;
  // A store of whatever directory `dir` is at each call (a run's context,
  // whose directory a test may replace); `dir` must outlive the store.
  static std::unique_ptr<FileMemory> Following(const DataDir& dir);

  const DataDir& dir() const { return follow_ != nullptr ? *follow_ : own_; }

  void BeginWork() override;
  void EndWork() override;
  void AbandonWork() noexcept override;

  std::vector<std::string> Recall(SmallMemory memory, size_t max_bytes, ReadStyle style,
                                  size_t max_lines) override;
  std::shared_ptr<const CachedFile> Contents(SmallMemory memory, size_t max_bytes) override;
  std::unique_ptr<LineReader> Read(SmallMemory memory) override;
  void Keep(SmallMemory memory, const std::vector<std::string>& lines) override;

  void StartFacts() override;
  void KeepFactIndex() override;
  void TellFact(const std::array<std::string, 3>& parts) override;
  void ForgetFacts(std::string_view subject, std::string_view predicate) override;
  uint64_t FactCount() override;
  int32_t CountFactsAbout(FactPart side, std::string_view key) override;
  uint32_t NthFactAbout(FactPart side, std::string_view key, int32_t n) override;
  std::string FactText(FactPart part, uint32_t number, size_t max_bytes) override;
  std::vector<Word20> OtherSideKeys(FactPart side, std::string_view key) override;
  std::vector<uint32_t> FactsWith(FactPart part, std::string_view key) override;
  void ForgetTogether(
      const std::vector<uint32_t>& facts,
      const std::vector<std::pair<SmallMemory, std::vector<std::string>>>& memories) override;

  std::unique_ptr<TranscriptLines> OpenTranscript() override;

 private:
  FileMemory(const DataDir* follow) : follow_(follow) {}

  DataDir own_;
  const DataDir* follow_ = nullptr;
  std::optional<DataWork> unit_;
};

// The new contents of is1, is2 and is3 without the facts whose numbers
// `remove` holds (rising), for ReplaceContentsTogether. The facts kept are
// copied byte for byte, each line ended by CR LF. is1 sets the number of
// facts: a shorter is2 or is3 reads as empty lines, and what they hold
// beyond is1 is left out.
std::vector<BytesFor> ContentsWithoutFacts(const DataDir& dir, const std::vector<uint32_t>& remove);

}  // namespace tavik
