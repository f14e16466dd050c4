// The VT console over a scripted link, without a terminal: what a front end
// that runs many conversations in one process relies on.

#include "platform/vt_console.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "fake_link.h"

namespace tavik {
namespace {

using ::tavik::testing::FakeLink;

TEST(VtConsoleTest, ConsolesShareNoState) {
  // While the first console waits for a key in the middle of a line, a second
  // one writes, edits and resizes; the first then erases exactly what it
  // echoed, in its own colours and at its own width.
  FakeLink first_link, second_link;
  VtConsole first(first_link), second(second_link);
  first.SetForeground(10);
  first.MoveCursor(1, kLastWindowRow);
  first.Write("> ");
  first_link.Sent();
  second_link.Type("xyz\x7f\r");
  first_link.Type("ab");
  first_link.At([&] {
    second.SetForeground(12);
    second.MoveCursor(40, 3);
    second.Write("elsewhere");
    EXPECT_EQ(second.EditLine(126).text, "xy");
    second_link.Resize({30, 10});
    second.FlushKeys();
    second.Write("");
  });
  first_link.Type("\x7f" "c\r");
  EXPECT_EQ(first.EditLine(126).text, "ac");
  EXPECT_EQ(first_link.Sent(), "ab\x1b[4G \x1b[4Gc\r\n");
  EXPECT_EQ(second_link.Sent(),
            "\x1b[91m\x1b[3;40Helsewherexyz\x1b[51G \x1b[51G\r\n"
            // At 30 by 10 its own screen painted again: the window cleared,
            // its line rewrapped into two rows above the cursor's row.
            "\x1b[2;1H\x1b[40m\x1b[J\x1b[8;1H\x1b[37m" + std::string(39, ' ') +
            "\x1b[91melsewherexy \x1b[10;1H\x1b[91m\x1b[40m");
}

TEST(VtConsoleTest, ManyConsolesRunAtOnceOnThreads) {
  constexpr int kConsoles = 8;
  std::vector<std::string> lines(kConsoles), sent(kConsoles);
  std::vector<std::thread> threads;
  for (int i = 0; i < kConsoles; ++i) {
    threads.emplace_back([i, &lines, &sent] {
      FakeLink link;
      VtConsole console(link);
      const std::string typed(static_cast<size_t>(10 + i), static_cast<char>('a' + i));
      for (int turn = 0; turn < 50; ++turn) {
        link.Type(typed + "\x7f\r");
        console.Write("> ");
        lines[i] = console.EditLine(126).text;
      }
      sent[i] = link.Sent();
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int i = 0; i < kConsoles; ++i) {
    SCOPED_TRACE(i);
    const size_t length = static_cast<size_t>(9 + i);
    EXPECT_EQ(lines[i], std::string(length, static_cast<char>('a' + i)));
    const std::string erase = "\x1b[" + std::to_string(3 + length) + "G \x1b[" +
                              std::to_string(3 + length) + "G";
    std::string one_turn = "> " + lines[i] + lines[i].substr(0, 1) + erase + "\r\n";
    std::string all;
    for (int turn = 0; turn < 50; ++turn) all += one_turn;
    EXPECT_EQ(sent[i], all);
  }
}

TEST(VtConsoleTest, AClosedOutputEndsTheInput) {
  FakeLink link;
  VtConsole console(link);
  link.Type("typed ahead\r");
  link.closed = true;
  console.Write("nobody reads this");
  const EditedLine line = console.EditLine(126);
  EXPECT_TRUE(line.escaped);
  EXPECT_EQ(console.LatestKey(), Key::kEsc);
  EXPECT_EQ(console.ReadOrdinaryLine(), "");
  EXPECT_EQ(link.sends_after_close, 1) << "nothing is sent once the link is closed";
}

}  // namespace
}  // namespace tavik
