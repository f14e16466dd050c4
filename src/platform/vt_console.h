#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cursor_column.h"
#include "platform/key_decoder.h"
#include "platform/line_display.h"
#include "platform/line_editor.h"
#include "platform/screen_mirror.h"
#include "services/console.h"
#include "services/terminal_link.h"

namespace tavik {

struct VtOptions {
  // Colour escapes; without them the screen is the same in the terminal's
  // own colours (NO_COLOR).
  bool colour = true;
};

// The console on a VT100-compatible colour screen at the far end of a
// terminal link: ANSI/VT sequences, the title on row 1 and a scroll region
// from row 2 to the last row as the text window, keys decoded from the bytes
// the screen sends, and the line editor (LineEditor; Up and Down recall this
// console's earlier lines) with the Esc rule. A key refused at the length
// limit rings the bell, once until the line changes.
//
// All its state is its own, so that any number of consoles can run at once,
// one per thread. Before every operation it takes the link's notices: after a
// resize or a redraw notice the whole screen is painted again from a mirror
// of what was sent (ScreenMirror), the window laid out at the new size with
// its last line on the last row, every cell in its colours, and a line being
// edited is drawn again at the new width.
class VtConsole : public Console {
 public:
  explicit VtConsole(TerminalLink& link, VtOptions options = {});
  VtConsole(const VtConsole&) = delete;
  VtConsole& operator=(const VtConsole&) = delete;

  void SetForeground(int color) override;
  void SetBackground(int color) override;
  void ClearScreen() override;
  void WriteTitle(std::string_view title) override;
  void OpenTextWindow() override;
  void ClearWindow() override;
  void MoveCursor(int column, int row) override;
  void Write(std::string_view text) override;
  void EndLine() override;
  bool OutputOpen() const override { return !output_closed_; }
  int Columns() override;
  int Rows() override;
  int RoomOnRow() override;
  int TextWidth(std::string_view text) const override;

  Key FlushKeys() override;
  Key LatestKey() const override { return latest_; }
  EditedLine EditLine(size_t max_bytes) override;
  std::string ReadOrdinaryLine() override;

 private:
  void Send(std::string_view bytes);
  // The colour codes, or nothing without colours.
  std::string Foreground(int pc_color) const;
  std::string Background(int pc_color) const;
  void FitToSize(TerminalSize size);
  // Acts on the link's notices (above).
  void CatchUp();
  // Appends the sequence that writes the current row again from its start,
  // the line being edited included, from where the cursor is after the row's
  // text and the line up to the editor's cursor, laid out at the current
  // width; the row is cleared down from its start first.
  void AppendRowAgain(std::string& out);
  // Lays the current row's text out again at the current width, as a
  // terminal that rewraps lines on a resize does, from `start_column` on;
  // `cursor` gives the rows and the column where it ends. Without a line
  // being edited only the row's text counts, with one its text up to the
  // editor's cursor.
  void LayOutRowAgain(CursorColumn& cursor, int start_column) const;
  // A new row begins at the cursor (after a line end, a move, a clear).
  void StartRow();
  // Notes safe text written on the current row, in the current colours.
  void RecordOnRow(std::string_view safe_text);
  int WindowTop() const { return window_open_ ? 2 : 1; }

  void DecodeBuffered();
  void TakeDecoded(std::vector<KeyEvent>& decoded);
  bool NextKey(KeyEvent& key);  // false at the end of input
  EditedLine Edit(size_t max_bytes, bool esc_first_ends);

  TerminalLink& link_;
  VtOptions options_;
  ScreenMirror mirror_;  // what was sent, to paint the screen again from

  int rows_ = 25;
  CursorColumn cursor_;
  int foreground_ = 7;
  int background_ = 0;
  bool window_open_ = false;
  bool title_shown_ = false;
  std::string title_;  // safe text
  int title_foreground_ = 7;
  int title_background_ = 0;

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
  bool row_complete_ = true;  // nothing of the row was left out of the record
  int row_start_column_ = 1;
  // The line Edit is reading, if any.
  struct Editing {
    LineEditor* editor = nullptr;
    LineDisplay* display = nullptr;
  };
  Editing editing_;
  LineHistory history_;  // the lines of EditLine in this run

  KeyDecoder decoder_;
  std::deque<KeyEvent> keys_;
  std::string input_;  // bytes read, not decoded yet
  bool input_ended_ = false;
  bool output_closed_ = false;
  Key latest_ = Key::kNone;
};

}  // namespace tavik
