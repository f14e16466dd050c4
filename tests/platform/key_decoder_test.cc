/*
 * Feeds terminal bytes to a KeyDecoder one at a time and compares the keys it appends to a vector
 * with the expected ones. The table-driven cases go through Decode, which starts a fresh decoder
 * for each string, so no half-read sequence leaks from one case into the next. The last test holds
 * its own decoder instead, because it has to ask about the state between two bytes. When a case
 * fails, Describe turns the decoded keys into text for the message.
 */
#include "platform/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavik {
namespace {

using Kind = KeyEvent::Kind;

// Feeds `bytes`; a '|' in the input stands for "no further byte came in time".
std::vector<KeyEvent> Decode(const std::string& bytes) {
  KeyDecoder decoder;
  std::vector<KeyEvent> keys;
  for (char c : bytes) {
    if (c == '|') {
      // Since the bar is taken as a timeout here, a case cannot test the '|' character itself.
      decoder.Timeout(keys);
    } else {
      // Plain char may be signed; without the cast, a byte such as 0xc3 could turn negative before
      // it is widened.
      decoder.Feed(static_cast<unsigned char>(c), keys);
    }
  }
  return keys;
}

KeyEvent Char(std::string text) {
  return KeyEvent{Kind::kChar, std::move(text)};
}
KeyEvent K(Kind kind) {
  return KeyEvent{kind, {}};
}

// Gives one bracket per key, the number of its kind and then its text, so a key without text ends
// at the colon: a kind numbered 3 shows as "[3:]".
std::string Describe(const std::vector<KeyEvent>& keys) {
  std::string out;
  for (const KeyEvent& k : keys) {
    out += "[" + std::to_string(static_cast<int>(k.kind)) + ":" + k.text + "]";
  }
  return out;
}

struct DecodeCase {
  const char* name;
  std::string bytes;
  std::vector<KeyEvent> keys;
};

// A failing case is named by its name, not by a dump of its bytes.
void PrintTo(const DecodeCase& c, std::ostream* os) {
  *os << c.name;
}

class KeyDecoderTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(KeyDecoderTest, DecodesKeys) {
  // Kept in a variable because both the comparison and the failure message need the keys.
  const std::vector<KeyEvent> keys = Decode(GetParam().bytes);
  EXPECT_EQ(keys, GetParam().keys) << Describe(keys);
}

// A hex escape takes in all hex digits that follow it, so "\x80" and "a" are separate literals;
// joined, they would be read as one number. OtherControls passes its length, 6, because its last
// byte is a NUL that would otherwise end the string. A rejected sequence counts as one kIgnored,
// however many bytes it had: the three of Overlong give one key, while the two bad lead bytes of
// InvalidLead give two.
INSTANTIATE_TEST_SUITE_P(
    Cases, KeyDecoderTest,
    ::testing::Values(
        DecodeCase{"Letters", "aZ 9", {Char("a"), Char("Z"), Char(" "), Char("9")}},
        DecodeCase{"TwoByte", "\xc3\xa9", {Char("\xc3\xa9")}},
        DecodeCase{"ThreeAndFourByte",
                   "\xe2\x82\xac\xf0\x9f\x98\x80",
                   {Char("\xe2\x82\xac"), Char("\xf0\x9f\x98\x80")}},
        DecodeCase{"Cr", "a\r", {Char("a"), K(Kind::kEnter)}},
        DecodeCase{"Lf", "\n", {K(Kind::kEnter)}},
        DecodeCase{"CrLfIsOneEnter", "\r\n", {K(Kind::kEnter)}},
        DecodeCase{"LfCrIsTwoEnters", "\n\r", {K(Kind::kEnter), K(Kind::kEnter)}},
        DecodeCase{"TwoLfsAreTwoEnters", "\n\n", {K(Kind::kEnter), K(Kind::kEnter)}},
        DecodeCase{"Delete", "\x7f", {K(Kind::kBackspace)}},
        DecodeCase{"Backspace", "\b", {K(Kind::kBackspace)}},
        DecodeCase{"CtrlU", "\x15", {K(Kind::kKillLine)}},
        DecodeCase{"LoneEscNeedsTimeout", "\x1b", {}},
        DecodeCase{"LoneEscAfterTimeout", "\x1b|", {K(Kind::kEsc)}},
        DecodeCase{"TimeoutWithoutEsc", "a|", {Char("a")}},
        DecodeCase{"EscEsc", "\x1b\x1b|", {K(Kind::kEsc), K(Kind::kEsc)}},
        DecodeCase{"ArrowUp", "\x1b[Ax", {K(Kind::kUp), Char("x")}},
        DecodeCase{"CursorKeys",
                   "\x1b[B\x1b[C\x1b[D\x1bOA\x1bOB\x1bOC\x1bOD",
                   {K(Kind::kDown), K(Kind::kRight), K(Kind::kLeft), K(Kind::kUp),
                    K(Kind::kDown), K(Kind::kRight), K(Kind::kLeft)}},
        DecodeCase{"HomeInEveryForm",
                   "\x1b[H\x1b[1~\x1b[7~\x1bOH\x01",
                   std::vector<KeyEvent>(5, K(Kind::kHome))},
        DecodeCase{"EndInEveryForm",
                   "\x1b[F\x1b[4~\x1b[8~\x1bOF\x05",
                   std::vector<KeyEvent>(5, K(Kind::kEnd))},
        DecodeCase{"CtrlW", "\x17", {K(Kind::kDeleteWord)}},
        DecodeCase{"ModifiedAndOtherSequencesIgnored",
                   "\x1b[1;5C\x1b[2~\x1b[5~\x1b[3;2~\x1bO5D\x1b[E",
                   std::vector<KeyEvent>(6, K(Kind::kIgnored))},
        DecodeCase{"Delete key", "\x1b[3~", {K(Kind::kDelete)}},
        DecodeCase{"SequenceNotCutByTimeout", "\x1b[1|;5Cb", {K(Kind::kIgnored), Char("b")}},
        DecodeCase{"F1", "\x1bOP", {K(Kind::kIgnored)}},
        DecodeCase{"ModifiedF1", "\x1bO5Px", {K(Kind::kIgnored), Char("x")}},
        DecodeCase{"AltLetter", "\x1bxy", {K(Kind::kIgnored), Char("y")}},
        DecodeCase{"EscThenEnter", "\x1b\r", {K(Kind::kEsc), K(Kind::kEnter)}},
        DecodeCase{"BrokenCsi", "\x1b[1\ra", {K(Kind::kIgnored), K(Kind::kEnter), Char("a")}},
        DecodeCase{"OtherControls", std::string("\x02\x03\t\x0e\x1f\0", 6),
                   std::vector<KeyEvent>(6, K(Kind::kIgnored))},
        DecodeCase{"StrayContinuation",
                   "\x80"
                   "a",
                   {K(Kind::kIgnored), Char("a")}},
        DecodeCase{"InvalidLead", "\xc0\xff", {K(Kind::kIgnored), K(Kind::kIgnored)}},
        DecodeCase{"CutShortSequence",
                   "\xe2\x82"
                   "a",
                   {K(Kind::kIgnored), Char("a")}},
        DecodeCase{"Overlong", "\xe0\x80\xaf", {K(Kind::kIgnored)}},
        DecodeCase{"Surrogate", "\xed\xa0\x80", {K(Kind::kIgnored)}},
        DecodeCase{"C1Sequence", "\xc2\x9b", {K(Kind::kIgnored)}},
        DecodeCase{"BidiOverride",
                   "\xe2\x80\xae"
                   "a",
                   {K(Kind::kIgnored), Char("a")}},
        DecodeCase{"FirstAboveC1", "\xc2\xa0", {Char("\xc2\xa0")}}),
    [](const auto& info) {
      // Test names may not contain blanks, so "Delete key" becomes "Deletekey", which still
      // differs from the case "Delete".
      std::string name = info.param.name;
      std::erase(name, ' ');
      return name;
    });

// The waiting state begins with the ESC byte and ends with the byte after it, whether or not the
// sequence is complete by then.
TEST(KeyDecoderStateTest, ReportsAWaitingEsc) {
  KeyDecoder decoder;
  std::vector<KeyEvent> keys;
  EXPECT_FALSE(decoder.AwaitingEscFollower());
  decoder.Feed(0x1b, keys);
  EXPECT_TRUE(decoder.AwaitingEscFollower());
  decoder.Feed('[', keys);
  EXPECT_FALSE(decoder.AwaitingEscFollower());  // inside a sequence, no timeout applies
  decoder.Feed('A', keys);
  EXPECT_FALSE(decoder.AwaitingEscFollower());
  EXPECT_EQ(keys, std::vector<KeyEvent>{K(Kind::kUp)});
}

}  // namespace
}  // namespace tavik
