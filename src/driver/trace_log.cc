/*
 * Turns one exchange into a small block of text and appends it to a file that conversations can
 * share. WriteTurn builds the whole record with FormatTurn before it takes the lock, so others
 * wait only for the write itself. A failed open or write is thrown as a FileError with the path.
 */
#include "driver/trace_log.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdio>

#include "storage/file_error.h"
#include "storage/write_all.h"

namespace tavik {

namespace {

void AppendVisible(std::string& out, std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // A tab becomes \x09. The byte is unsigned because a UTF-8 byte of 0x80 or more would be
    // negative where char is signed, and so pass for a control character.
    if (byte < 0x20 || byte == 0x7f) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
}

}  // namespace

std::string FormatTurn(std::string_view user, const ParsedSentence& parsed,
                       std::string_view answered_by, const TurnTrace& trace) {
  std::string out;
  AppendVisible(out, user);
  out += "\n  words:";
  for (int i = 1; i <= parsed.count; ++i) {
    out += ' ';
    AppendVisible(out, parsed.Word(i).view());
    out += '/';
    AppendVisible(out, parsed.Tag(i).view());
  }
  out += "\n  answer: ";
  // A named answerer wins over the rule number; without one, rules 1 to 22 print their number and
  // any other value gets the catch-all wording.
  if (!answered_by.empty()) {
    out += answered_by;
  } else if (trace.rule >= 1 && trace.rule <= 22) {
    out += "rule " + std::to_string(trace.rule) + " at word " + std::to_string(trace.position);
  } else {
    out += "the catch-all (rule " + std::to_string(trace.rule) + ") at word " +
           std::to_string(trace.position);
  }
  if (!trace.source.empty()) {
    out += "\n  from: ";
    AppendVisible(out, trace.source);
  }
  out += '\n';
  return out;
}

TraceLog::TraceLog(std::string path, FileSystem& fs) : fs_(fs), path_(std::move(path)) {
  // A signal can interrupt the open, which is then tried again.
  do {
    fd_ = fs_.Open(path_, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  } while (fd_ < 0 && errno == EINTR);
  if (fd_ < 0) throw FileError("open", path_, errno);
}

TraceLog::~TraceLog() {
  if (fd_ >= 0) fs_.Close(fd_);
}

void TraceLog::WriteTurn(std::string_view user, const ParsedSentence& parsed,
                         std::string_view answered_by, const TurnTrace& trace) {
  const std::string record = FormatTurn(user, parsed, answered_by, trace);
  const std::lock_guard lock(write_mutex_);
  const auto write = [&](const char* data, size_t size) { return fs_.Write(fd_, data, size); };
  if (const int error = WriteAllWith(write, record.data(), record.size()); error != 0) {
    throw FileError("write", path_, error);
  }
}

}  // namespace tavik
