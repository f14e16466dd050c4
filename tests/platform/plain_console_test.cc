/*
 * Runs a PlainConsole on real descriptors, a pipe for input and a temporary file or another
 * descriptor for output, and checks the lines it returns and the bytes it writes. In the fixture,
 * Start sets up the descriptors and the console, and Output reads back what was written. Tests
 * that loop over cases call TearDown themselves before the next Start. The tests of a huge line
 * and of a closed output build their own pipes, since they need a writer thread or a reader that
 * goes away.
 */
#include "platform/plain_console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tavik {
namespace {

// A PlainConsole reading `input` from a pipe (closed after it, so the input
// ends there) and writing to a temporary file.
class PlainConsoleTest : public ::testing::Test {
 protected:
  // The whole input is written before anyone reads it, so it must fit into the pipe's buffer; a
  // longer one would block here. That is why the huge line has a test of its own.
  void Start(const std::string& input, bool echo = false) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ASSERT_EQ(::write(fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    ::close(fds[1]);
    in_fd_ = fds[0];
    out_file_ = std::tmpfile();
    ASSERT_NE(out_file_, nullptr);
    console_.emplace(in_fd_, fileno(out_file_), echo);
  }

  // The console goes first because it works on the descriptors closed after it. Resetting the
  // members makes a second call harmless: the framework calls this once more after a test that has
  // already done so.
  void TearDown() override {
    console_.reset();
    if (in_fd_ >= 0) ::close(in_fd_);
    if (out_file_ != nullptr) std::fclose(out_file_);
    in_fd_ = -1;
    out_file_ = nullptr;
  }

  std::string Output() const {
    std::string out;
    char chunk[512];
    ssize_t n;
    off_t offset = 0;
    // pread keeps an offset of its own. A plain read would move the file position the console's
    // writes share, so a test could not look at the output and then go on writing.
    while ((n = ::pread(fileno(out_file_), chunk, sizeof chunk, offset)) > 0) {
      out.append(chunk, static_cast<size_t>(n));
      offset += n;
    }
    return out;
  }

  std::vector<std::string> ReadAll(size_t max_bytes = 126) {
    std::vector<std::string> lines;
    for (;;) {
      EditedLine line = console_->EditLine(max_bytes);
      // The end of the input comes back as an escaped line, which is not part of the result; an
      // empty line is not escaped and is kept.
      if (line.escaped) break;
      lines.push_back(line.text);
    }
    return lines;
  }

  PlainConsole& console() { return *console_; }

 private:
  int in_fd_ = -1;
  std::FILE* out_file_ = nullptr;
  std::optional<PlainConsole> console_;
};

TEST_F(PlainConsoleTest, SplitsLinesAndCleansThem) {
  // An escape sequence loses its ESC byte while the printable rest stays, so "\x1b[2J" leaves
  // "[2J". A carriage return inside a line is dropped like other controls, and a last line without
  // a line end still counts.
  const struct {
    const char* name;
    std::string input;
    std::vector<std::string> lines;
  } cases[] = {
      {"lf", "Ann\nhello\nbye\n", {"Ann", "hello", "bye"}},
      {"crlf", "Ann\r\nhello\r\n", {"Ann", "hello"}},
      {"mixed and empty", "a\r\n\nb\n\r\n", {"a", "", "b", ""}},
      {"last line without line end", "one\ntwo", {"one", "two"}},
      {"no input", "", {}},
      {"control bytes dropped", "a\x1b[2Jb\tc\x7f\x01\rd\n", {"a[2Jbcd"}},
      {"utf-8 kept", "caf\xc3\xa9\n", {"caf\xc3\xa9"}},
      {"c1 and bidi controls dropped, bad bytes kept",
       "c1 \xc2\x9b"
       "31m \xe2\x80\xae"
       "x \xff\n",
       {"c1 31m x \xff"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Start(c.input);
    EXPECT_EQ(ReadAll(), c.lines);
    TearDown();
  }
}

TEST_F(PlainConsoleTest, CutsLinesWithoutSplittingACharacter) {
  const std::string a126(126, 'a');
  const std::string a125(125, 'a');
  const std::string e_acute = "\xc3\xa9";
  // The limit counts bytes after cleaning. After 125 letters a two-byte character would end at
  // 127, so it is left out whole and the line has 125 bytes; after 124 it ends exactly at 126 and
  // stays.
  const struct {
    const char* name;
    std::string input;
    std::string line;
  } cases[] = {
      {"exactly the limit", a126 + "\n", a126},
      {"one byte over", a126 + "b\n", a126},
      {"sequence across the limit", a125 + e_acute + "\n", a125},
      {"sequence ending at the limit", std::string(124, 'a') + e_acute + "x\n",
       std::string(124, 'a') + e_acute},
      {"controls dropped before the cut", std::string(10, '\x01') + a126 + "\n", a126},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Start(c.input);
    EXPECT_EQ(console().EditLine(126).text, c.line);
    TearDown();
  }
}

// The resident set size of this process, in bytes.
long ResidentBytes() {
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  long pages = 0, resident = 0;
  if (statm != nullptr) {
    // The second number is the resident size in pages. If it cannot be read the result is 0, which
    // the caller's check for a positive value catches.
    if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(statm);
  }
  return resident * ::sysconf(_SC_PAGESIZE);
}

TEST(PlainConsoleHugeLineTest, ReadsALineWithoutLineEndInBoundedMemoryAndLinearTime) {
  // 100 MB without a line end, written by another thread from one small
  // buffer while this one reads; the writer samples the memory in use.
  constexpr size_t kTotal = 100u << 20;
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const long before = ResidentBytes();
  ASSERT_GT(before, 0) << "no /proc/self/statm";
  // Written by the writer thread alone while it runs, and read here after the join, so it needs no
  // lock.
  long peak = before;
  std::thread writer([&] {
    std::string chunk(64 << 10, 'a');
    // Three bytes replace three, so the chunk stays at 64 KiB and the total is reached in 1600
    // writes.
    chunk.replace(100, 3, "\x01\xc3\xa9");  // a control and a character along the way
    for (size_t written = 0; written < kTotal; written += chunk.size()) {
      if (::write(fds[1], chunk.data(), chunk.size()) != static_cast<ssize_t>(chunk.size())) break;
      // The chunk size divides 4 MiB, so the test is met once every 64 chunks, 25 samples in all.
      if (written % (4u << 20) == 0) peak = std::max(peak, ResidentBytes());
    }
    ::close(fds[1]);
  });
  const auto start = std::chrono::steady_clock::now();
  PlainConsole console(fds[0], ::open("/dev/null", O_WRONLY), false);
  const EditedLine line = console.EditLine(126);
  // The first call must use up the rest of the long line too; otherwise this one would return more
  // of it instead of the end of the input.
  const EditedLine after = console.EditLine(126);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  writer.join();
  ::close(fds[0]);
  // The control byte is dropped and does not count: 100 letters, two bytes for the character and
  // 24 more letters make 126.
  EXPECT_EQ(line.text, std::string(100, 'a') + "\xc3\xa9" + std::string(24, 'a'));
  EXPECT_TRUE(after.escaped);
  EXPECT_LT(peak - before, 16l << 20) << "the line was held in memory";
  EXPECT_LT(elapsed, std::chrono::seconds(20)) << "the line was not read in linear time";
}

TEST_F(PlainConsoleTest, EndOfInputEscapesAndIsTheLatestKey) {
  Start("hi\n");
  EXPECT_EQ(console().LatestKey(), Key::kNone);
  EditedLine line = console().EditLine(126);
  EXPECT_FALSE(line.escaped);
  EXPECT_EQ(console().LatestKey(), Key::kOther);
  // Asked twice, because the end of the input is a lasting state and not a single event.
  for (int i = 0; i < 2; ++i) {
    line = console().EditLine(126);
    EXPECT_TRUE(line.escaped);
    EXPECT_EQ(line.text, "");
    EXPECT_EQ(console().LatestKey(), Key::kEsc);
  }
  EXPECT_EQ(console().ReadOrdinaryLine(), "");
  EXPECT_EQ(Output(), "");  // nothing written at the end of input
}

TEST(PlainConsoleClosedOutputTest, AClosedOutputEndsTheInput) {
  // As in the program, a write to a pipe nobody reads fails with EPIPE.
  const auto previous = std::signal(SIGPIPE, SIG_IGN);
  // Index 0 is the end to read from and index 1 the end to write to, for both pipes.
  int in[2], out[2];
  ASSERT_EQ(::pipe(in), 0);
  ASSERT_EQ(::pipe(out), 0);
  const std::string input = "Ann\nhello\nbye\n";
  ASSERT_EQ(::write(in[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
  {
    PlainConsole console(in[0], out[1], true);
    EXPECT_EQ(console.EditLine(126).text, "Ann");
    ::close(out[0]);  // the reader goes away (tavik | head)
    // This write meets the closed pipe. From here on the console reports the end of input,
    // although "hello" and "bye" are still waiting to be read.
    console.Write("TAVIK> Hello");
    const EditedLine line = console.EditLine(126);
    EXPECT_TRUE(line.escaped) << "lines still waiting in the input were read: " << line.text;
    EXPECT_EQ(console.LatestKey(), Key::kEsc);
    EXPECT_EQ(console.ReadOrdinaryLine(), "");
    console.Write("nobody reads this");  // no signal, no error
  }
  // The read end of the output pipe was closed above, so it is not in this list.
  for (int fd : {in[0], in[1], out[1]}) ::close(fd);
  std::signal(SIGPIPE, previous);
}

TEST_F(PlainConsoleTest, FlushKeysFindsNothingAndKeepsTheLatestKey) {
  Start("a\nb\n");
  EXPECT_EQ(console().FlushKeys(), Key::kNone);
  EXPECT_EQ(console().LatestKey(), Key::kNone);
  console().EditLine(126);
  EXPECT_EQ(console().FlushKeys(), Key::kNone);
  EXPECT_EQ(console().LatestKey(), Key::kOther);
  EXPECT_EQ(console().EditLine(126).text, "b");  // the flush consumed nothing
}

TEST_F(PlainConsoleTest, EchoesLinesOnlyWhenAsked) {
  for (bool echo : {false, true}) {
    SCOPED_TRACE(echo);
    Start("Ann\r\nx\x01y\xc2\x9b\n", echo);
    console().Write("> ");
    EXPECT_EQ(console().EditLine(126).text, "Ann");
    console().Write("> ");
    EXPECT_EQ(console().ReadOrdinaryLine(), "xy");  // C0 and C1 controls dropped
    // At the end of input the question's line is ended, as an empty answer
    // would have ended it.
    console().Write("(Y/N) ");
    EXPECT_EQ(console().ReadOrdinaryLine(), "");
    console().Write("next");
    // The echo is the cleaned line and a line end, so "x\x01y" shows as "xy". Without it not even
    // the line end is written, and the prompts run together.
    EXPECT_EQ(Output(), echo ? "> Ann\n> xy\n(Y/N) \nnext" : "> > (Y/N) next");
    TearDown();
  }
}

// Colors, clearing, the window and the cursor move leave no bytes in plain output. The title loses
// its trailing blanks but keeps the leading ones. In text a backspace passes, while other controls
// and bad bytes become "?", one for each character: the two bytes "\xc2\x85" give a single mark
// and "\xff" another.
TEST_F(PlainConsoleTest, WritesSafeTextTitlesAndLineEnds) {
  Start("");
  console().SetForeground(14);
  console().SetBackground(1);
  console().ClearScreen();
  console().WriteTitle("  TAVIK v2.11          ");
  console().OpenTextWindow();
  console().ClearWindow();
  console().MoveCursor(1, kLastWindowRow);
  console().Write("TAVIK> Hellp\bo \x1b[31mred\x7f\xc3\xa9\xc2\x85\xff");
  console().EndLine();
  EXPECT_EQ(Output(), "  TAVIK v2.11\nTAVIK> Hellp\bo ?[31mred?\xc3\xa9??\n");
}

}  // namespace
}  // namespace tavik
