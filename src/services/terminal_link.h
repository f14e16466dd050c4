#pragma once

#include <string>
#include <string_view>

namespace tavik {

// The size of a terminal screen in character cells.
struct TerminalSize {
  int columns = 80;
  int rows = 25;
  friend bool operator==(const TerminalSize&, const TerminalSize&) = default;
};

// The byte connection between the VT console (the screen and the line editor,
// which speak VT100/ANSI sequences) and whatever shows that screen and sends
// its keys: the terminal the program runs on, or a terminal emulator at the
// far end of a network connection.
//
// One console uses a link from one thread. What happens on the far side (a
// resize, a stop and resume, the end of the input) may be noted from another
// thread or a signal handler; the console learns of it from TakeNotices,
// which it calls before every operation, and a Read that waits is woken for
// it (kWoken).
class TerminalLink {
 public:
  virtual ~TerminalLink() = default;

  enum class SendResult {
    kSent,    // every byte was handed on, in order
    kClosed,  // nobody reads the output any more; every later Send gives kClosed
  };
  // Sends `bytes` to the screen, blocking while they are handed on (written
  // to the terminal, or queued for the connection). kClosed is the quiet end:
  // the reader went away (a closed pipe, a hung-up terminal, a closed
  // connection); the console then takes the input as ended. A failure that
  // must end the program (a disk full behind standard output) is thrown by
  // the implementation as the FileError the program reports.
  virtual SendResult Send(std::string_view bytes) = 0;

  enum class ReadResult {
    kData,     // at least one byte was appended
    kTimeout,  // the time passed without input
    kWoken,    // a notice (or a signal) came before any input: take the notices, read again
    kEnded,    // the input ended (end of file, hang-up, connection gone); so does every later Read
  };
  // Waits at most `timeout_ms` milliseconds (0: only looks; negative: as long
  // as it takes) for key bytes, and appends the bytes that came to `bytes`.
  // A notice noted meanwhile ends the wait with kWoken, so that a resize is
  // drawn at once. The console's Esc rule waits 30 ms for the rest of an
  // escape sequence, so a timeout must be kept to within a few milliseconds.
  virtual ReadResult Read(std::string& bytes, int timeout_ms) = 0;

  // The size of the screen now.
  virtual TerminalSize Size() = 0;

  struct Notices {
    bool resized = false;  // the size changed: the console fits the screen to Size()
    bool redraw = false;   // the screen was used by others (a resume after a stop): draw it again
  };
  // What happened since the last call; each notice is given once.
  virtual Notices TakeNotices() = 0;
};

}  // namespace tavik
