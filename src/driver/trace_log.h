#pragma once

#include <mutex>
#include <string>
#include <string_view>

#include "services/turn_trace.h"
#include "storage/file_system.h"
#include "text/parsed_sentence.h"

namespace tavik {

// The file that `tavik --trace FILE` appends to: for every turn the user's
// line, its parsed words with their tags, what answered and where a learned
// answer came from. Writing it changes nothing else the program does.
class TraceLog {
 public:
  // Opens (creating it when missing) `path` for appending, through `fs`;
  // throws FileError("open", path).
  explicit TraceLog(std::string path, FileSystem& fs = PosixFileSystem());
  ~TraceLog();
  TraceLog(const TraceLog&) = delete;
  TraceLog& operator=(const TraceLog&) = delete;

  // One turn. `answered_by` is empty when a rule answered (then `trace`
  // names it), else what did ("a silence answer", ...). Throws
  // FileError("write", path).
  void WriteTurn(std::string_view user, const ParsedSentence& parsed, std::string_view answered_by,
                 const TurnTrace& trace);

 private:
  FileSystem& fs_;
  std::string path_;
  int fd_ = -1;
  std::mutex write_mutex_;  // conversations that share the log write whole records
};

// The text of one turn's record, as WriteTurn appends it. Control characters
// of the user's text are written as \xNN, so reading the file on a terminal
// is safe.
std::string FormatTurn(std::string_view user, const ParsedSentence& parsed,
                       std::string_view answered_by, const TurnTrace& trace);

}  // namespace tavik
