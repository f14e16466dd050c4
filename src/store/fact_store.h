#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/aligned_files.h"
#include "storage/data_files.h"
#include "storage/file_cache.h"
#include "store/fact_index.h"

namespace tavik {

// The three fact files (0: is1, 1: is2, 2: is3) and their index, kept for a
// data directory between operations (one store for a DataDir and its
// copies). The files are read for what a look-up needs: the index finds the
// lines, which are then read from the files, so that the memory a run needs
// does not grow with the facts. Each file is looked at once per unit of
// work (a turn); one that changed (by hand, say) has its index built anew
// before it is used, so what the look-ups answer is always what a pass over
// the file would find.
//
// The index outlives the run in the side file kFactIndexName when the fact
// files are large enough for a build to be felt (set_persist_from): written
// whole after a build, its header brought up to date at the end of each
// conversation that changed the facts, and taken by the next run only for
// files that show the very stamps it describes and end with the bytes it
// saw. A missing, stale or damaged side file only costs a build.
class FactStore {
 public:
  FactStore();
  ~FactStore();

  static FactStore& Of(const DataDir& dir) { return dir.cache().Attached<FactStore>(); }

  // At the start of a run: knows the files (from the side file when it
  // fits them, else by reading them) and cuts them back into line when an
  // interrupted append left them out of line. A file that cannot be read is
  // left for the operation that needs it to report.
  void Start(const DataDir& dir);

  // Brings the index of file f up to date with the file (looked at once
  // per unit of work); FileError as reading the file would.
  void Ready(const DataDir& dir, int f);
  // Look-ups in the index of file f as Ready left it (without looking at
  // the file again): the number of lines whose key is that of `key`, the
  // number of the n-th (or 0), all of them, line k as a reader gives it cut
  // to max_bytes (the empty text outside the file).
  int32_t Count(const DataDir& dir, int f, std::string_view key);
  uint32_t Nth(const DataDir& dir, int f, std::string_view key, int32_t n);
  std::vector<uint32_t> Matches(const DataDir& dir, int f, std::string_view key);
  std::string Line(const DataDir& dir, int f, uint32_t k, size_t max_bytes);
  uint32_t Lines(const DataDir& dir, int f);
  // The number of facts: the lines of is1 as Ready left it, read as a
  // reader that tests for the end reads them (an empty file has none).
  uint32_t Facts(const DataDir& dir);
  // Line(k) for each of `lines`, read together: lines close to each other
  // in the file come in one read.
  std::vector<std::string> Heads(const DataDir& dir, int f, const std::vector<uint32_t>& lines,
                                 size_t max_bytes);
  // The keys (FactKeyOf's) of the other sides of the lines of file f (is1
  // or is2) that match `key`: of the lines of the other file at their
  // numbers, each without a leading mark, as an answer gives them. Each
  // distinct key at least once, in no particular order: kept in the index
  // for a key with many lines, else read.
  std::vector<Word20> OtherSideKeys(const DataDir& dir, int f, std::string_view key);

  // Appends one fact, a line to each file, as one step.
  void Append(const DataDir& dir, const std::array<std::string, 3>& lines);
  // Removes every fact whose is1 line matches `subject` and whose is2 line
  // matches `predicate`, rewriting the three files as one step (lines kept
  // byte for byte, each ended by CR LF; is1 sets the number of facts).
  // Files already in that form with nothing to remove are left alone.
  void Remove(const DataDir& dir, std::string_view subject, std::string_view predicate);

  // Brings the side file up to date, when the files are large enough to
  // keep one (else removes one that is there).
  void Save(const DataDir& dir);

  // The fact files' total size from which the index is kept on the disk.
  void set_persist_from(uint64_t bytes) { persist_from_ = bytes; }

 private:
  template <typename Op>
  auto Guarded(const DataDir& dir, Op op) -> decltype(op());
  // File f's index brought up to date (looked at once per unit).
  const FactFileIndex& IndexOf(const DataDir& dir, int f);
  // File f's index as it is (as Ready left it), or brought up to date when
  // there is none.
  const FactFileIndex& Current(const DataDir& dir, int f);
  // Reads file f into `builder`; returns its ContentChecksum.
  uint64_t ScanInto(const DataDir& dir, int f, IndexBuilder& builder);
  // Whether file f, found with the known stamp but not trusted, holds the
  // bytes its index was built from (read again to see).
  bool StillHolds(const DataDir& dir, int f);
  void LoadFromDisk(const DataDir& dir);
  bool TakeFromDisk(const DataDir& dir, int f);
  void Rebuild(const DataDir& dir, int f);
  void RebuildAll(const DataDir& dir);
  void Discard(const DataDir& dir);
  bool Persisting() const;
  ImageFile Record(const DataDir& dir, int f, const ImageFile& base);
  // Where line k of file f starts and ends (before its line end).
  std::pair<uint64_t, uint64_t> SpanOf(const FactFileIndex& index, int f, uint32_t k);
  // Line k's text from `bytes`, the start of the line (`length` bytes long
  // in the file), cut to max_bytes as a reader cuts it.
  static std::string CutText(std::string text, size_t length, size_t max_bytes);
  std::vector<std::string> HeadsOf(const DataDir& dir, int f, const std::vector<uint32_t>& lines,
                                   size_t max_bytes);
  void CopyKept(const DataDir& dir, int f, uint32_t facts, const std::vector<uint32_t>& removed,
                const ContentSink& sink);
  // The steps of Remove: the facts it removes (rising), whether there is
  // nothing to write, the three files written without them, and the index
  // of what was written.
  struct Rewrite;
  std::vector<uint32_t> FactsToRemove(const DataDir& dir, uint32_t facts, std::string_view subject,
                                      std::string_view predicate);
  bool AllInRemovalForm() const;
  void WriteWithout(const DataDir& dir, uint32_t facts, const std::vector<uint32_t>& removed,
                    Rewrite& rewrite);
  void IndexRewritten(const DataDir& dir, uint32_t facts, const std::vector<uint32_t>& removed,
                      std::string_view subject, std::string_view predicate, Rewrite& rewrite);
  // The last of lines 1..facts that `removed` (rising) leaves.
  static uint32_t LastKept(uint32_t facts, const std::vector<uint32_t>& removed);

  AlignedFiles files_;
  std::array<std::optional<FactFileIndex>, 3> index_;
  std::shared_ptr<const IndexImage> disk_image_;  // read from the side file
  std::array<bool, 3> pending_{};                 // disk_image_ not yet taken for the file
  bool tried_disk_ = false;
  std::weak_ptr<const IndexImage> on_disk_;  // the image the side file holds
  bool side_file_ = false;                   // a side file may be there
  bool dirty_ = false;                       // the side file's header is behind
  uint64_t persist_from_;
};

}  // namespace tavik
