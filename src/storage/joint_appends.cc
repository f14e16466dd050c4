// Appends that span several line-aligned files (the three fact files), made
// so that an interruption at any point leaves the files aligned, each line
// in all of them or in none.
//
// Joint append: the files are scanned for their number of whole lines (lines
// ended by LF); if an earlier append was torn between the files they are cut
// back to the common count; then one line goes to the end of each. A failed
// write cuts the files back to where they were; a kill is repaired by the
// next joint append or AlignLineCounts.
//
// Recovery cost: every joint append first completes or discards an
// interrupted joint replacement (see journal.cc), one open attempt when
// there is none.

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <optional>
#include <set>

#include "storage/cached_file.h"
#include "storage/data_files.h"
#include "storage/data_files_internal.h"
#include "storage/file_cache.h"
#include "storage/line_shape.h"

namespace tavik {

using namespace data_files_internal;

namespace {

LineShape ScanLines(FileSource& source) {
  LineShape shape;
  std::string chunk;
  for (;;) {
    chunk.clear();
    if (!source.ReadChunk(chunk)) break;
    shape.Add(chunk);
  }
  return shape;
}

// The length each file must be cut to so that all hold the same number of
// whole lines; nullopt when nothing is to be cut. Files of the same count
// that all end with a line without a line end (edited by hand) are aligned.
// Files whose counts differ by more than one line were not left so by an
// interrupted append (which adds one line to each) and are not cut: their
// lines are worth more than the alignment.
}  // namespace

std::optional<std::vector<off_t>> data_files_internal::CutsToAlign(
    const std::vector<LineShape>& shapes) {
  const auto [low, high] =
      std::minmax_element(shapes.begin(), shapes.end(),
                          [](const LineShape& a, const LineShape& b) { return a.whole < b.whole; });
  if (low == shapes.end()) return std::nullopt;
  const size_t common = low->whole;
  if (high->whole - common > 1) return std::nullopt;
  const bool all_tails =
      std::all_of(shapes.begin(), shapes.end(), [](const LineShape& s) { return s.HasTail(); });
  const bool no_tails =
      std::none_of(shapes.begin(), shapes.end(), [](const LineShape& s) { return s.HasTail(); });
  if (high->whole == common && (all_tails || no_tails)) return std::nullopt;
  std::vector<off_t> cuts;
  for (const LineShape& s : shapes) {
    cuts.push_back(s.whole == common ? s.after_last : s.after_before);
  }
  return cuts;
}

void data_files_internal::TruncateOrFail(FileSystem& fs, int fd, off_t length,
                                         std::string_view name) {
  int result;
  do {
    result = fs.Truncate(fd, length);
  } while (result != 0 && errno == EINTR);
  if (result != 0) Fail("write", name, errno);
}

std::vector<std::string> data_files_internal::AppendAligned(FileSystem& fs,
                                                            std::vector<AlignedAppend>& files) {
  std::vector<LineShape> shapes;
  for (const AlignedAppend& f : files) shapes.push_back(f.shape);
  if (const auto cuts = CutsToAlign(shapes)) {
    for (size_t i = 0; i < files.size(); ++i) {
      if ((*cuts)[i] == shapes[i].size) continue;
      TruncateOrFail(fs, files[i].fd, (*cuts)[i], files[i].name);
      shapes[i].size = (*cuts)[i];
      files[i].cut = true;
    }
  }
  // Every file ends the same way now: with a line end, or (edited by hand)
  // each with a last line without one, which is ended first in a step of its
  // own, so that an interruption there leaves counts that alignment repairs.
  const bool tails = !shapes.empty() && std::all_of(shapes.begin(), shapes.end(),
                                                    [](const LineShape& s) { return s.HasTail(); });
  std::vector<std::string> appended(files.size(), tails ? "\r\n" : "");
  try {
    if (tails) {
      for (const AlignedAppend& f : files) WriteAllOrFail(fs, f.fd, "\r\n", f.name);
    }
    for (size_t i = 0; i < files.size(); ++i) {
      const std::string line = files[i].line + "\r\n";
      WriteAllOrFail(fs, files[i].fd, line, files[i].name);
      appended[i] += line;
    }
  } catch (const FileError&) {
    // Cut back what this append wrote, so the files stay as they were.
    for (size_t i = 0; i < files.size(); ++i) fs.Truncate(files[i].fd, shapes[i].size);
    throw;
  }
  for (size_t i = 0; i < files.size(); ++i) {
    if (!files[i].cut) files[i].shape.Add(appended[i]);
  }
  return appended;
}

void AlignLineCounts(const DataDir& dir, const std::vector<std::string>& names) {
  CommitIfPendingFor(dir, {names.begin(), names.end()});
  FileSystem& fs = dir.fs();
  std::vector<LineShape> shapes;
  for (const std::string& name : names) {
    std::optional<FileSource> source;
    try {
      source.emplace(fs, dir.PathOf(name), O_RDONLY, name);
    } catch (const FileError&) {
      // A file that cannot be opened or read leaves nothing to align; the
      // operation that needs it reports the problem.
      return;
    }
    shapes.push_back(ScanLines(*source));
    source->Close();
  }
  const auto cuts = CutsToAlign(shapes);
  if (!cuts) return;
  for (size_t i = 0; i < names.size(); ++i) {
    if ((*cuts)[i] == shapes[i].size) continue;
    dir.cache().Forget(names[i]);
    Descriptor fd = OpenOrFail(fs, dir.PathOf(names[i]), O_WRONLY | O_NONBLOCK, names[i]);
    TruncateOrFail(fs, fd.get(), (*cuts)[i], names[i]);
    fd.Close(names[i]);
  }
}

void data_files_internal::PrepareJointAppend(const DataDir& dir,
                                             const std::vector<std::string_view>& names) {
  CommitIfPendingFor(dir, names);
  for (std::string_view name : names) NoteAppended(dir, name);
  RecoverJournal(dir);
}

void AppendLinesTogether(const DataDir& dir, const std::vector<LineFor>& lines) {
  // Files whose new contents wait for a commit take the lines there.
  if (AppendToPending(dir, lines)) return;
  std::vector<std::string_view> names;
  for (const LineFor& l : lines) names.push_back(l.name);
  PrepareJointAppend(dir, names);
  FileSystem& fs = dir.fs();
  FileCache& cache = dir.cache();
  const timespec started = FileCache::Now();
  std::vector<FileSource> files;
  files.reserve(lines.size());
  for (const LineFor& l : lines) {
    files.emplace_back(fs, dir.PathOf(l.name), O_RDWR | O_APPEND, l.name, "write");
  }
  // Each file's content, from the cache when the open file is as the cache
  // last saw it, else read through the descriptor and kept.
  std::vector<std::shared_ptr<const CachedFile>> contents;
  std::vector<LineShape> shapes;
  std::vector<bool> read_now(lines.size(), false);
  for (size_t i = 0; i < lines.size(); ++i) {
    std::shared_ptr<const CachedFile> content = cache.Find(lines[i].name, files[i].info());
    if (!content) {
      std::string bytes;
      files[i].ReadRest(bytes);
      content = cache.KeepRead(lines[i].name, std::move(bytes), files[i].info(), started);
      read_now[i] = true;
    }
    shapes.push_back(content->Get<LineShape>());
    contents.push_back(std::move(content));
  }
  std::vector<AlignedAppend> aligned;
  for (size_t i = 0; i < lines.size(); ++i) {
    aligned.push_back({lines[i].name, files[i].fd(), shapes[i], lines[i].line});
  }
  std::vector<std::string> appended;
  try {
    appended = AppendAligned(fs, aligned);
  } catch (const FileError&) {
    for (const LineFor& l : lines) cache.Forget(l.name);
    throw;
  }
  for (size_t i = 0; i < lines.size(); ++i) {
    if (aligned[i].cut) {
      cache.Forget(lines[i].name);
      contents[i].reset();
    }
  }
  // The cache takes the appended lines with each file's new stamp; a file
  // whose stamp cannot be had is read afresh next time.
  for (size_t i = 0; i < lines.size(); ++i) {
    const CachedFile* before = contents[i].get();
    contents[i].reset();  // so that the cache may append in place
    struct stat after;
    if (before != nullptr && fs.FileStatus(files[i].fd(), &after) == 0) {
      cache.KeepAppended(lines[i].name, before, appended[i], after, read_now[i]);
    } else {
      cache.Forget(lines[i].name);
    }
  }
  for (FileSource& file : files) file.Close();
}

}  // namespace tavik
