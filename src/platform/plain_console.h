#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/output_failure.h"
#include "services/console.h"

namespace tavik {

// The console when stdin or stdout is not a terminal: no escape sequences, no
// raw mode. Text goes out as it is written (filtered for safety), the title
// as a line of its own; lines are read from in_fd. With `echo` every line read
// is written back, as a screen would have shown it, so that the output of a
// scripted run reads like the session. Once the reader of the output went
// away, the input counts as ended; any other failure to write is thrown
// (HandleOutputFailure). `write` replaces write(2) on out_fd (tests inject
// faults with it).
class PlainConsole : public Console {
 public:
  PlainConsole(int in_fd, int out_fd, bool echo, WriteSome write = {});

  void SetForeground(int) override {}
  void SetBackground(int) override {}
  void ClearScreen() override {}
  void WriteTitle(std::string_view title) override;
  void OpenTextWindow() override {}
  void ClearWindow() override {}
  void MoveCursor(int, int) override {}
  void Write(std::string_view text) override;
  void EndLine() override;
  bool OutputOpen() const override { return !output_closed_; }

  Key FlushKeys() override { return Key::kNone; }  // nothing can be typed ahead
  Key LatestKey() const override { return latest_; }
  EditedLine EditLine(size_t max_bytes) override;
  std::string ReadOrdinaryLine() override;

 private:
  void Send(std::string_view bytes);
  // The next line without its line end ("\n" or "\r\n") and without control
  // bytes, of which at most `keep` bytes are kept: the rest of a longer line
  // is skipped as it arrives, so a line of any length costs bounded memory
  // and time linear in its length. False at the end of input. A last line
  // without a line end is still a line.
  bool ReadCleanLine(size_t keep, std::string& line);
  // Reads, cleans and echoes one line; false at the end of input.
  bool ReadLine(size_t max_bytes, std::string& line);

  int in_fd_;
  int out_fd_;
  bool echo_;
  WriteSome write_;
  char buffer_[4096] = {};  // bytes read; those from buffer_pos_ on are not taken yet
  size_t buffer_pos_ = 0;
  size_t buffer_len_ = 0;
  bool input_ended_ = false;
  bool output_closed_ = false;  // a write failed: the input counts as ended
  Key latest_ = Key::kNone;
};

}  // namespace tavik
