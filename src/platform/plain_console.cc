#include "platform/plain_console.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/output_failure.h"
#include "platform/safe_text.h"
#include "storage/write_all.h"
#include "text/utf8.h"

namespace tavik {

namespace {

// ReadOrdinaryLine takes at most this many bytes.
constexpr size_t kOrdinaryLineMax = 255;

bool IsControl(char c) {
  const auto b = static_cast<unsigned char>(c);
  return b < 32 || b == 127;
}

}  // namespace

PlainConsole::PlainConsole(int in_fd, int out_fd, bool echo, WriteSome write)
    : in_fd_(in_fd), out_fd_(out_fd), echo_(echo), write_(write ? std::move(write) : WriteTo(out_fd)) {}

void PlainConsole::Send(std::string_view bytes) {
  if (output_closed_) return;
  // An output left non-blocking by someone else is waited for.
  const auto write_waiting = [this](const char* data, size_t size) {
    ssize_t n;
    while ((n = write_(data, size)) < 0 && errno == EAGAIN) {
      pollfd p{out_fd_, POLLOUT, 0};
      ::poll(&p, 1, -1);
    }
    return n;
  };
  const int error = WriteAllWith(write_waiting, bytes.data(), bytes.size());
  if (error == 0) return;
  // Throws unless the reader went away. Then nobody sees the conversation,
  // so it ends as at the end of input.
  HandleOutputFailure(out_fd_, error);
  output_closed_ = true;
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

bool PlainConsole::ReadCleanLine(size_t keep, std::string& line) {
  line.clear();
  line.reserve(keep);
  bool started = false;
  for (;;) {
    if (buffer_pos_ == buffer_len_) {
      if (input_ended_) return started;
      const ssize_t n = ::read(in_fd_, buffer_, sizeof buffer_);
      if (n > 0) {
        buffer_pos_ = 0;
        buffer_len_ = static_cast<size_t>(n);
      } else if (n == 0 || errno != EINTR) {
        input_ended_ = true;  // a read error ends the input like the end of file
      }
      continue;
    }
    started = true;
    const char* from = buffer_ + buffer_pos_;
    const auto* line_end =
        static_cast<const char*>(std::memchr(from, '\n', buffer_len_ - buffer_pos_));
    const char* to = line_end != nullptr ? line_end : buffer_ + buffer_len_;
    for (const char* p = from; p < to && line.size() < keep; ++p) {
      if (!IsControl(*p)) line.push_back(*p);
    }
    buffer_pos_ = static_cast<size_t>(to - buffer_);
    if (line_end != nullptr) {
      ++buffer_pos_;
      return true;
    }
  }
}

bool PlainConsole::ReadLine(size_t max_bytes, std::string& line) {
  // Three bytes more than the limit show whether a character straddles it.
  if (output_closed_ || !ReadCleanLine(max_bytes + 3, line)) {
    latest_ = Key::kEsc;
    return false;
  }
  // C1 and bidirectional controls are dropped like the C0 ones.
  DropUnsafeCodePoints(line);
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
  result.ended = result.escaped;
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
