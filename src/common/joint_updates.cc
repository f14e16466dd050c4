// Updates that span several line-aligned files (the three fact files), made
// so that an interruption at any point leaves the files aligned and holding
// either their old or their new content once recovery has run.
//
// Joint append: the files are scanned for their number of whole lines (lines
// ended by LF); if an earlier append was torn between the files they are cut
// back to the common count; then one line goes to the end of each. A failed
// write cuts the files back to where they were; a kill is repaired by the
// next joint append or AlignLineCounts.
//
// Joint replacement: each new content goes to a scratch file beside the file
// it replaces (beside a link's target for a data file that is a link),
// synced, and the directories holding them synced; then a journal naming the
// files is written and synced, and the data directory synced; then each
// scratch file is renamed over its file, the directories synced and the
// journal removed. A complete journal found later is rolled forward (renaming
// the scratch files that are still there: one that is gone was renamed); an
// incomplete one is removed with its scratch files.
//
// Recovery cost: every joint operation first tries to open the journal (one
// call when there is none). The scan of the directory for leftover scratch
// files (and of the directories that data files linked from it live in) runs
// only in RecoverDataFiles, at program start; a scratch file left behind in
// the middle of a run is replaced when its file is next rewritten.

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <optional>
#include <set>

#include "common/cached_file.h"
#include "common/data_files.h"
#include "common/data_files_internal.h"
#include "common/file_cache.h"

namespace tavik {

using namespace data_files_internal;

namespace {

// ---- Line counts ----

// What alignment needs to know of one file's lines. Kept with a file's
// content in the cache, following what is appended.
struct LineShape {
  size_t whole = 0;        // lines ended by LF
  off_t size = 0;          // bytes
  off_t after_last = 0;    // offset just after the last LF, 0 without one
  off_t after_before = 0;  // offset just after the LF before that, 0 without one

  LineShape() = default;
  explicit LineShape(std::string_view bytes) { Add(bytes); }
  bool Append(std::string_view bytes, size_t old_size) {
    Add(bytes.substr(old_size));
    return true;
  }
  // Takes in the bytes that follow those seen so far.
  void Add(std::string_view chunk) {
    // Counting is one pass the compiler vectorises; only the last two line
    // ends need their places, found from the end.
    const auto found = static_cast<size_t>(std::count(chunk.begin(), chunk.end(), '\n'));
    if (found > 0) {
      const auto* last = static_cast<const char*>(::memrchr(chunk.data(), '\n', chunk.size()));
      const auto* before = found > 1 ? static_cast<const char*>(::memrchr(
                                           chunk.data(), '\n', static_cast<size_t>(last - chunk.data())))
                                     : nullptr;
      after_before = before != nullptr ? size + (before - chunk.data()) + 1 : after_last;
      after_last = size + (last - chunk.data()) + 1;
      whole += found;
    }
    size += static_cast<off_t>(chunk.size());
  }
  bool HasTail() const { return size > after_last; }
};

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
std::optional<std::vector<off_t>> CutsToAlign(const std::vector<LineShape>& shapes) {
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

void TruncateOrFail(FileSystem& fs, int fd, off_t length, std::string_view name) {
  int result;
  do {
    result = fs.Truncate(fd, length);
  } while (result != 0 && errno == EINTR);
  if (result != 0) Fail("write", name);
}

// ---- The journal ----

constexpr std::string_view kJournalHeader = "tavik journal 1\n";
constexpr size_t kMaxJournalBytes = 64 * 1024;

uint64_t Checksum(std::string_view bytes) {
  uint64_t hash = 14695981039346656037ull;  // FNV-1a
  for (const char c : bytes) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  return hash;
}

std::string EndLine(std::string_view body, size_t count) {
  char end[64];
  std::snprintf(end, sizeof end, "end %zu %016" PRIx64 "\n", count, Checksum(body));
  return end;
}

// One file of a replacement: the data file's name, and the file the new
// content is renamed over (see ResolveTarget).
struct Entry {
  std::string name;
  std::string target;
};

std::string FormatJournal(const std::vector<Entry>& entries) {
  std::string body(kJournalHeader);
  for (const Entry& e : entries) body += e.name + "\t" + e.target + "\n";
  return body + EndLine(body, entries.size());
}

// The entries of a journal, and whether it is complete: its header, whole
// entry lines and an end line whose count and checksum fit what precedes it.
// An incomplete journal yields the entry lines that are whole.
struct ParsedJournal {
  std::vector<Entry> entries;
  bool complete = false;
};

ParsedJournal ParseJournal(std::string_view text) {
  ParsedJournal journal;
  if (!text.starts_with(kJournalHeader)) return journal;
  size_t pos = kJournalHeader.size();
  for (;;) {
    const size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) return journal;
    const std::string_view line = text.substr(pos, end - pos);
    if (line.starts_with("end ")) {
      journal.complete = end + 1 == text.size() &&
                         text.substr(pos) == EndLine(text.substr(0, pos), journal.entries.size());
      return journal;
    }
    const size_t tab = line.find('\t');
    if (tab == std::string_view::npos) return journal;
    journal.entries.push_back(
        {std::string(line.substr(0, tab)), std::string(line.substr(tab + 1))});
    pos = end + 1;
  }
}

// A name as a data file has one: not empty, no directory part.
bool IsPlainName(std::string_view name) {
  return !name.empty() && name.find('/') == std::string_view::npos && name != "." && name != "..";
}

// A journal entry is followed only for a data file in the data directory
// and the file that data file stands for now, so a journal cannot make the
// program rename anything else.
bool IsValidEntry(const DataDir& dir, const Entry& e) {
  if (!IsPlainName(e.name)) return false;
  try {
    return ResolveTarget(dir, e.name).path == e.target;
  } catch (const FileError&) {
    return false;
  }
}

// Syncs the data directory and every other directory that holds one of
// `targets`.
void SyncDirectories(const DataDir& dir, const std::vector<std::string>& targets) {
  std::set<std::string> others;
  for (const std::string& target : targets) {
    if (!DirectoryPart(target).empty()) others.insert(ResolvePath(dir, DirectoryPart(target)));
  }
  SyncDirectory(dir.fs(), dir.path(), dir.path());
  for (const std::string& other : others) SyncDirectory(dir.fs(), other, other);
}

void RemoveQuietly(FileSystem& fs, const std::string& path) {
  const int saved = errno;
  fs.Unlink(path);
  errno = saved;
}

// Writes the journal, synced. On failure nothing of it is left.
void WriteJournal(const DataDir& dir, const std::vector<Entry>& entries) {
  FileSystem& fs = dir.fs();
  const std::string path = dir.PathOf(kJournalName);
  Descriptor fd =
      OpenOrFail(fs, path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, kJournalName, 0600);
  try {
    WriteAllOrFail(fs, fd.get(), FormatJournal(entries), kJournalName);
    SyncOrFail(fs, fd.get(), kJournalName);
    fd.Close(kJournalName);
  } catch (const FileError&) {
    RemoveQuietly(fs, path);
    throw;
  }
}

void RemoveJournal(const DataDir& dir) {
  if (dir.fs().Unlink(dir.PathOf(kJournalName)) != 0 && errno != ENOENT) {
    Fail("remove", kJournalName);
  }
}

// Completes or discards a replacement that was interrupted. Costs one open
// attempt when there is no journal.
void RecoverJournal(const DataDir& dir) {
  FileSystem& fs = dir.fs();
  int raw;
  do {
    raw = fs.Open(dir.PathOf(kJournalName), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
  } while (raw < 0 && errno == EINTR);
  if (raw < 0) {
    if (errno == ENOENT) return;
    Fail("open", kJournalName);
  }
  Descriptor fd(fs, raw);
  // Whatever the journal does, the files it names change behind the cache.
  dir.cache().ForgetAll();
  struct stat info;
  if (fs.FileStatus(fd.get(), &info) != 0) Fail("read", kJournalName);
  if (!S_ISREG(info.st_mode)) Fail("read", kJournalName, EINVAL);
  std::string text;
  char buffer[4096];
  while (text.size() <= kMaxJournalBytes) {
    const ssize_t n = fs.Read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail("read", kJournalName);
    }
    if (n == 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  fd.Close(kJournalName);

  const ParsedJournal journal =
      text.size() > kMaxJournalBytes ? ParsedJournal{} : ParseJournal(text);
  const auto valid = [&](const Entry& e) { return IsValidEntry(dir, e); };
  if (journal.complete && std::all_of(journal.entries.begin(), journal.entries.end(), valid)) {
    std::vector<std::string> targets;
    for (const Entry& e : journal.entries) {
      // A scratch file that is gone was renamed before the interruption.
      if (fs.Rename(ResolvePath(dir, ScratchPathFor(e.target)), ResolvePath(dir, e.target)) != 0 &&
          errno != ENOENT) {
        Fail("rename", e.name);
      }
      targets.push_back(e.target);
    }
    SyncDirectories(dir, targets);
  } else {
    for (const Entry& e : journal.entries) {
      if (valid(e)) fs.Unlink(ResolvePath(dir, ScratchPathFor(e.target)));
    }
  }
  RemoveJournal(dir);
}

}  // namespace

void AlignLineCounts(const DataDir& dir, const std::vector<std::string>& names) {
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

void AppendLinesTogether(const DataDir& dir, const std::vector<LineFor>& lines) {
  RecoverJournal(dir);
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
  if (const auto cuts = CutsToAlign(shapes)) {
    for (size_t i = 0; i < lines.size(); ++i) {
      if ((*cuts)[i] == shapes[i].size) continue;
      cache.Forget(lines[i].name);
      contents[i].reset();
      TruncateOrFail(fs, files[i].fd(), (*cuts)[i], lines[i].name);
      shapes[i].size = (*cuts)[i];
    }
  }
  // Every file ends the same way now: with a line end, or (edited by hand)
  // each with a last line without one, which is ended first in a step of its
  // own, so that an interruption there leaves counts that alignment repairs.
  const bool tails = !shapes.empty() && std::all_of(shapes.begin(), shapes.end(),
                                                    [](const LineShape& s) { return s.HasTail(); });
  std::vector<std::string> appended(lines.size(), tails ? "\r\n" : "");
  try {
    if (tails) {
      for (size_t i = 0; i < lines.size(); ++i) {
        WriteAllOrFail(fs, files[i].fd(), "\r\n", lines[i].name);
      }
    }
    for (size_t i = 0; i < lines.size(); ++i) {
      WriteAllOrFail(fs, files[i].fd(), lines[i].line + "\r\n", lines[i].name);
      appended[i] += lines[i].line + "\r\n";
    }
  } catch (const FileError&) {
    // Cut back what this append wrote, so the files stay as they were.
    const int saved = errno;
    for (size_t i = 0; i < lines.size(); ++i) {
      cache.Forget(lines[i].name);
      fs.Truncate(files[i].fd(), shapes[i].size);
    }
    errno = saved;
    throw;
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

void ReplaceFilesTogether(const DataDir& dir, const std::vector<ContentFor>& files) {
  std::vector<BytesFor> contents;
  for (const ContentFor& f : files) {
    contents.push_back({f.name, std::make_shared<CachedFile>(JoinCrLf(f.lines))});
  }
  ReplaceContentsTogether(dir, contents);
}

void ReplaceContentsTogether(const DataDir& dir, const std::vector<BytesFor>& all_files) {
  RecoverJournal(dir);
  FileSystem& fs = dir.fs();
  // Files that hold their new bytes already are left as they are; the
  // others change together.
  std::vector<BytesFor> files;
  std::vector<Target> targets;
  for (const BytesFor& f : all_files) {
    Target target = ResolveTarget(dir, f.name);
    if (HoldsAlready(dir, f.name, target, f.content->bytes())) continue;
    files.push_back(f);
    targets.push_back(std::move(target));
  }
  if (files.empty()) return;
  std::vector<Entry> entries;
  for (size_t i = 0; i < files.size(); ++i) {
    const BytesFor& f = files[i];
    const std::string& target = targets[i].path;
    // The journal holds one entry a line, name and target split by a tab;
    // two names for one file would share a scratch file.
    const bool shared = std::any_of(entries.begin(), entries.end(),
                                    [&](const Entry& e) { return e.target == target; });
    if (!IsPlainName(f.name) || target.find_first_of("\t\n") != std::string::npos || shared) {
      Fail("write", f.name, EINVAL);
    }
    entries.push_back({f.name, target});
  }
  std::vector<std::string> target_paths;
  for (const Entry& e : entries) target_paths.push_back(e.target);

  std::vector<std::string> scratches;
  std::vector<struct stat> written(files.size());
  bool journal_written = false;
  try {
    for (size_t i = 0; i < files.size(); ++i) {
      scratches.push_back(WriteScratch(dir, targets[i], files[i].content->bytes(), files[i].name,
                                       &written[i]));
    }
    // The scratch files exist on the disk before a journal can name them.
    SyncDirectories(dir, target_paths);
    WriteJournal(dir, entries);
    journal_written = true;
    SyncDirectory(fs, dir.path(), dir.path());
  } catch (const FileError&) {
    const int saved = errno;
    for (const std::string& scratch : scratches) RemoveQuietly(fs, ResolvePath(dir, scratch));
    if (journal_written) RemoveQuietly(fs, dir.PathOf(kJournalName));
    errno = saved;
    throw;
  }
  // From here on the journal completes the replacement if anything stops it;
  // only when the first rename fails is nothing changed yet, and then the
  // replacement is given up.
  for (size_t i = 0; i < entries.size(); ++i) {
    if (fs.Rename(ResolvePath(dir, scratches[i]), ResolvePath(dir, entries[i].target)) != 0) {
      for (const BytesFor& f : files) dir.cache().Forget(f.name);
      if (i == 0) {
        const int saved = errno;
        for (const std::string& scratch : scratches) RemoveQuietly(fs, ResolvePath(dir, scratch));
        RemoveQuietly(fs, dir.PathOf(kJournalName));
        errno = saved;
      }
      Fail("rename", entries[i].name);
    }
  }
  const timespec renamed = FileCache::Now();
  for (size_t i = 0; i < files.size(); ++i) {
    dir.cache().KeepReplaced(files[i].name, files[i].content, written[i], renamed);
  }
  SyncDirectories(dir, target_paths);
  RemoveJournal(dir);
}

void RecoverDataFiles(const DataDir& dir) {
  RecoverJournal(dir);
  std::vector<std::string> names;
  // Nothing to clean when the directory cannot be listed; the data files'
  // own opens report the problem.
  FileSystem& fs = dir.fs();
  if (fs.ListDirectory(dir.path(), names) != 0) return;
  for (const std::string& name : names) {
    if (name.starts_with(kScratchPrefix)) {
      fs.Unlink(dir.PathOf(name));
      continue;
    }
    // A data file that is a link is rewritten beside the file it points to,
    // so a scratch file may be left there.
    struct stat info;
    if (fs.LinkStatus(dir.PathOf(name), &info) != 0 || !S_ISLNK(info.st_mode)) continue;
    try {
      const std::string target = ResolveTarget(dir, name).path;
      if (!DirectoryPart(target).empty()) fs.Unlink(ResolvePath(dir, ScratchPathFor(target)));
    } catch (const FileError&) {
      // Not a link to a data file; nothing of ours can be beside it.
    }
  }
}

}  // namespace tavik
