#include "platform/terminal_console.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <exception>

#include "text/utf8.h"
#include "storage/write_all.h"
#include "platform/display_width.h"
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

// What the signal handlers need, kept where they can reach it. Set up and
// torn down by the TerminalConsole constructor and destructor.
struct SignalState {
  RawMode* raw = nullptr;
  int out_fd = -1;
  volatile sig_atomic_t rows = 25;
  volatile sig_atomic_t screen_taken = 0;  // our sequences are in effect on the screen
  volatile sig_atomic_t stopped = 0;       // SIGTSTP gave the terminal back
  volatile sig_atomic_t resized = 0;       // SIGWINCH came: fit title and window
  volatile sig_atomic_t resumed = 0;       // taken back after a stop: draw it all again
};
SignalState g_signal;

// SIGINT, SIGTERM, SIGHUP, SIGQUIT and SIGABRT (abort) are fatal: give the
// terminal back, die.
constexpr int kHandledSignals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT,
                                   SIGABRT, SIGTSTP, SIGCONT, SIGWINCH};
constexpr int kSignalCount = sizeof(kHandledSignals) / sizeof(kHandledSignals[0]);
struct sigaction g_previous[kSignalCount];
bool g_installed[kSignalCount] = {};

// Async-signal-safe: tcsetattr and write only.
void GiveTerminalBack() {
  if (g_signal.screen_taken != 0) {
    g_signal.screen_taken = 0;
    char code[64];
    const size_t length = FormatRestoreCode(code, sizeof code, g_signal.rows);
    WriteAll(g_signal.out_fd, code, length);
  }
  if (g_signal.raw != nullptr) g_signal.raw->Leave();
}

void SetAction(int signal_number, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  // No handler of ours runs inside another.
  for (int s : kHandledSignals) sigaddset(&action.sa_mask, s);
  // No SA_RESTART: a wait for a key returns at once so a resize is drawn.
  action.sa_flags = 0;
  ::sigaction(signal_number, &action, nullptr);
}

// Hands the signal on to its default action once this handler returns (the
// signal is blocked while the handler runs).
void Reraise(int signal_number) {
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

void OnFatalSignal(int signal_number) {
  const int saved_errno = errno;
  GiveTerminalBack();
  Reraise(signal_number);
  errno = saved_errno;
}

void OnStop(int signal_number) {
  const int saved_errno = errno;
  if (g_signal.raw != nullptr && g_signal.raw->in_raw_mode()) g_signal.stopped = 1;
  GiveTerminalBack();
  Reraise(signal_number);
  errno = saved_errno;
}

// Raw mode and the screen are ours again after SIGTSTP gave them back.
// Async-signal-safe.
void TakeTerminalAgain() {
  g_signal.stopped = 0;
  if (g_signal.raw != nullptr) g_signal.raw->Enter();
  g_signal.screen_taken = 1;
  SetAction(SIGTSTP, OnStop);
  g_signal.resumed = 1;  // the shell used the screen: draw title, window and row again
}

void OnContinue(int) {
  const int saved_errno = errno;
  if (g_signal.stopped != 0) TakeTerminalAgain();
  errno = saved_errno;
}

// The stop that OnStop handed on did not happen (a process group without a
// shell to continue it, "orphaned", is not stopped by SIGTSTP), yet the
// program runs: no SIGCONT will come, so the terminal is taken back now.
void TakeTerminalAgainIfNotStopped() {
  if (g_signal.stopped == 0) return;
  sigset_t handled, previous;
  sigemptyset(&handled);
  for (int s : kHandledSignals) sigaddset(&handled, s);
  ::sigprocmask(SIG_BLOCK, &handled, &previous);
  if (g_signal.stopped != 0) TakeTerminalAgain();
  ::sigprocmask(SIG_SETMASK, &previous, nullptr);
}

void OnResize(int) {
  g_signal.resized = 1;
}

// The terminate handler that was in place before the console's.
std::terminate_handler g_previous_terminate = nullptr;

// std::terminate (an exception nobody catches, one thrown through noexcept):
// the terminal goes back first, then the previous handler reports and aborts.
[[noreturn]] void OnTerminate() {
  GiveTerminalBack();
  if (g_previous_terminate != nullptr) g_previous_terminate();
  std::abort();
}

void InstallHandlers() {
  g_previous_terminate = std::set_terminate(OnTerminate);
  for (int i = 0; i < kSignalCount; ++i) {
    const int s = kHandledSignals[i];
    if (::sigaction(s, nullptr, &g_previous[i]) != 0) continue;
    const bool fatal_or_stop = s != SIGCONT && s != SIGWINCH;
    // A signal ignored by whoever started the program (nohup, a background
    // job) stays ignored. abort kills even when SIGABRT is ignored.
    if (fatal_or_stop && s != SIGABRT && g_previous[i].sa_handler == SIG_IGN) continue;
    void (*handler)(int) = OnFatalSignal;
    if (s == SIGTSTP) handler = OnStop;
    if (s == SIGCONT) handler = OnContinue;
    if (s == SIGWINCH) handler = OnResize;
    SetAction(s, handler);
    g_installed[i] = true;
  }
}

void RemoveHandlers() {
  std::set_terminate(g_previous_terminate);
  g_previous_terminate = nullptr;
  for (int i = 0; i < kSignalCount; ++i) {
    if (!g_installed[i]) continue;
    ::sigaction(kHandledSignals[i], &g_previous[i], nullptr);
    g_installed[i] = false;
  }
}

}  // namespace

TerminalConsole::TerminalConsole(int in_fd, int out_fd)
    : in_fd_(in_fd), out_fd_(out_fd), raw_(in_fd) {
  ReadSize();
  g_signal.out_fd = out_fd_;
  g_signal.raw = &raw_;
  g_signal.stopped = 0;
  g_signal.resized = 0;
  g_signal.resumed = 0;
  g_signal.screen_taken = 1;
  // Handlers first, so that no signal can leave the terminal in raw mode.
  InstallHandlers();
  raw_.Enter();
}

TerminalConsole::~TerminalConsole() {
  RestoreAll();
  RemoveHandlers();
  g_signal.raw = nullptr;
  g_signal.out_fd = -1;
}

void TerminalConsole::RestoreAll() {
  GiveTerminalBack();
}

void TerminalConsole::Send(std::string_view bytes) {
  if (WriteAll(out_fd_, bytes.data(), bytes.size()) != 0) {
    // The terminal is gone: the input counts as ended, whatever is still
    // buffered.
    input_ended_ = true;
    keys_.clear();
    input_pos_ = input_len_ = 0;
  }
}

void TerminalConsole::ReadSize() {
  winsize size{};
  if (::ioctl(out_fd_, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    // At least the title row and one window row.
    rows_ = std::max<int>(size.ws_row, 2);
    columns_ = size.ws_col;
  }
  g_signal.rows = rows_;
}

void TerminalConsole::CatchUpWithSignals() {
  TakeTerminalAgainIfNotStopped();
  const bool resumed = g_signal.resumed != 0;
  if (g_signal.resized == 0 && !resumed) return;
  g_signal.resized = 0;
  g_signal.resumed = 0;
  const int old_columns = columns_;
  ReadSize();
  if (columns_ != old_columns) column_ = std::min(column_, columns_);
  // Setting the scroll region homes the cursor, so the cursor is saved first
  // and put back afterwards.
  std::string out = kSaveCursorCode;
  if (window_open_) out += ScrollRegionCode(2, rows_);
  if (title_shown_) {
    out += CursorPositionCode(1, 1);
    out += ForegroundCode(title_foreground_);
    out += BackgroundCode(title_background_);
    out += FitToColumns(title_, columns_);
  }
  out += kRestoreCursorCode;
  out += ForegroundCode(foreground_);
  out += BackgroundCode(background_);
  if (resumed) AppendRowAgain(out);
  Send(out);
}

void TerminalConsole::AppendRowAgain(std::string& out) {
  // The cursor is where the shell left it, normally at the start of a fresh
  // row; the row is cleared and written again from where it began.
  out += '\r';
  out += kClearToLineEndCode;
  column_ = 1;
  if (row_start_column_ > 1) {
    column_ = std::min(row_start_column_, columns_);
    out += CursorColumnCode(column_);
  }
  int foreground = foreground_, background = background_;
  auto colours = [&](int fg, int bg) {
    if (fg != foreground) out += ForegroundCode(foreground = fg);
    if (bg != background) out += BackgroundCode(background = bg);
  };
  for (const RowPart& part : row_) {
    colours(part.foreground, part.background);
    AppendTracked(out, part.text);
  }
  colours(foreground_, background_);
  if (editing_ != nullptr) {
    // Echoed afresh, so that the columns noted for erasing are right even if
    // the width changed meanwhile.
    LineInEdit again;
    for (size_t pos = 0; pos < editing_->text.size();) {
      const size_t n = CharLengthAt(editing_->text, pos);
      AppendEchoed(out, again, std::string_view(editing_->text).substr(pos, n));
      pos += n;
    }
    *editing_ = std::move(again);
  }
}

void TerminalConsole::StartRow() {
  row_.clear();
  row_bytes_ = 0;
  row_start_column_ = column_ > columns_ ? 1 : column_;
}

void TerminalConsole::RecordOnRow(std::string_view safe_text) {
  if (row_bytes_ + safe_text.size() > kRowRecordMax) return;
  row_bytes_ += safe_text.size();
  if (row_.empty() || row_.back().foreground != foreground_ ||
      row_.back().background != background_) {
    row_.push_back(RowPart{foreground_, background_, {}});
  }
  row_.back().text.append(safe_text);
}

void TerminalConsole::SetForeground(int color) {
  CatchUpWithSignals();
  foreground_ = color & 0x0F;
  Send(ForegroundCode(foreground_));
}

void TerminalConsole::SetBackground(int color) {
  CatchUpWithSignals();
  background_ = color & 0x0F;
  Send(BackgroundCode(background_));
}

void TerminalConsole::ClearScreen() {
  CatchUpWithSignals();
  // The terminal erases in the current background colour.
  Send(std::string(kClearScreenCode) + CursorPositionCode(1, 1));
  column_ = 1;
  StartRow();
}

void TerminalConsole::WriteTitle(std::string_view title) {
  CatchUpWithSignals();
  title_ = SafeText(title);
  title_foreground_ = foreground_;
  title_background_ = background_;
  title_shown_ = true;
  Send(CursorPositionCode(1, 1) + FitToColumns(title_, columns_));
  column_ = columns_ + 1;
  StartRow();  // the title is drawn again by itself
}

void TerminalConsole::OpenTextWindow() {
  CatchUpWithSignals();
  window_open_ = true;
  Send(ScrollRegionCode(2, rows_) + CursorPositionCode(2, 1));
  column_ = 1;
  StartRow();
}

void TerminalConsole::ClearWindow() {
  CatchUpWithSignals();
  const std::string top_left = CursorPositionCode(WindowTop(), 1);
  Send(top_left + kClearToScreenEndCode + top_left);
  column_ = 1;
  StartRow();
}

void TerminalConsole::MoveCursor(int column, int row) {
  CatchUpWithSignals();
  column_ = ClampColumn(column, columns_);
  Send(CursorPositionCode(WindowRowToScreenRow(row, WindowTop(), rows_), column_));
  StartRow();
}

void TerminalConsole::Write(std::string_view text) {
  CatchUpWithSignals();
  const std::string safe = SafeText(text);
  RecordOnRow(safe);
  std::string out;
  AppendTracked(out, safe);
  Send(out);
}

void TerminalConsole::EndLine() {
  CatchUpWithSignals();
  Send(kLineEnd);
  column_ = 1;
  StartRow();
}

void TerminalConsole::AppendTracked(std::string& out, std::string_view safe_text) {
  size_t pos = 0;
  while (pos < safe_text.size()) {
    if (safe_text[pos] == '\b') {
      // Terminals differ in where a backspace goes right after the last
      // column was written; an explicit column does not.
      if (column_ > columns_) {
        column_ = columns_;
        out += CursorColumnCode(column_);
      } else if (column_ > 1) {
        --column_;
        out += '\b';
      }
      ++pos;
      continue;
    }
    const size_t n = CharLengthAt(safe_text, pos);
    AppendCharTracked(out, safe_text.substr(pos, n));
    pos += n;
  }
}

int TerminalConsole::AppendCharTracked(std::string& out, std::string_view safe_char) {
  const int width = CharWidthAt(safe_char, 0);
  out.append(safe_char);
  if (width == 0) return column_;  // joins the character before it
  // The terminal wraps first after the last column was written, and before
  // a wide character that no longer fits (the last column stays empty).
  if (column_ > columns_ || (width == 2 && column_ == columns_ && columns_ > 1)) column_ = 1;
  const int start = column_;
  column_ += width;
  return start;
}

void TerminalConsole::AppendEraseAt(std::string& out, int start, int width) {
  // With the cursor in column 1 the character ends the row above (the line
  // wrapped after it or before the character that came next).
  if (column_ <= 1) out += CursorUpCode();
  // Explicit columns also clear a pending wrap after a blank in the last column.
  out += CursorColumnCode(start);
  out.append(static_cast<size_t>(width), ' ');
  out += CursorColumnCode(start);
  column_ = start;
}

void TerminalConsole::AppendEchoed(std::string& out, LineInEdit& line, std::string_view key_text) {
  const std::string safe = SafeText(key_text);
  for (size_t pos = 0; pos < safe.size(); pos += CharLengthAt(safe, pos)) {
    const std::string_view one = std::string_view(safe).substr(pos, CharLengthAt(safe, pos));
    const int width = CharWidthAt(one, 0);
    const int start = AppendCharTracked(out, one);
    line.chars.push_back({pos == 0 ? key_text.size() : 0, start, width});
  }
  line.text += key_text;
}

void TerminalConsole::AppendEraseLast(std::string& out, LineInEdit& line) {
  // A character goes with the marks that joined it: the screen shows them as one.
  while (!line.chars.empty()) {
    const EchoedChar last = line.chars.back();
    line.chars.pop_back();
    line.text.resize(line.text.size() - last.bytes);
    if (last.width > 0) {
      AppendEraseAt(out, last.column, last.width);
      return;
    }
  }
}

void TerminalConsole::EraseAll(LineInEdit& line) {
  std::string out;
  while (!line.chars.empty()) AppendEraseLast(out, line);
  Send(out);
}

TerminalConsole::Fill TerminalConsole::FillInput(int timeout_ms) {
  pollfd p{in_fd_, POLLIN, 0};
  const int ready = ::poll(&p, 1, timeout_ms);
  if (ready < 0) return errno == EINTR ? Fill::kInterrupted : Fill::kEnd;
  if (ready == 0) return Fill::kTimeout;
  const ssize_t n = ::read(in_fd_, input_, sizeof input_);
  if (n > 0) {
    input_pos_ = 0;
    input_len_ = static_cast<size_t>(n);
    return Fill::kData;
  }
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return Fill::kInterrupted;
  // 0 (hang-up) or an error such as EIO: the terminal has gone away.
  return Fill::kEnd;
}

void TerminalConsole::DecodeBuffered() {
  std::vector<KeyEvent> decoded;
  while (input_pos_ < input_len_) decoder_.Feed(input_[input_pos_++], decoded);
  for (KeyEvent& key : decoded) keys_.push_back(std::move(key));
}

bool TerminalConsole::NextKey(KeyEvent& key) {
  while (keys_.empty()) {
    CatchUpWithSignals();
    if (input_pos_ < input_len_) {
      DecodeBuffered();
      continue;
    }
    if (input_ended_) return false;
    const bool esc_pending = decoder_.AwaitingEscFollower();
    switch (FillInput(esc_pending ? kEscWaitMs : -1)) {
      case Fill::kData:
      case Fill::kInterrupted:
        break;
      case Fill::kTimeout: {
        std::vector<KeyEvent> decoded;
        decoder_.Timeout(decoded);
        for (KeyEvent& k : decoded) keys_.push_back(std::move(k));
        break;
      }
      case Fill::kEnd:
        input_ended_ = true;
        break;
    }
  }
  key = std::move(keys_.front());
  keys_.pop_front();
  return true;
}

Key TerminalConsole::FlushKeys() {
  CatchUpWithSignals();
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
    const Fill fill = FillInput(esc_pending ? kEscWaitMs : 0);
    if (fill == Fill::kData || fill == Fill::kInterrupted) continue;
    if (fill == Fill::kEnd) {
      input_ended_ = true;
    } else if (esc_pending) {
      std::vector<KeyEvent> decoded;
      decoder_.Timeout(decoded);
      for (KeyEvent& k : decoded) keys_.push_back(std::move(k));
      discard();
    }
    break;
  }
  if (last != Key::kNone) latest_ = last;
  return last;
}

EditedLine TerminalConsole::Edit(size_t max_bytes, bool esc_first_ends) {
  CatchUpWithSignals();
  using Kind = KeyEvent::Kind;
  LineInEdit line;
  // While the line is edited, a resume shows it again after the row's text.
  editing_ = &line;
  struct StopEditing {
    LineInEdit*& editing;
    ~StopEditing() { editing = nullptr; }
  } stop_editing{editing_};
  bool first = true;
  KeyEvent key;
  for (;;) {
    if (!NextKey(key)) {
      latest_ = Key::kEsc;
      return {"", true};
    }
    // Every key counts, even one that changes nothing in the line: after an
    // arrow or a function key, Esc only clears.
    const bool first_key = first;
    first = false;
    switch (key.kind) {
      case Kind::kEsc:
        if (esc_first_ends && first_key) {
          latest_ = Key::kEsc;
          return {"", true};
        }
        EraseAll(line);
        break;
      case Kind::kKillLine:
        EraseAll(line);
        break;
      case Kind::kBackspace: {
        std::string out;
        AppendEraseLast(out, line);
        Send(out);
        break;
      }
      case Kind::kChar:
        if (line.text.size() + key.text.size() <= max_bytes) {
          std::string out;
          AppendEchoed(out, line, key.text);
          Send(out);
        }
        break;
      case Kind::kEnter:
        Send(kLineEnd);
        column_ = 1;
        StartRow();
        latest_ = Key::kOther;
        return {std::move(line.text), false};
      case Kind::kIgnored:
        break;
    }
  }
}

EditedLine TerminalConsole::EditLine(size_t max_bytes) {
  return Edit(max_bytes, true);
}

std::string TerminalConsole::ReadOrdinaryLine() {
  EditedLine line = Edit(kOrdinaryLineMax, false);
  if (line.escaped) EndLine();  // the input ended; Enter would have ended the line
  return std::move(line.text);
}

}  // namespace tavik
