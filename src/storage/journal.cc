// Replacements that span several files (the fact files after a removal, say),
// made so that an interruption at any point leaves every file old or every
// file new once recovery has run.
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
// call when there is none), unless this process knows there is none: it
// looked already, or removed its own, and only the holder of the data
// directory's lock writes one. The scan of the directory for leftover scratch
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

#include "storage/cached_file.h"
#include "storage/checksum.h"
#include "storage/data_files.h"
#include "storage/data_files_internal.h"
#include "storage/file_cache.h"

namespace tavik {

using namespace data_files_internal;

namespace {

constexpr std::string_view kJournalHeader = "tavik journal 1\n";
constexpr size_t kMaxJournalBytes = 64 * 1024;

std::string EndLine(std::string_view body, size_t count) {
  char end[64];
  std::snprintf(end, sizeof end, "end %zu %016" PRIx64 "\n", count, ChecksumOf(body));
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
  SyncDirectory(dir.fs(), dir.path());
  for (const std::string& other : others) SyncDirectory(dir.fs(), other);
}

// Removes `path` when it is there; a failure is left unreported, as the
// error of the operation that gave up is the one to report.
void RemoveQuietly(FileSystem& fs, const std::string& path) {
  fs.Unlink(path);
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
    Fail("remove", kJournalName, errno);
  }
}

}  // namespace

void data_files_internal::RecoverJournal(const DataDir& dir) {
  if (dir.cache().journal_absent()) return;
  FileSystem& fs = dir.fs();
  int raw;
  do {
    raw = fs.Open(dir.PathOf(kJournalName), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
  } while (raw < 0 && errno == EINTR);
  if (raw < 0) {
    if (errno == ENOENT) {
      dir.cache().set_journal_absent(true);
      return;
    }
    // The journal's name is never followed as a link: one there is not a
    // regular file, reported as any other.
    if (errno == ELOOP) FailNotRegular("read", kJournalName, S_IFLNK);
    Fail("open", kJournalName, errno);
  }
  Descriptor fd(fs, raw);
  // Whatever the journal does, the files it names change behind the cache.
  dir.cache().ForgetAll();
  struct stat info;
  if (fs.FileStatus(fd.get(), &info) != 0) Fail("read", kJournalName, errno);
  if (!S_ISREG(info.st_mode)) FailNotRegular("read", kJournalName, info.st_mode);
  std::string text;
  char buffer[4096];
  while (text.size() <= kMaxJournalBytes) {
    const ssize_t n = fs.Read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail("read", kJournalName, errno);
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
        Fail("rename", e.name, errno);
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
  dir.cache().set_journal_absent(true);
}

void ReplaceFilesTogether(const DataDir& dir, const std::vector<ContentFor>& files) {
  std::vector<BytesFor> contents;
  for (const ContentFor& f : files) {
    contents.push_back({f.name, std::make_shared<CachedFile>(JoinCrLf(f.lines))});
  }
  ReplaceContentsTogether(dir, contents);
}

namespace {

// One file of a joint replacement: its new content as bytes (which the
// cache keeps afterwards) or as a writer.
struct NewContent {
  std::string name;
  std::shared_ptr<CachedFile> content;
  ContentWriter write;
};

// The joint replacement of ReplaceContentsTogether and
// ReplaceStreamsTogether; `replaced`, when given, receives what each file
// is known as afterwards instead of the cache keeping the contents.
void ReplaceTogether(const DataDir& dir, const std::vector<NewContent>& all_files,
                     std::vector<ReplacedFile>* replaced) {
  RecoverJournal(dir);
  FileSystem& fs = dir.fs();
  // Files that hold their new bytes already are left as they are; the
  // others change together.
  std::vector<NewContent> files;
  std::vector<Target> targets;
  for (const NewContent& f : all_files) {
    Target target = ResolveTarget(dir, f.name);
    if (f.content && HoldsAlready(dir, f.name, target, f.content->bytes())) continue;
    files.push_back(f);
    targets.push_back(std::move(target));
  }
  if (files.empty()) return;
  std::vector<Entry> entries;
  for (size_t i = 0; i < files.size(); ++i) {
    const NewContent& f = files[i];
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
      const NewContent& f = files[i];
      scratches.push_back(
          f.content ? WriteScratch(dir, targets[i], f.content->bytes(), f.name, &written[i])
                    : WriteScratch(dir, targets[i], f.write, f.name, &written[i]));
    }
    // The scratch files exist on the disk before a journal can name them.
    SyncDirectories(dir, target_paths);
    // Until the journal is removed again, the next joint operation looks.
    dir.cache().set_journal_absent(false);
    WriteJournal(dir, entries);
    journal_written = true;
    SyncDirectory(fs, dir.path());
  } catch (const FileError&) {
    for (const std::string& scratch : scratches) RemoveQuietly(fs, ResolvePath(dir, scratch));
    if (journal_written) RemoveQuietly(fs, dir.PathOf(kJournalName));
    throw;
  }
  // From here on the journal completes the replacement if anything stops it;
  // only when the first rename fails is nothing changed yet, and then the
  // replacement is given up.
  for (size_t i = 0; i < entries.size(); ++i) {
    if (fs.Rename(ResolvePath(dir, scratches[i]), ResolvePath(dir, entries[i].target)) != 0) {
      const int error = errno;
      for (const NewContent& f : files) dir.cache().Forget(f.name);
      if (i == 0) {
        for (const std::string& scratch : scratches) RemoveQuietly(fs, ResolvePath(dir, scratch));
        RemoveQuietly(fs, dir.PathOf(kJournalName));
      }
      Fail("rename", entries[i].name, error);
    }
  }
  const timespec renamed = FileCache::Now();
  for (size_t i = 0; i < files.size(); ++i) {
    if (replaced != nullptr || !files[i].content) {
      dir.cache().Forget(files[i].name);
      if (replaced != nullptr) replaced->push_back({written[i], renamed});
    } else {
      dir.cache().KeepReplaced(files[i].name, files[i].content, written[i], renamed,
                               entries[i].target == files[i].name);
    }
  }
  SyncDirectories(dir, target_paths);
  RemoveJournal(dir);
  dir.cache().set_journal_absent(true);
}

}  // namespace

void ReplaceContentsTogether(const DataDir& dir, const std::vector<BytesFor>& files) {
  if (DeferJointReplacement(dir, files)) return;
  std::vector<NewContent> contents;
  for (const BytesFor& f : files) contents.push_back({f.name, f.content, nullptr});
  ReplaceTogether(dir, contents, nullptr);
}

void ReplaceStreamsTogether(const DataDir& dir, const std::vector<StreamFor>& files,
                            std::vector<ReplacedFile>& replaced) {
  // Streamed contents are not kept to wait for a group commit: what waits
  // for these files is committed first, and they are replaced at once.
  std::vector<std::string_view> names;
  for (const StreamFor& f : files) names.push_back(f.name);
  CommitIfPendingFor(dir, names);
  std::vector<NewContent> contents;
  for (const StreamFor& f : files) contents.push_back({f.name, nullptr, f.write});
  replaced.clear();
  ReplaceTogether(dir, contents, &replaced);
}

void RecoverDataFiles(const DataDir& dir) {
  // The start of a run looks whatever this process knows.
  dir.cache().set_journal_absent(false);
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
