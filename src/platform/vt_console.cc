#include "platform/vt_console.h"

#include <algorithm>

#include "platform/safe_text.h"
#include "platform/vt_codes.h"

namespace tavik {

namespace {

// After an ESC byte, the time to wait for the rest of an escape sequence
// before taking the ESC as the Esc key. Terminals send a sequence in one
// write, so its bytes arrive together; a person cannot type two keys this fast.
constexpr int kEscWaitMs = 30;

// ReadOrdinaryLine takes at most this many bytes.
constexpr size_t kOrdinaryLineMax = 255;

}  // namespace

VtConsole::VtConsole(TerminalLink& link, VtOptions options)
    : link_(link), options_(options), mirror_(link.Size().columns, link.Size().rows) {
  FitToSize(link_.Size());
}

std::string VtConsole::Foreground(int pc_color) const {
  return options_.colour ? ForegroundCode(pc_color) : "";
}

std::string VtConsole::Background(int pc_color) const {
  return options_.colour ? BackgroundCode(pc_color) : "";
}

void VtConsole::Send(std::string_view bytes) {
  if (output_closed_ || bytes.empty()) return;
  mirror_.Feed(bytes);
  if (link_.Send(bytes) == TerminalLink::SendResult::kClosed) {
    // Nobody sees the screen any more: the input counts as ended, whatever
    // is still buffered.
    output_closed_ = true;
    input_ended_ = true;
    keys_.clear();
    input_.clear();
  }
}

void VtConsole::FitToSize(TerminalSize size) {
  // At least the title row and one window row.
  rows_ = std::max(size.rows, 2);
  cursor_.columns = std::max(size.columns, 1);
}

void VtConsole::CatchUp() {
  const TerminalLink::Notices notices = link_.TakeNotices();
  if (!notices.resized && !notices.redraw) return;
  FitToSize(link_.Size());
  // Whatever the terminal did with its cells (cut them, wrapped them again,
  // left new ones in its own colours) or the shell wrote meanwhile, the
  // screen is painted again whole from the mirror, laid out at the new size.
  if (mirror_.columns() != cursor_.columns || mirror_.rows() != rows_) {
    mirror_.Resize(cursor_.columns, rows_);
  }
  std::string out;
  if (window_open_) out += ScrollRegionCode(2, rows_);  // homes the cursor
  if (title_shown_) {
    out += CursorPositionCode(1, 1);
    out += Foreground(title_foreground_);
    out += Background(title_background_);
    out += FitToColumns(title_, cursor_.columns);
  }
  out += mirror_.PaintWindow(options_.colour);
  cursor_.column = mirror_.CursorColumn();
  out += Foreground(foreground_);
  out += Background(background_);
  // The line being edited is shown afresh at the new width, so that the
  // editor knows where each of its characters is.
  if (editing_.display != nullptr) AppendRowAgain(out);
  Send(out);
}

void VtConsole::LayOutRowAgain(CursorColumn& cursor, int start_column) const {
  cursor.column = start_column;
  std::string ignored;
  for (const RowPart& part : row_) cursor.AppendText(ignored, part.text);
  if (editing_.editor != nullptr) {
    cursor.AppendText(
        ignored, std::string_view(editing_.editor->text()).substr(0, editing_.editor->cursor()));
  }
}

void VtConsole::AppendRowAgain(std::string& out) {
  // Up to the row's start, as it is laid out now: the row's text and the
  // line up to the cursor at the current width.
  CursorColumn rewrapped{cursor_.columns, 1};
  LayOutRowAgain(rewrapped, std::min(row_start_column_, cursor_.columns));
  if (rewrapped.row > 0) out += "\x1b[" + std::to_string(rewrapped.row) + "A";
  out += '\r';
  out += kClearToScreenEndCode;
  cursor_.column = 1;
  if (row_start_column_ > 1) {
    cursor_.column = std::min(row_start_column_, cursor_.columns);
    out += CursorColumnCode(cursor_.column);
  }
  int foreground = foreground_, background = background_;
  auto colours = [&](int fg, int bg) {
    if (fg != foreground) out += Foreground(foreground = fg);
    if (bg != background) out += Background(background = bg);
  };
  for (const RowPart& part : row_) {
    colours(part.foreground, part.background);
    cursor_.AppendText(out, part.text);
  }
  colours(foreground_, background_);
  if (editing_.display != nullptr) {
    // Drawn afresh from where the row's text ends now.
    *editing_.display = LineDisplay(cursor_.columns, cursor_.column);
    editing_.display->Show(out, editing_.editor->text(), editing_.editor->cursor());
  }
}

void VtConsole::StartRow() {
  row_.clear();
  row_bytes_ = 0;
  row_complete_ = true;
  row_start_column_ = cursor_.column > cursor_.columns ? 1 : cursor_.column;
}

void VtConsole::RecordOnRow(std::string_view safe_text) {
  if (row_bytes_ + safe_text.size() > kRowRecordMax) {
    row_complete_ = false;
    return;
  }
  row_bytes_ += safe_text.size();
  if (row_.empty() || row_.back().foreground != foreground_ ||
      row_.back().background != background_) {
    row_.push_back(RowPart{foreground_, background_, {}});
  }
  row_.back().text.append(safe_text);
}

void VtConsole::SetForeground(int color) {
  CatchUp();
  foreground_ = color & 0x0F;
  Send(Foreground(foreground_));
}

void VtConsole::SetBackground(int color) {
  CatchUp();
  background_ = color & 0x0F;
  Send(Background(background_));
}

void VtConsole::ClearScreen() {
  CatchUp();
  // The terminal erases in the current background colour.
  Send(std::string(kClearScreenCode) + CursorPositionCode(1, 1));
  cursor_.column = 1;
  StartRow();
}

void VtConsole::WriteTitle(std::string_view title) {
  CatchUp();
  title_ = SafeText(title);
  title_foreground_ = foreground_;
  title_background_ = background_;
  title_shown_ = true;
  Send(CursorPositionCode(1, 1) + FitToColumns(title_, cursor_.columns));
  cursor_.column = cursor_.columns + 1;
  StartRow();  // the title is drawn again by itself
}

void VtConsole::OpenTextWindow() {
  CatchUp();
  window_open_ = true;
  Send(ScrollRegionCode(2, rows_) + CursorPositionCode(2, 1));
  cursor_.column = 1;
  StartRow();
}

void VtConsole::ClearWindow() {
  CatchUp();
  const std::string top_left = CursorPositionCode(WindowTop(), 1);
  Send(top_left + kClearToScreenEndCode + top_left);
  cursor_.column = 1;
  StartRow();
}

void VtConsole::MoveCursor(int column, int row) {
  CatchUp();
  cursor_.column = ClampColumn(column, cursor_.columns);
  Send(CursorPositionCode(WindowRowToScreenRow(row, WindowTop(), rows_), cursor_.column));
  StartRow();
}

void VtConsole::Write(std::string_view text) {
  CatchUp();
  const std::string safe = SafeText(text);
  RecordOnRow(safe);
  std::string out;
  cursor_.AppendText(out, safe);
  Send(out);
}

void VtConsole::EndLine() {
  CatchUp();
  Send(kLineEnd);
  cursor_.column = 1;
  StartRow();
}

int VtConsole::Columns() {
  CatchUp();
  return cursor_.columns;
}

int VtConsole::Rows() {
  CatchUp();
  return rows_;
}

int VtConsole::RoomOnRow() {
  CatchUp();
  return std::max(cursor_.columns - cursor_.column + 1, 0);
}

int VtConsole::TextWidth(std::string_view text) const {
  const std::string safe = SafeText(text);
  CursorColumn measure{kNoRowEnd, 1};
  std::string ignored;
  measure.AppendText(ignored, safe);
  return measure.column - 1;
}

void VtConsole::TakeDecoded(std::vector<KeyEvent>& decoded) {
  for (KeyEvent& key : decoded) keys_.push_back(std::move(key));
  decoded.clear();
}

void VtConsole::DecodeBuffered() {
  std::vector<KeyEvent> decoded;
  for (const char byte : input_) decoder_.Feed(static_cast<unsigned char>(byte), decoded);
  input_.clear();
  TakeDecoded(decoded);
}

bool VtConsole::NextKey(KeyEvent& key) {
  while (keys_.empty()) {
    CatchUp();
    if (!input_.empty()) {
      DecodeBuffered();
      continue;
    }
    if (input_ended_) return false;
    const bool esc_pending = decoder_.AwaitingEscFollower();
    switch (link_.Read(input_, esc_pending ? kEscWaitMs : -1)) {
      case TerminalLink::ReadResult::kData:
      case TerminalLink::ReadResult::kWoken:
        break;
      case TerminalLink::ReadResult::kTimeout: {
        std::vector<KeyEvent> decoded;
        decoder_.Timeout(decoded);
        TakeDecoded(decoded);
        break;
      }
      case TerminalLink::ReadResult::kEnded:
        input_ended_ = true;
        break;
    }
  }
  key = std::move(keys_.front());
  keys_.pop_front();
  return true;
}

Key VtConsole::FlushKeys() {
  CatchUp();
  Key last = Key::kNone;
  auto discard = [&] {
    for (const KeyEvent& key : keys_)
      last = key.kind == KeyEvent::Kind::kEsc ? Key::kEsc : Key::kOther;
    keys_.clear();
  };
  for (;;) {
    DecodeBuffered();
    discard();
    if (input_ended_) break;
    const bool esc_pending = decoder_.AwaitingEscFollower();
    const TerminalLink::ReadResult read = link_.Read(input_, esc_pending ? kEscWaitMs : 0);
    if (read == TerminalLink::ReadResult::kData || read == TerminalLink::ReadResult::kWoken) {
      continue;
    }
    if (read == TerminalLink::ReadResult::kEnded) {
      input_ended_ = true;
    } else if (esc_pending) {
      std::vector<KeyEvent> decoded;
      decoder_.Timeout(decoded);
      TakeDecoded(decoded);
      discard();
    }
    break;
  }
  if (last != Key::kNone) latest_ = last;
  return last;
}

EditedLine VtConsole::Edit(size_t max_bytes, bool esc_first_ends) {
  CatchUp();
  using Kind = KeyEvent::Kind;
  LineEditor editor(max_bytes, history_);
  LineDisplay display(cursor_.columns, cursor_.column);
  // While the line is edited, a redraw shows it again after the row's text.
  editing_ = {&editor, &display};
  struct StopEditing {
    Editing& editing;
    ~StopEditing() { editing = {}; }
  } stop_editing{editing_};
  bool first = true;
  bool bell_rung = false;
  KeyEvent key;
  for (;;) {
    if (!NextKey(key)) {
      latest_ = Key::kEsc;
      return {"", true, true};
    }
    // Every key counts, even one that changes nothing in the line: after an
    // arrow or a function key, Esc only clears.
    const bool first_key = first;
    first = false;
    std::string out;
    if (key.kind == Kind::kEnter) {
      display.Finish(out);
      Send(out);
      cursor_.column = 1;
      StartRow();
      latest_ = Key::kOther;
      // The conversation's lines are recalled, not the answers to questions.
      if (esc_first_ends) history_.Add(editor.text());
      return {editor.text(), false};
    }
    if (key.kind == Kind::kEsc) {
      if (esc_first_ends && first_key) {
        latest_ = Key::kEsc;
        return {"", true};
      }
      editor.Clear();
    } else {
      const LineEditor::Result result = editor.Apply(key);
      if (result == LineEditor::Result::kRefused && !bell_rung) out += '\a';
      if (result == LineEditor::Result::kRefused) bell_rung = true;
      if (result == LineEditor::Result::kChanged) bell_rung = false;
    }
    display.Show(out, editor.text(), editor.cursor());
    if (!out.empty()) Send(out);
  }
}

EditedLine VtConsole::EditLine(size_t max_bytes) {
  return Edit(max_bytes, true);
}

std::string VtConsole::ReadOrdinaryLine() {
  EditedLine line = Edit(kOrdinaryLineMax, false);
  if (line.escaped) EndLine();  // the input ended; Enter would have ended the line
  return std::move(line.text);
}

}  // namespace tavik
