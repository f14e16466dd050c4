#pragma once

#include <cstdint>
#include <exception>

#include "storage/data_files.h"

namespace tavik {

// Group commit, for a data directory that many conversations share (the
// server). A directory made with DataDir::WithGroupCommit does not write a
// replacement when it is asked to: RewriteFile and ReplaceFilesTogether
// keep the new content in memory, where every read of the directory finds
// it, and a later CommitWrites writes all that waits at once. Appends still
// go to their files at once, and the commit syncs those files. So the turns
// of many conversations that ran one after the other share one round of
// syncs, and a file rewritten by each of them is written once.
//
// What a commit keeps:
//   - every replaced file holds its old or its new content whatever stops
//     the commit: each new content is written to a scratch file and synced
//     before it is renamed over its file; a commit that holds a joint
//     replacement (ReplaceFilesTogether) goes through the journal, so all of
//     its files change as one step;
//   - when CommitWrites returns, everything written since the last commit
//     (replacements and appends) is on the disk, the directory's entries too.
// A kill before the commit loses only the replacements that waited for it.
//
// Any operation that needs a file's bytes on the disk (an append, a
// creation, a rename, the alignment of the fact files) first commits what
// waits for that file; a removal of a file whose content waits drops it.
//
// Not safe for use from several threads at once, like the rest of the
// module: the server calls everything, the commit too, inside its memory
// gate.

// Writes what waits and syncs what was appended since the last commit; does
// nothing for a directory without group commit or with nothing waiting.
// Throws FileError; then what waited is dropped from memory (the files hold
// whatever the commit got to, each old or new) and the next reads read the
// files again.
void CommitWrites(const DataDir& dir);

// Whether anything waits for a commit: a replacement, or an append not synced.
bool HasPendingWrites(const DataDir& dir);

// What the directory's commits have done so far.
struct CommitFigures {
  uint64_t commits = 0;        // CommitWrites calls that had something to do
  uint64_t replacements = 0;   // files replaced by them
  uint64_t coalesced = 0;      // rewrites that a later rewrite of the same file made void
  uint64_t appends_synced = 0; // appended files they synced
  uint64_t failures = 0;       // commits that threw
};
CommitFigures CommitFiguresOf(const DataDir& dir);

// The error of the latest commit that threw, whoever made it (a commit made
// by an operation that needed its files on the disk, say), so that the
// conversations whose writes it lost can be told.
std::exception_ptr LatestCommitFailure(const DataDir& dir);

}  // namespace tavik
