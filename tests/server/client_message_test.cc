/*
 * Checks how a client's message becomes an action: binary messages pass through as keys, and text
 * messages must parse as a terminal size or count as a violation. The parser is first tested alone
 * on a table of texts, then through the function that chooses by message type.
 */
#include "server/net/client_message.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tavik::server {
namespace {

TEST(ControlMessage, AcceptsOnlyASizeInRange) {
  // An empty size means that the text must be refused as a whole; no part of it is used.
  struct Case {
    std::string text;
    std::optional<TerminalSize> size;
  };
  const Case cases[] = {
      {R"({"cols":80,"rows":25})", TerminalSize{80, 25}},
      {R"({"rows":25,"cols":80})", TerminalSize{80, 25}},
      {" \t\r\n{ \"cols\" : 2 ,\n\"rows\":500 } \n", TerminalSize{2, 500}},
      {R"({"cols":1000,"rows":2})", TerminalSize{1000, 2}},
      {R"({"\u0063ols":80,"rows":25})", TerminalSize{80, 25}},  // an escaped name is the name
      // Out of range, on each side of each limit.
      {R"({"cols":1,"rows":25})", std::nullopt},
      {R"({"cols":1001,"rows":25})", std::nullopt},
      {R"({"cols":80,"rows":1})", std::nullopt},
      {R"({"cols":80,"rows":501})", std::nullopt},
      {R"({"cols":-80,"rows":25})", std::nullopt},
      {R"({"cols":99999999999999999999999,"rows":25})", std::nullopt},
      // Not integers.
      {R"({"cols":80.0,"rows":25})", std::nullopt},
      {R"({"cols":8e1,"rows":25})", std::nullopt},
      {R"({"cols":080,"rows":25})", std::nullopt},
      {R"({"cols":"80","rows":25})", std::nullopt},
      {R"({"cols":true,"rows":25})", std::nullopt},
      {R"({"cols":null,"rows":25})", std::nullopt},
      {R"({"cols":[80],"rows":25})", std::nullopt},
      // Members missing, repeated or unknown.
      {R"({"cols":80})", std::nullopt},
      {R"({})", std::nullopt},
      {R"({"cols":80,"rows":25,"cols":81})", std::nullopt},
      {R"({"cols":80,"rows":25,"x":1})", std::nullopt},
      {R"({"Cols":80,"rows":25})", std::nullopt},
      {R"({"cols\u0000":80,"rows":25})", std::nullopt},
      // Not one JSON object.
      {"", std::nullopt},
      {"hello", std::nullopt},
      {R"([80,25])", std::nullopt},
      {R"({"cols":80,"rows":25)", std::nullopt},
      {R"({"cols":80,"rows":25}})", std::nullopt},
      {R"({"cols":80,"rows":25} x)", std::nullopt},
      {R"({"cols":80,,"rows":25})", std::nullopt},
      {R"({"cols":80,"rows":25,})", std::nullopt},
      {R"({"cols" 80,"rows":25})", std::nullopt},
      {R"({'cols':80,'rows':25})", std::nullopt},
      {R"({"cols:80,"rows":25})", std::nullopt},
      {"{\"co\nls\":80,\"rows\":25}", std::nullopt},  // a raw control character in a string
      {R"({"cols":80,"rows":25 )" "\v}", std::nullopt},  // not JSON white space
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseControlMessage(c.text), c.size) << c.text;
  }
}

// The first argument tells text (true) from binary (false).
TEST(ClientMessage, BinaryIsKeysAndTextIsControl) {
  const ClientAction keys = ActOnClientMessage(false, "{\"cols\":80,\"rows\":25}");
  EXPECT_EQ(keys.kind, ClientAction::Kind::kKeys);  // binary is never parsed
  EXPECT_EQ(keys.keys, "{\"cols\":80,\"rows\":25}");
  // Keys are raw bytes: 0xff, which is never valid in UTF-8, and an escape sequence must both
  // arrive unchanged.
  EXPECT_EQ(ActOnClientMessage(false, "\xff\x1b[A").keys, "\xff\x1b[A");

  const ClientAction resize = ActOnClientMessage(true, R"({"cols":120,"rows":40})");
  EXPECT_EQ(resize.kind, ClientAction::Kind::kResize);
  // The parentheses keep the macro from splitting its arguments at the comma inside the braces.
  EXPECT_EQ(resize.size, (TerminalSize{120, 40}));

  EXPECT_EQ(ActOnClientMessage(true, "abc").kind, ClientAction::Kind::kViolation);
}

}  // namespace
}  // namespace tavik::server
