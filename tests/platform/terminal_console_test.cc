// Drives the terminal console over a pseudo-terminal: the test types into the
// master side and reads what the console wrote from it. Every wait is bounded
// and ends as soon as the bytes it waits for have arrived.

#include "platform/terminal_console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

#include "platform/vt_codes.h"
#include "pty.h"

namespace tavik {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;
using ::tavik::testing::kPatience;
using ::tavik::testing::Pty;
using ::tavik::testing::SameMode;

// The output processing of the slave turns each LF into CR LF.
constexpr char kLineEndOnScreen[] = "\r\r\n";
constexpr char kMarker[] = "#END#";

class TerminalConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pty_.ok()) << "no pseudo-terminal available";
    before_ = pty_.Mode();
    console_ = std::make_unique<TerminalConsole>(pty_.slave(), pty_.slave());
  }

  // What the console wrote since the last call. The marker that closes it is
  // written past the console, so that its idea of the cursor stays right.
  std::string Written() {
    EXPECT_EQ(::write(pty_.slave(), kMarker, sizeof kMarker - 1),
              static_cast<ssize_t>(sizeof kMarker - 1));
    return pty_.ReadUntil(kMarker);
  }

  // The console with the cursor at column 3 of the window's last row.
  void AtPrompt() {
    console_->MoveCursor(1, kLastWindowRow);
    console_->Write("> ");
    Written();
  }

  Pty pty_;
  termios before_{};
  std::unique_ptr<TerminalConsole> console_;
};

TEST_F(TerminalConsoleTest, EntersRawModeAndRestoresTheTerminal) {
  const termios raw = pty_.Mode();
  EXPECT_EQ(raw.c_lflag & (ECHO | ICANON), 0u);
  EXPECT_NE(raw.c_lflag & ISIG, 0u);
  console_.reset();
  EXPECT_TRUE(SameMode(pty_.Mode(), before_));
  EXPECT_EQ(pty_.ReadUntil("\x1b[25;1H\r\r\n"), "\x1b[r\x1b[0m\x1b[?25h");
  TerminalConsole::RestoreAll();  // without a console: nothing happens
  EXPECT_TRUE(SameMode(pty_.Mode(), before_));
}

TEST_F(TerminalConsoleTest, RestoreAllIsIdempotent) {
  TerminalConsole::RestoreAll();
  EXPECT_TRUE(SameMode(pty_.Mode(), before_));
  TerminalConsole::RestoreAll();
  console_.reset();
  EXPECT_TRUE(SameMode(pty_.Mode(), before_));
  console_ = std::make_unique<TerminalConsole>(pty_.slave(), pty_.slave());
  // The screen was handed back once only.
  EXPECT_EQ(Written(), std::string("\x1b[r\x1b[0m\x1b[?25h\x1b[25;1H") + kLineEndOnScreen);
}

TEST_F(TerminalConsoleTest, WritesTheScreenLayout) {
  struct Case {
    const char* name;
    std::function<void(Console&)> operations;
    std::string written;
  };
  // The cases run in order on one console; from the third on the window is open.
  const std::string title = "  TAVIK v2.11" + std::string(67, ' ');
  const Case cases[] = {
      {"start screen",
       [](Console& c) {
         c.SetBackground(3);
         c.ClearScreen();
         c.SetForeground(14);
         c.SetBackground(1);
         c.WriteTitle("  TAVIK v2.11");
         c.OpenTextWindow();
         c.ClearWindow();
       },
       "\x1b[46m\x1b[2J\x1b[1;1H\x1b[93m\x1b[44m\x1b[1;1H" + title +
           "\x1b[2;25r\x1b[2;1H\x1b[2;1H\x1b[J\x1b[2;1H"},
      {"title cut to the width", [](Console& c) { c.WriteTitle(std::string(90, 'x')); },
       "\x1b[1;1H" + std::string(80, 'x')},
      {"window coordinates",
       [](Console& c) {
         c.OpenTextWindow();
         c.MoveCursor(17, 8);
         c.MoveCursor(1, kLastWindowRow);
         c.MoveCursor(200, 40);
       },
       "\x1b[2;25r\x1b[2;1H\x1b[9;17H\x1b[25;1H\x1b[25;80H"},
      {"unsafe text and line end",
       [](Console& c) {
         c.SetForeground(4 + 16);
         c.Write("a\x1b[2J\x7f\xc2\x9b\n");
         c.EndLine();
       },
       std::string("\x1b[31ma?[2J???") + kLineEndOnScreen},
      {"backspace after the last column",
       [](Console& c) {
         c.MoveCursor(79, 3);
         c.Write("xy\bz");
         c.MoveCursor(1, 3);
         c.Write("\bA\bB");
       },
       "\x1b[4;79Hxy\x1b[80Gz\x1b[4;1HA\bB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.operations(*console_);
    EXPECT_EQ(Written(), c.written);
  }
}

TEST_F(TerminalConsoleTest, LastWindowRowFollowsTheTerminalHeight) {
  console_.reset();
  pty_.ReadUntil("\r\r\n");
  pty_.Resize(30, 100);
  console_ = std::make_unique<TerminalConsole>(pty_.slave(), pty_.slave());
  console_->OpenTextWindow();
  console_->MoveCursor(1, kLastWindowRow);
  console_->MoveCursor(1, 23);
  EXPECT_EQ(Written(), "\x1b[2;30r\x1b[2;1H\x1b[30;1H\x1b[24;1H");
}

TEST_F(TerminalConsoleTest, RedrawsTitleAndWindowAfterAResize) {
  console_->SetForeground(14);
  console_->SetBackground(1);
  console_->WriteTitle("  TAVIK v2.11");
  console_->OpenTextWindow();
  console_->SetForeground(10);
  console_->SetBackground(3);
  Written();
  pty_.Resize(30, 40);
  std::raise(SIGWINCH);
  console_->Write("x");
  // The scroll region and the title at the new size, every window row down
  // to the new last one painted again, then the console's colours and the
  // text.
  const std::string written = Written();
  EXPECT_TRUE(written.starts_with("\x1b[2;30r\x1b[1;1H\x1b[93m\x1b[44m  TAVIK v2.11" +
                                  std::string(27, ' ')))
      << written;
  EXPECT_NE(written.find("\x1b[30;1H"), std::string::npos) << written;
  EXPECT_TRUE(written.ends_with("\x1b[92m\x1b[46mx")) << written;
}

struct EditCase {
  const char* name;
  std::string typed;
  size_t max_bytes;
  std::string line;
  std::string echo;  // after the prompt "> " at column 3
};

// A failing case is named by its name, not by a dump of its bytes.
void PrintTo(const EditCase& c, std::ostream* os) {
  *os << c.name;
}

class EditLineTest : public TerminalConsoleTest, public ::testing::WithParamInterface<EditCase> {};

TEST_P(EditLineTest, EditsAndEchoes) {
  AtPrompt();
  pty_.Type(GetParam().typed);
  const EditedLine line = console_->EditLine(GetParam().max_bytes);
  EXPECT_FALSE(line.escaped);
  EXPECT_EQ(line.text, GetParam().line);
  EXPECT_EQ(console_->LatestKey(), Key::kOther);
  EXPECT_EQ(Written(), GetParam().echo + kLineEndOnScreen);
}

// Blanking the character in column n: "\x1b[nG \x1b[nG".
std::string Erase(int column) {
  const std::string to = CursorColumnCode(column);
  return to + " " + to;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EditLineTest,
    ::testing::Values(EditCase{"Plain", "hello\r", 126, "hello", "hello"},
                      EditCase{"LineFeed", "hi\n", 126, "hi", "hi"},
                      EditCase{"Backspace",
                               "hix\x7f"
                               "\by\r",
                               126, "hy", "hix" + Erase(5) + Erase(4) + "y"},
                      EditCase{"BackspaceOnEmptyLine",
                               "\x7f"
                               "a\r",
                               126, "a", "a"},
                      EditCase{"Utf8BackspaceTakesTheWholeCharacter", "\xc3\xa9\xe2\x82\xac\x7f\r",
                               126, "\xc3\xa9", "\xc3\xa9\xe2\x82\xac" + Erase(4)},
                      EditCase{"CtrlU",
                               "abc\x15"
                               "d\r",
                               126, "d", "abc\x1b[3G   \x1b[3Gd"},
                      EditCase{"LaterEscClears", "ab\x1b\r", 126, "", "ab\x1b[3G  \x1b[3G"},
                      EditCase{"ControlsAndKeysIgnored", "a\x02\t\x1b[1;5A\x1bOPb\r", 126, "ab",
                               "ab"},
                      // The bell rings once for the keys refused at the limit.
                      EditCase{"LimitKeepsFurtherKeysOut", "abcdefg\x7fh\r", 5, "abcdh",
                               "abcde\a" + Erase(7) + "h"},
                      // Columns follow the display width: 日 takes two, the
                      // combining acute accent none (it goes with its e).
                      EditCase{"WideCharacterErasedByItsWidth",
                               "a\xe6\x97\xa5\x7f"
                               "b\r",
                               126, "ab", "a\xe6\x97\xa5\x1b[4G  \x1b[4Gb"},
                      EditCase{"WideColumnsCountForLaterCharacters",
                               "\xe6\x97\xa5\xe6\x9c\xac"
                               "x\x7f\r",
                               126, "\xe6\x97\xa5\xe6\x9c\xac",
                               "\xe6\x97\xa5\xe6\x9c\xacx" + Erase(7)},
                      EditCase{"CombiningMarkGoesWithItsBase", "ae\xcc\x81\x7f\r", 126, "a",
                               "ae\xcc\x81" + Erase(4)},
                      EditCase{"LimitKeepsSequencesWhole",
                               "abcd\xc3\xa9"
                               "e\r",
                               5, "abcde", "abcd\ae"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TerminalConsoleTest, ErasesBackAcrossAWrappedRow) {
  AtPrompt();
  // 78 characters fill columns 3-80; the 79th wraps to column 1 of the next row.
  pty_.Type(std::string(79, 'w') + "\x7f\x7f\x7f\r");
  EXPECT_EQ(console_->EditLine(126).text, std::string(76, 'w'));
  EXPECT_EQ(Written(),
            std::string(79, 'w') + Erase(1) + "\x1b[A" + Erase(80) + Erase(79) + kLineEndOnScreen);
}

TEST_F(TerminalConsoleTest, AWideCharacterThatNoLongerFitsWrapsAndIsErasedThere) {
  AtPrompt();
  // 77 characters fill columns 3-79; 日 does not fit in column 80, so the
  // terminal puts it in columns 1-2 of the next row.
  pty_.Type(std::string(77, 'w') + "\xe6\x97\xa5\x7f\x7fz\r");
  EXPECT_EQ(console_->EditLine(126).text, std::string(76, 'w') + "z");
  // Taking it back blanks from the end of the row before it (column 80, empty)
  // to its end, and leaves the cursor after the last w.
  EXPECT_EQ(Written(), std::string(77, 'w') + "\xe6\x97\xa5\x1b[A\x1b[80G   \x1b[A\x1b[80G" +
                           Erase(79) + "z" + kLineEndOnScreen);
}

TEST_F(TerminalConsoleTest, TypingAfterErasingTheLastColumnStaysInIt) {
  AtPrompt();
  pty_.Type(std::string(78, 'w') + "\x7fxy\r");
  EXPECT_EQ(console_->EditLine(126).text, std::string(77, 'w') + "xy");
  EXPECT_EQ(Written(), std::string(78, 'w') + Erase(80) + "xy" + kLineEndOnScreen);
  // The next line starts in column 1.
  pty_.Type("a\x7f\r");
  console_->EditLine(126);
  EXPECT_EQ(Written(), "a" + Erase(1) + kLineEndOnScreen);
}

TEST_F(TerminalConsoleTest, EscAsTheFirstKeyEndsTheInput) {
  AtPrompt();
  pty_.Type("\x1b");  // nothing follows: after the short wait it is the Esc key
  const EditedLine line = console_->EditLine(126);
  EXPECT_TRUE(line.escaped);
  EXPECT_EQ(line.text, "");
  EXPECT_EQ(console_->LatestKey(), Key::kEsc);
  EXPECT_EQ(Written(), "");
}

TEST_F(TerminalConsoleTest, EveryKeyCountsSoALaterEscOnlyClears) {
  // ESC CR is the Esc key, then Enter, however fast the bytes come.
  const struct {
    const char* name;
    std::string key;
  } cases[] = {
      {"arrow", "\x1b[A"},    {"Home", "\x1b[H"},      {"End", "\x1b[F"},
      {"Home vt", "\x1b[1~"}, {"F1", "\x1bOP"},        {"F5", "\x1b[15~"},
      {"Alt+x", "\x1bx"},     {"Ctrl+A", "\x01"},      {"Tab", "\t"},
      {"Insert", "\x1b[2~"},  {"broken byte", "\xff"}, {"C1 control", "\xc2\x9b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AtPrompt();
    pty_.Type(c.key + "\x1b\r");
    const EditedLine line = console_->EditLine(126);
    EXPECT_FALSE(line.escaped);
    EXPECT_EQ(line.text, "");
    EXPECT_EQ(console_->LatestKey(), Key::kOther);
    EXPECT_EQ(Written(), kLineEndOnScreen);
  }
  AtPrompt();
  pty_.Type("\x1b\r");  // the same Esc as the first key ends the input
  EXPECT_TRUE(console_->EditLine(126).escaped);
}

TEST_F(TerminalConsoleTest, OrdinaryLineTakesEscAsClear) {
  AtPrompt();
  pty_.Type("\x1b\x7fok\r");  // ESC then DEL: the Esc key, then a backspace
  EXPECT_EQ(console_->ReadOrdinaryLine(), "ok");
  EXPECT_EQ(console_->LatestKey(), Key::kOther);
}

TEST_F(TerminalConsoleTest, LoneEscLaterInTheLineClearsIt) {
  AtPrompt();
  // Another thread types the rest only once the Esc has been taken (the line
  // erased), so the ESC is surely alone.
  std::thread typist([this] {
    pty_.TypeNow("ab\x1b");
    pty_.ReadUntil("ab\x1b[3G  \x1b[3G");
    pty_.TypeNow("c\r");
  });
  const EditedLine line = console_->EditLine(126);
  typist.join();
  EXPECT_FALSE(line.escaped);
  EXPECT_EQ(line.text, "c");
  EXPECT_EQ(Written(), std::string("c") + kLineEndOnScreen);
}

TEST_F(TerminalConsoleTest, FlushKeysDiscardsTypeAhead) {
  const struct {
    std::string typed;
    Key last;
  } cases[] = {
      {"", Key::kNone},        {"abc", Key::kOther},    {"x\x1b", Key::kEsc},
      {"\x1b[A", Key::kOther}, {"\x1b\x1b", Key::kEsc}, {"\x1b\x61", Key::kOther},  // ESC a: Alt-a
      {"\x01", Key::kOther},
  };
  Key latest = Key::kNone;
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.typed));
    if (!c.typed.empty()) pty_.Type(c.typed);
    EXPECT_EQ(console_->FlushKeys(), c.last);
    if (c.last != Key::kNone) latest = c.last;
    EXPECT_EQ(console_->LatestKey(), latest);
  }
  pty_.Type("z\r");
  EXPECT_EQ(console_->EditLine(126).text, "z");
  EXPECT_EQ(Written(), std::string("z") + kLineEndOnScreen);  // nothing flushed was echoed
}

TEST_F(TerminalConsoleTest, AGoneTerminalEndsTheInput) {
  pty_.CloseMaster();
  EXPECT_EQ(console_->FlushKeys(), Key::kNone);
  const EditedLine line = console_->EditLine(126);
  EXPECT_TRUE(line.escaped);
  EXPECT_EQ(console_->LatestKey(), Key::kEsc);
  EXPECT_EQ(console_->ReadOrdinaryLine(), "");
  console_->Write("nobody sees this");  // must not block or fail
}

// Runs `body` in a child process in its own process group with a terminal
// console on the pty, and returns its wait status (WUNTRACED).
class TerminalSignalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pty_.ok());
    before_ = pty_.Mode();
  }

  // `orphaned`: the child's process group has no parent process in its
  // session (setsid), as when a terminal emulator starts tavik itself, and
  // the pty is its controlling terminal, so the suspend key cannot stop it.
  // Otherwise its group is a job of this process.
  pid_t Spawn(const std::function<int(TerminalConsole&)>& body, bool orphaned = false) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      if (orphaned) {
        ::setsid();
        ::ioctl(pty_.slave(), TIOCSCTTY, 0);
      } else {
        ::setpgid(0, 0);
      }
      const rlimit no_core{0, 0};
      ::setrlimit(RLIMIT_CORE, &no_core);
      int status;
      {
        TerminalConsole console(pty_.slave(), pty_.slave());
        console.MoveCursor(1, kLastWindowRow);
        console.Write("ready");
        status = body(console);
      }
      ::_exit(status);
    }
    return pid;
  }

  Pty pty_;
  termios before_{};
};

void Throw() {
  throw std::runtime_error("escaped");
}
void CallWithoutExceptions(void (*function)()) noexcept {
  function();
}

TEST_F(TerminalSignalTest, DeadlyEndsRestoreTheTerminalAndStillKill) {
  const struct {
    const char* name;
    std::function<void()> end;
    int signal_number;
  } cases[] = {
      {"SIGINT", [] { ::kill(::getpid(), SIGINT); }, SIGINT},
      {"SIGTERM", [] { ::kill(::getpid(), SIGTERM); }, SIGTERM},
      {"SIGHUP", [] { ::kill(::getpid(), SIGHUP); }, SIGHUP},
      {"SIGQUIT", [] { ::kill(::getpid(), SIGQUIT); }, SIGQUIT},
      {"SIGABRT", [] { ::kill(::getpid(), SIGABRT); }, SIGABRT},
      {"abort", [] { std::abort(); }, SIGABRT},
      {"terminate", [] { std::terminate(); }, SIGABRT},
      {"exception through noexcept", [] { CallWithoutExceptions(Throw); }, SIGABRT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const pid_t pid = Spawn([&c](TerminalConsole&) {
      // The default terminate handler's report is not wanted in the test log.
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, STDERR_FILENO);
      c.end();
      return 3;  // not reached
    });
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), c.signal_number);
    EXPECT_TRUE(SameMode(pty_.Mode(), before_));
    EXPECT_EQ(pty_.ReadUntil("\r\r\n"), "\x1b[25;1Hready\x1b[r\x1b[0m\x1b[?25h\x1b[25;1H");
  }
}

TEST_F(TerminalSignalTest, StopGivesTheTerminalBackAndContinueTakesItAgain) {
  // SIGTSTP sent by a process stops tavik whatever its parent, also where no
  // shell could continue it.
  for (const bool orphaned : {false, true}) {
    SCOPED_TRACE(orphaned ? "orphaned" : "job");
    const int terminal = pty_.slave();
    const pid_t pid = Spawn(
        [terminal](TerminalConsole& console) {
          ::kill(::getpid(), SIGTSTP);
          // Continued: raw mode is back.
          termios mode{};
          ::tcgetattr(terminal, &mode);
          console.Write("back");
          return (mode.c_lflag & (ECHO | ICANON)) == 0 ? 0 : 1;
        },
        orphaned);
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, WUNTRACED), pid);
    ASSERT_TRUE(WIFSTOPPED(status)) << status;
    EXPECT_TRUE(SameMode(pty_.Mode(), before_));
    EXPECT_EQ(pty_.ReadUntil("\r\r\n"), "\x1b[25;1Hready\x1b[r\x1b[0m\x1b[?25h\x1b[25;1H");

    ::kill(pid, SIGCONT);
    // Back in raw mode, the console first paints its screen again, the row
    // "ready" is on included, with the cursor after it, then writes.
    const std::string shown = pty_.ReadUntil("back");
    EXPECT_NE(shown.find("\x1b[25;1H\x1b[37mready\x1b[25;6H"), std::string::npos) << shown;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(SameMode(pty_.Mode(), before_));
    pty_.ReadUntil("\r\r\n");  // the terminal given back at the end
  }
}

// The restore code, as the console writes it when it gives the terminal back.
constexpr char kGivenBack[] = "\x1b[r\x1b[0m\x1b[?25h\x1b[25;1H\r\r\n";

// A child edits a line after the prompt "> " in green; it exits 0 when the
// line it read is "halfafter".
int EditHalfAfter(TerminalConsole& console) {
  console.EndLine();
  console.SetForeground(10);
  console.Write("> ");
  return console.EditLine(126).text == "halfafter" ? 0 : 1;
}

TEST_F(TerminalSignalTest, AResumeShowsThePromptAndTheLineTypedSoFar) {
  const pid_t pid = Spawn(EditHalfAfter);
  ASSERT_GT(pid, 0);
  pty_.ReadUntil("\x1b[92m> ");
  pty_.TypeNow("half");
  pty_.ReadUntil("half");
  ::kill(pid, SIGTSTP);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, WUNTRACED), pid);
  ASSERT_TRUE(WIFSTOPPED(status)) << status;
  pty_.ReadUntil(kGivenBack);
  ::kill(pid, SIGCONT);
  // The screen is painted again, the prompt in its colour with the line.
  EXPECT_NE(pty_.ReadUntil("half").find("\x1b[25;1H\x1b[92m> "), std::string::npos);
  pty_.TypeNow("after\r");
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the line read was not what the screen showed";
  EXPECT_TRUE(SameMode(pty_.Mode(), before_));
}

TEST_F(TerminalSignalTest, AStopThatCannotHappenTakesTheTerminalBackAtOnce) {
  const pid_t pid = Spawn(EditHalfAfter, /*orphaned=*/true);
  ASSERT_GT(pid, 0);
  pty_.ReadUntil("\x1b[92m> ");
  pty_.TypeNow("half");
  pty_.ReadUntil("half");
  pty_.TypeNow("\x1a");  // the suspend key, Ctrl-Z
  pty_.ReadUntil(kGivenBack);
  // Not stopped: raw mode and the row are back while the child waits for keys.
  EXPECT_NE(pty_.ReadUntil("half").find("\x1b[25;1H\x1b[92m> "), std::string::npos);
  EXPECT_EQ(pty_.Mode().c_lflag & (ECHO | ICANON), 0u);
  pty_.TypeNow("after\r");
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, WUNTRACED), pid);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(SameMode(pty_.Mode(), before_));
}

}  // namespace
}  // namespace tavik
