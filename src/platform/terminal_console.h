#pragma once

#include <unistd.h>

#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "services/console.h"
#include "platform/key_decoder.h"
#include "platform/raw_mode.h"

namespace tavik {

// The console on a colour terminal: raw mode, ANSI/VT sequences, the title on
// row 1 and a scroll region from row 2 to the last row as the text window.
// While it exists, SIGINT, SIGTERM, SIGHUP, SIGQUIT and SIGABRT restore the
// terminal and then kill the process as they would have, std::terminate
// restores it before the previous terminate handler runs; SIGTSTP restores it before
// stopping and SIGCONT takes it back, showing the current row again (the
// prompt and the line typed so far); when the stop cannot happen (an orphaned
// process group), the terminal is taken back at once. SIGWINCH makes the next operation fit
// the title and the window to the new size. Only one may exist at a time.
class TerminalConsole : public Console {
 public:
  TerminalConsole() : TerminalConsole(STDIN_FILENO, STDOUT_FILENO) {}
  // Keys are read from in_fd (the terminal whose mode is changed); output goes
  // to out_fd.
  TerminalConsole(int in_fd, int out_fd);
  ~TerminalConsole() override;
  TerminalConsole(const TerminalConsole&) = delete;
  TerminalConsole& operator=(const TerminalConsole&) = delete;

  // Puts the terminal back as it was (mode, scroll region, colours, cursor
  // on a fresh last line). Safe at any time, more than once, with or without
  // a terminal console.
  static void RestoreAll();

  void SetForeground(int color) override;
  void SetBackground(int color) override;
  void ClearScreen() override;
  void WriteTitle(std::string_view title) override;
  void OpenTextWindow() override;
  void ClearWindow() override;
  void MoveCursor(int column, int row) override;
  void Write(std::string_view text) override;
  void EndLine() override;

  Key FlushKeys() override;
  Key LatestKey() const override { return latest_; }
  EditedLine EditLine(size_t max_bytes) override;
  std::string ReadOrdinaryLine() override;

 private:
  enum class Fill { kData, kTimeout, kInterrupted, kEnd };

  void Send(std::string_view bytes);
  void ReadSize();
  // Acts on what the signal handlers noted: after a resize the title and the
  // window fit the new size; after a stop (or a stop that could not happen)
  // raw mode is back and the title, the window and the current row, with the
  // line being edited, are drawn again.
  void CatchUpWithSignals();
  // Appends the sequence that writes the current row again from its start.
  void AppendRowAgain(std::string& out);
  // A new row begins at the cursor (after a line end, a move, a clear).
  void StartRow();
  // Notes safe text written on the current row, in the current colours.
  void RecordOnRow(std::string_view safe_text);
  // A line being edited: its bytes and, for each character echoed, where it
  // went on the screen.
  struct EchoedChar {
    size_t bytes;  // of the line's text; 0 for further characters of one key
    int column;    // where it starts
    int width;     // columns, 0 for a mark that joins the character before
  };
  struct LineInEdit {
    std::string text;
    std::vector<EchoedChar> chars;
  };

  // Appends already safe text to `out`, following the cursor column.
  void AppendTracked(std::string& out, std::string_view safe_text);
  // Appends one safe character, following the cursor column by its width;
  // returns the column where it starts.
  int AppendCharTracked(std::string& out, std::string_view safe_char);
  // Appends the sequence that blanks `width` columns from `start` and puts
  // the cursor there; in the row above when the cursor is in column 1.
  void AppendEraseAt(std::string& out, int start, int width);
  // Adds a typed key's text to the line and appends its echo.
  void AppendEchoed(std::string& out, LineInEdit& line, std::string_view key_text);
  // Takes the last character (with the marks that joined it) off the line
  // and appends the sequence that erases it from the screen.
  void AppendEraseLast(std::string& out, LineInEdit& line);
  void EraseAll(LineInEdit& line);
  int WindowTop() const { return window_open_ ? 2 : 1; }

  Fill FillInput(int timeout_ms);
  void DecodeBuffered();
  bool NextKey(KeyEvent& key);  // false at the end of input
  EditedLine Edit(size_t max_bytes, bool esc_first_ends);

  int in_fd_;
  int out_fd_;
  RawMode raw_;

  int rows_ = 25;
  int columns_ = 80;
  int foreground_ = 7;
  int background_ = 0;
  bool window_open_ = false;
  bool title_shown_ = false;
  std::string title_;  // safe text
  int title_foreground_ = 7;
  int title_background_ = 0;
  // Column where the next character will appear; columns_ + 1 means the last
  // column was just written and the terminal wraps before the next one.
  int column_ = 1;

  // What was written on the current row since it began, part by part in its
  // colours, so that it can be shown again after the shell used the screen.
  struct RowPart {
    int foreground;
    int background;
    std::string text;  // safe text
  };
  static constexpr size_t kRowRecordMax = 4096;
  std::vector<RowPart> row_;
  size_t row_bytes_ = 0;
  int row_start_column_ = 1;
  LineInEdit* editing_ = nullptr;  // the line Edit is reading, if any

  KeyDecoder decoder_;
  std::deque<KeyEvent> keys_;
  unsigned char input_[256] = {};
  size_t input_pos_ = 0;
  size_t input_len_ = 0;
  bool input_ended_ = false;
  Key latest_ = Key::kNone;
};

}  // namespace tavik
