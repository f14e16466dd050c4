#include "platform/tty_link.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <exception>
#include <utility>

#include "storage/write_all.h"
#include "platform/vt_codes.h"

namespace tavik {

namespace {

// What the signal handlers need, kept where they can reach it. Set up and
// torn down by the TtyLink constructor and destructor.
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

void SetAction(int signal_number, void (*handler)(int),
               void (*info_handler)(int, siginfo_t*, void*) = nullptr) {
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  // No handler of ours runs inside another.
  for (int s : kHandledSignals) sigaddset(&action.sa_mask, s);
  // No SA_RESTART: a wait for a key returns at once so a resize is drawn.
  action.sa_flags = 0;
  if (info_handler != nullptr) {
    action.sa_sigaction = info_handler;
    action.sa_flags |= SA_SIGINFO;
  } else {
    action.sa_handler = handler;
  }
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

// SIGTSTP. From the terminal (the suspend key) it takes its default action,
// which the system skips for a process group that no shell could continue
// ("orphaned", as when a terminal emulator or tmux runs tavik itself): then
// tavik goes on. Sent by a process (kill -TSTP), it stops tavik whatever its
// parent: whoever sent it can send SIGCONT.
void OnStop(int signal_number, siginfo_t* info, void*) {
  const int saved_errno = errno;
  if (g_signal.raw != nullptr && g_signal.raw->in_raw_mode()) g_signal.stopped = 1;
  GiveTerminalBack();
  if (info != nullptr && info->si_code <= 0) {
    ::raise(SIGSTOP);  // returns once continued (or at once where nothing stops it)
  } else {
    Reraise(signal_number);
  }
  errno = saved_errno;
}

// Raw mode and the screen are ours again after SIGTSTP gave them back.
// Async-signal-safe.
void TakeTerminalAgain() {
  g_signal.stopped = 0;
  if (g_signal.raw != nullptr) g_signal.raw->Enter();
  g_signal.screen_taken = 1;
  SetAction(SIGTSTP, nullptr, OnStop);
  g_signal.resumed = 1;  // the shell used the screen: draw title, window and row again
}

void OnContinue(int) {
  const int saved_errno = errno;
  if (g_signal.stopped != 0) TakeTerminalAgain();
  errno = saved_errno;
}

// The stop that OnStop handed on did not happen (the suspend key in an
// orphaned process group; a process that nothing stops), yet the program
// runs: no SIGCONT will come, so the terminal is taken back now.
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

// The terminate handler that was in place before the link's.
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
    if (s == SIGCONT) handler = OnContinue;
    if (s == SIGWINCH) handler = OnResize;
    if (s == SIGTSTP) {
      SetAction(s, nullptr, OnStop);
    } else {
      SetAction(s, handler);
    }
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

TtyLink::TtyLink(int in_fd, int out_fd, WriteSome write)
    : in_fd_(in_fd),
      out_fd_(out_fd),
      write_(write ? std::move(write) : WriteTo(out_fd)),
      raw_(in_fd) {
  Size();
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

TtyLink::~TtyLink() {
  RestoreAll();
  RemoveHandlers();
  g_signal.raw = nullptr;
  g_signal.out_fd = -1;
}

void TtyLink::RestoreAll() {
  GiveTerminalBack();
}

TerminalLink::SendResult TtyLink::Send(std::string_view bytes) {
  const int error = WriteAllWith(write_, bytes.data(), bytes.size());
  if (error == 0) return SendResult::kSent;
  HandleOutputFailure(out_fd_, error);
  return SendResult::kClosed;
}

TerminalLink::ReadResult TtyLink::Read(std::string& bytes, int timeout_ms) {
  if (input_ended_) return ReadResult::kEnded;
  pollfd p{in_fd_, POLLIN, 0};
  const int ready = ::poll(&p, 1, timeout_ms);
  if (ready < 0 && errno == EINTR) return ReadResult::kWoken;
  if (ready == 0) return ReadResult::kTimeout;
  if (ready > 0) {
    char chunk[256];
    const ssize_t n = ::read(in_fd_, chunk, sizeof chunk);
    if (n > 0) {
      bytes.append(chunk, static_cast<size_t>(n));
      return ReadResult::kData;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return ReadResult::kWoken;
  }
  // 0 (hang-up) or an error such as EIO: the terminal has gone away.
  input_ended_ = true;
  return ReadResult::kEnded;
}

TerminalSize TtyLink::Size() {
  winsize size{};
  if (::ioctl(out_fd_, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    size_ = {size.ws_col, size.ws_row};
  }
  g_signal.rows = size_.rows;
  return size_;
}

TerminalLink::Notices TtyLink::TakeNotices() {
  TakeTerminalAgainIfNotStopped();
  Notices notices;
  notices.resized = g_signal.resized != 0;
  notices.redraw = g_signal.resumed != 0;
  g_signal.resized = 0;
  g_signal.resumed = 0;
  return notices;
}

}  // namespace tavik
