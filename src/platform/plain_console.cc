#include "platform/plain_console.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "common/utf8.h"
#include "platform/safe_text.h"

namespace tavik {

namespace {

// ReadOrdinaryLine takes at most this many bytes.
constexpr size_t kOrdinaryLineMax = 255;

bool IsControl(char c) {
  const auto b = static_cast<unsigned char>(c);
  return b < 32 || b == 127;
}

}  // namespace

PlainConsole::PlainConsole(int in_fd, int out_fd, bool echo)
    : in_fd_(in_fd), out_fd_(out_fd), echo_(echo) {}

void PlainConsole::Send(std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(out_fd_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno != EINTR) {
      return;  // nowhere to write to any more; there is no one to tell
    }
  }
}

void PlainConsole::WriteTitle(std::string_view title) {
  std::string out = SafeText(TrimTrailingBlanks(title));
  out += '\n';
  Send(out);
}

void PlainConsole::Write(std::string_view text) {
  Send(SafeText(text));
}

void PlainConsole::EndLine() {
  Send("\n");
}

bool PlainConsole::ReadRawLine(std::string& line) {
  size_t end;
  while ((end = buffer_.find('\n')) == std::string::npos) {
    if (input_ended_) {
      if (buffer_.empty()) return false;
      line.swap(buffer_);
      buffer_.clear();
      return true;
    }
    char chunk[4096];
    const ssize_t n = ::read(in_fd_, chunk, sizeof chunk);
    if (n > 0) {
      buffer_.append(chunk, static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      input_ended_ = true;  // a read error ends the input like the end of file
    }
  }
  line.assign(buffer_, 0, end);
  buffer_.erase(0, end + 1);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

bool PlainConsole::ReadLine(size_t max_bytes, std::string& line) {
  if (!ReadRawLine(line)) {
    latest_ = Key::kEsc;
    return false;
  }
  line.erase(std::remove_if(line.begin(), line.end(), IsControl), line.end());
  line.resize(Utf8SafePrefix(line, max_bytes));
  if (echo_) {
    std::string out = SafeText(line);
    out += '\n';
    Send(out);
  }
  latest_ = Key::kOther;
  return true;
}

EditedLine PlainConsole::EditLine(size_t max_bytes) {
  EditedLine result;
  result.escaped = !ReadLine(max_bytes, result.text);
  return result;
}

std::string PlainConsole::ReadOrdinaryLine() {
  std::string line;
  if (!ReadLine(kOrdinaryLineMax, line)) {
    if (echo_) Send("\n");  // as the echo of an empty line would have
    return "";
  }
  return line;
}

}  // namespace tavik
