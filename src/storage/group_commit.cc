// Group commit (see group_commit.h): the replacements that wait in memory,
// the appended files that wait for a sync, and the commit that writes them.

#include "storage/group_commit.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "storage/cached_file.h"
#include "storage/data_files_internal.h"
#include "storage/file_cache.h"

namespace tavik {

using namespace data_files_internal;

// What waits for the next commit of one directory, shared by the copies of
// its DataDir.
class PendingWrites {
 public:
  struct Waiting {
    std::shared_ptr<CachedFile> content;
    bool joint = false;  // part of a joint replacement
  };

  std::map<std::string, Waiting, std::less<>> files;
  std::set<std::string, std::less<>> appended;
  bool joint = false;       // some waiting file is part of a joint replacement
  bool committing = false;  // CommitWrites is writing: every call goes to the disk
  CommitFigures figures;
  std::exception_ptr latest_failure;

  bool Active() const { return !committing; }
  bool Empty() const { return files.empty() && appended.empty(); }
};

DataDir DataDir::WithGroupCommit(std::string path, FileSystem& fs) {
  DataDir dir(std::move(path), fs);
  dir.pending_ = std::make_shared<PendingWrites>();
  return dir;
}

namespace {

PendingWrites* ActivePending(const DataDir& dir) {
  PendingWrites* pending = dir.pending();
  return pending != nullptr && pending->Active() ? pending : nullptr;
}

// Keeps `content` for `name`, or the content kept already when the bytes
// are the same (with what was built from them).
void Keep(PendingWrites& pending, std::string_view name, std::shared_ptr<CachedFile> content,
          bool joint) {
  const auto it = pending.files.find(name);
  if (it == pending.files.end()) {
    pending.files.emplace(std::string(name), PendingWrites::Waiting{std::move(content), joint});
  } else {
    if (it->second.content->bytes() != content->bytes()) {
      it->second.content = std::move(content);
      ++pending.figures.coalesced;
    }
    it->second.joint = it->second.joint || joint;
  }
  pending.joint = pending.joint || joint;
}

// Syncs a file that was appended to; one that is gone needs nothing.
void SyncAppended(const DataDir& dir, const std::string& name) {
  FileSystem& fs = dir.fs();
  int raw;
  do {
    raw = fs.Open(dir.PathOf(name), O_RDONLY | O_NONBLOCK | O_CLOEXEC, 0);
  } while (raw < 0 && errno == EINTR);
  if (raw < 0) {
    if (errno == ENOENT) return;
    Fail("sync", name, errno);
  }
  Descriptor fd(fs, raw);
  SyncOrFail(fs, fd.get(), name);
  fd.Close(name);
}

}  // namespace

std::shared_ptr<const CachedFile> data_files_internal::PendingContent(const DataDir& dir,
                                                                      std::string_view name) {
  PendingWrites* pending = ActivePending(dir);
  if (pending == nullptr) return nullptr;
  const auto it = pending->files.find(name);
  return it == pending->files.end() ? nullptr : it->second.content;
}

bool data_files_internal::DeferRewrite(const DataDir& dir, std::string_view name,
                                       std::shared_ptr<CachedFile> content) {
  PendingWrites* pending = ActivePending(dir);
  if (pending == nullptr) return false;
  // A rewrite that changes nothing the disk holds is not kept.
  if (!pending->files.contains(name)) {
    const auto kept = KeptContent(dir, name);
    if (kept && kept->bytes() == content->bytes()) return true;
  }
  Keep(*pending, name, std::move(content), false);
  return true;
}

bool data_files_internal::DeferJointReplacement(const DataDir& dir,
                                                const std::vector<BytesFor>& files) {
  PendingWrites* pending = ActivePending(dir);
  if (pending == nullptr) return false;
  for (const BytesFor& f : files) Keep(*pending, f.name, f.content, true);
  return true;
}

bool data_files_internal::AppendToPending(const DataDir& dir, const std::vector<LineFor>& lines) {
  PendingWrites* pending = ActivePending(dir);
  if (pending == nullptr || lines.empty()) return false;
  for (const LineFor& l : lines) {
    const auto it = pending->files.find(l.name);
    if (it == pending->files.end() || !it->second.joint) return false;
  }
  for (const LineFor& l : lines) {
    std::shared_ptr<CachedFile>& content = pending->files.find(l.name)->second.content;
    // A reader may still hold the content as it was: it stays so for them.
    if (content.use_count() > 1) content = std::make_shared<CachedFile>(*content);
    // Waiting contents are whole lines, each ended by CR LF.
    content->Append(l.line + "\r\n");
  }
  return true;
}

void data_files_internal::CommitIfPendingFor(const DataDir& dir,
                                             const std::vector<std::string_view>& names) {
  PendingWrites* pending = ActivePending(dir);
  if (pending == nullptr) return;
  if (std::any_of(names.begin(), names.end(),
                  [&](std::string_view name) { return pending->files.contains(name); })) {
    CommitWrites(dir);
  }
}

void data_files_internal::NoteAppended(const DataDir& dir, std::string_view name) {
  PendingWrites* pending = ActivePending(dir);
  if (pending != nullptr && !pending->appended.contains(name)) {
    pending->appended.emplace(name);
  }
}

bool data_files_internal::DropPending(const DataDir& dir, std::string_view name) {
  PendingWrites* pending = ActivePending(dir);
  if (pending == nullptr) return false;
  const auto it = pending->files.find(name);
  if (it == pending->files.end()) return false;
  if (it->second.joint) {
    CommitWrites(dir);
    return false;
  }
  pending->files.erase(it);
  return true;
}

void CommitWrites(const DataDir& dir) {
  PendingWrites* pending = dir.pending();
  if (pending == nullptr || pending->committing || pending->Empty()) return;
  // Taken out first: while the commit writes, every operation it calls
  // works on the disk.
  const auto files = std::exchange(pending->files, {});
  const auto appended = std::exchange(pending->appended, {});
  const bool joint = std::exchange(pending->joint, false);
  pending->committing = true;
  ++pending->figures.commits;
  try {
    std::vector<std::string> replaced;
    if (joint) {
      std::vector<BytesFor> all;
      for (const auto& [name, waiting] : files) all.push_back({name, waiting.content});
      // Its own syncs cover the files and the directories.
      ReplaceContentsTogether(dir, all);
      pending->figures.replacements += files.size();
    } else {
      for (const auto& [name, waiting] : files) {
        std::string target = RewriteNow(dir, name, waiting.content);
        if (!target.empty()) replaced.push_back(std::move(target));
      }
      pending->figures.replacements += replaced.size();
    }
    for (const std::string& name : appended) {
      if (files.contains(name)) continue;  // its replacement was synced
      SyncAppended(dir, name);
      ++pending->figures.appends_synced;
    }
    if (!replaced.empty()) {
      // The renames: the data directory's entries, and those of the
      // directories that data files linked from it live in.
      std::set<std::string> directories{dir.path()};
      for (const std::string& target : replaced) {
        if (!DirectoryPart(target).empty()) {
          directories.insert(ResolvePath(dir, DirectoryPart(target)));
        }
      }
      for (const std::string& directory : directories) {
        SyncDirectory(dir.fs(), directory);
      }
    }
  } catch (...) {
    pending->committing = false;
    ++pending->figures.failures;
    pending->latest_failure = std::current_exception();
    for (const auto& [name, waiting] : files) dir.cache().Forget(name);
    throw;
  }
  pending->committing = false;
}

bool HasPendingWrites(const DataDir& dir) {
  const PendingWrites* pending = dir.pending();
  return pending != nullptr && !pending->Empty();
}

std::exception_ptr LatestCommitFailure(const DataDir& dir) {
  const PendingWrites* pending = dir.pending();
  return pending != nullptr ? pending->latest_failure : nullptr;
}

CommitFigures CommitFiguresOf(const DataDir& dir) {
  const PendingWrites* pending = dir.pending();
  return pending != nullptr ? pending->figures : CommitFigures{};
}

}  // namespace tavik
