// Which screen a run gets (the terminal's conventions), what the terminfo
// reader finds, and the VT console without colours.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "fake_link.h"
#include "platform/console_factory.h"
#include "platform/terminfo.h"
#include "platform/vt_console.h"
#include "support/fakes.h"

namespace tavik {
namespace {

using ::tavik::testing::FakeLink;
using ::tavik::testing::TempDir;

TEST(ScreenChoiceTest, FollowsTheTerminalsConventions) {
  // What the terminfo lookup knows: "vt100" can position the cursor,
  // "teletype" cannot, nothing is known of any other type.
  const CursorAddressing lookup = [](std::string_view term) -> std::optional<bool> {
    if (term == "vt100") return true;
    if (term == "teletype") return false;
    return std::nullopt;
  };
  // In choice the first flag turns on the terminal and its type, the second on NO_COLOR alone, so
  // "teletype" with NO_COLOR gives {false, false}. The lookup knows nothing of "dumb", yet that
  // type is refused while "kitty-direct", equally unknown, is accepted: the name itself must
  // decide.
  const struct {
    const char* name;
    bool terminals;
    const char* term;
    const char* no_color;
    ScreenChoice choice;
  } cases[] = {
      {"a colour terminal", true, "vt100", nullptr, {true, true}},
      {"NO_COLOR set", true, "vt100", "1", {true, false}},
      {"NO_COLOR set to anything", true, "vt100", "no", {true, false}},
      {"NO_COLOR empty counts as unset", true, "vt100", "", {true, true}},
      {"TERM=dumb", true, "dumb", nullptr, {false, true}},
      {"no cursor addressing", true, "teletype", "1", {false, false}},
      {"a type unknown here", true, "kitty-direct", nullptr, {true, true}},
      {"TERM unset", true, nullptr, nullptr, {true, true}},
      {"TERM empty", true, "", nullptr, {true, true}},
      {"not on terminals", false, "vt100", nullptr, {false, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ChooseScreen(c.terminals, c.term, c.no_color, lookup), c.choice);
  }
}

// A compiled terminfo entry in the legacy format (16-bit numbers) or the
// extended one (32-bit numbers), with the string capabilities given by index.
std::string Entry(int magic, const std::vector<std::pair<size_t, std::string>>& strings,
                  int booleans = 3) {
  std::string names = "test|a terminal for tests";
  names += '\0';
  // The last pair sets the count, so strings must be in ascending index order; a larger index
  // earlier on would write past the end of offsets. A last index of 10 gives 11 slots.
  const size_t count = strings.empty() ? 0 : strings.back().first + 1;
  std::string table;
  // Slots without a string keep -1, which put writes as FF FF, the mark of an absent capability.
  std::vector<int> offsets(count, -1);
  for (const auto& [index, value] : strings) {
    offsets[index] = static_cast<int>(table.size());
    table += value;
    table += '\0';
  }
  std::string out;
  auto put = [&out](int value) {
    // Low byte first, as the format requires whatever the host's byte order: 0432 is 0x011A and
    // becomes 1A 01.
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>((value >> 8) & 0xFF);
  };
  // The six header numbers stay 16 bits wide in both formats. The size of names includes its
  // closing NUL.
  for (const int value : {magic, static_cast<int>(names.size()), booleans, 2,
                          static_cast<int>(count), static_cast<int>(table.size())}) {
    put(value);
  }
  out += names;
  out.append(static_cast<size_t>(booleans), '\1');
  // The numbers must start at an even offset. The header takes 12 bytes and the names 26, so three
  // booleans end at 41 and need a pad byte, while two end at 40 and need none.
  if (out.size() % 2 != 0) out += '\0';
  out.append(magic == 01036 ? 8 : 4, '\x50');  // two numbers
  for (const int offset : offsets) put(offset);
  return out + table;
}

class TerminfoTest : public ::testing::Test {
 protected:
  void Put(const std::string& sub, const std::string& name, const std::string& bytes) {
    std::filesystem::create_directories(dir_.path() + "/" + sub);
    std::ofstream(dir_.path() + "/" + sub + "/" + name, std::ios::binary) << bytes;
  }
  std::optional<bool> Look(const std::string& term) {
    // The first directory does not exist, so an entry is found only if the search goes on to the
    // second.
    return TerminfoHasCursorAddressing(term, {dir_.path() + "/none", dir_.path()});
  }
  TempDir dir_;
};

TEST_F(TerminfoTest, ReadsWhetherTheCursorCanBePositioned) {
  const std::string cup = "\x1b[%i%p1%d;%p2%dH";
  Put("v", "vt", Entry(0432, {{1, "\x07"}, {10, cup}}));
  Put("t", "teletype", Entry(0432, {{1, "\x07"}, {11, "\n"}}));
  Put("s", "short", Entry(0432, {{1, "\x07"}}));   // fewer strings than cup's index
  Put("w", "wide", Entry(01036, {{10, cup}}, 2));  // extended format, no pad byte
  Put("78", "xhex", Entry(0432, {{10, cup}}));     // a directory named in hex
  // The right magic number, but the header breaks off after three bytes. This must count as
  // unknown, not as a terminal without cursor addressing.
  Put("b", "broken", "\x1a\x01\x18");
  Put("n", "notterminfo", std::string(40, 'x'));
  const struct {
    const char* term;
    std::optional<bool> found;
  } cases[] = {
      {"vt", true},
      {"teletype", false},
      {"short", false},
      {"wide", true},
      {"xhex", true},
      {"missing", std::nullopt},
      {"broken", std::nullopt},
      {"notterminfo", std::nullopt},
      {"", std::nullopt},
      {"../v/vt", std::nullopt},
      {".hidden", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.term);
    EXPECT_EQ(Look(c.term), c.found);
  }
  // An offset of -2 (cancelled) is absent too.
  std::string cancelled = Entry(0432, {{10, "x"}});
  // The table is the two bytes "x\0", so the offset's low byte is fourth from the end and its high
  // byte third. FE FF reads as -2.
  cancelled[cancelled.size() - 2 - 2] = '\xfe';  // cup's offset, just before "x\0"
  cancelled[cancelled.size() - 2 - 1] = '\xff';
  Put("c", "cancelled", cancelled);
  EXPECT_EQ(Look("cancelled"), false);
}

// The same operations with and without colours.
std::string Screen(bool colour) {
  FakeLink link;
  VtConsole console(link, VtOptions{colour});
  console.SetBackground(3);
  console.ClearScreen();
  console.SetForeground(14);
  console.SetBackground(1);
  console.WriteTitle("  TAVIK v2.11");
  console.OpenTextWindow();
  console.SetBackground(3);
  console.ClearWindow();
  console.MoveCursor(1, kLastWindowRow);
  console.SetForeground(15);
  console.Write("ANN> ");
  // The keys and the resize are set up before EditLine is called, since it returns only once the
  // line is finished. DEL takes back the i, so the line entered is "hey".
  link.Type("hi");
  link.Resize({60, 20});
  link.At([&] { link.NoteRedraw(); });
  // The literal is split so that the e is not read as part of the hex escape.
  link.Type(
      "\x7f"
      "ey\r");
  console.EditLine(126);
  console.SetForeground(10);
  console.Write("TAVIK> Hello!");
  console.EndLine();
  return link.output;
}

TEST(NoColourTest, TheSameScreenWithoutColourEscapes) {
  const std::string coloured = Screen(true);
  const std::string plain = Screen(false);
  const std::regex sgr("\x1b\\[[0-9;]*m");
  // Without this check the test would also pass if neither run wrote any colour.
  EXPECT_NE(coloured, plain);
  EXPECT_FALSE(std::regex_search(plain, sgr)) << ::testing::PrintToString(plain);
  // Removing the colour escapes must leave the same bytes, so cursor moves, clearing and text may
  // not depend on the colour option.
  EXPECT_EQ(std::regex_replace(coloured, sgr, ""), plain);
}

}  // namespace
}  // namespace tavik
