#pragma once

// What a message from the browser asks for. Binary messages are key bytes;
// text messages are JSON control, of which there is one kind: the terminal's
// size, {"cols":C,"rows":R}. Pure functions, so that they can be tested by
// table and fuzzed.

#include <cstdint>
#include <optional>
#include <string_view>

namespace tavik::server {

struct TerminalSize {
  int columns = 0;
  int rows = 0;
  bool operator==(const TerminalSize&) const = default;
};

// The sizes a browser may ask for. Smaller cannot show a prompt; larger is no
// screen a person reads, and bounds what a conversation lays out.
inline constexpr int kMinColumns = 2;
inline constexpr int kMaxColumns = 1000;
inline constexpr int kMinRows = 2;
inline constexpr int kMaxRows = 500;

// The size in a control message: a JSON object with exactly the members
// "cols" and "rows", each once, in any order, each an integer written without
// fraction or exponent, within the limits above; JSON white space anywhere
// between the tokens. Anything else (malformed JSON, another member, a
// repeated one, a string or a fraction for a number, a size out of range) is
// nullopt.
std::optional<TerminalSize> ParseControlMessage(std::string_view text);

struct ClientAction {
  enum class Kind {
    kKeys,       // pass `keys` to the conversation
    kResize,     // pass `size` to the conversation
    kViolation,  // a text message that is no valid control message: close 1008
  };
  Kind kind = Kind::kViolation;
  std::string_view keys;  // a view into the message, for kKeys
  TerminalSize size;      // for kResize
};

// What one complete client message asks for.
ClientAction ActOnClientMessage(bool is_text, std::string_view payload);

// Whether a peer may end a WebSocket with this close code: 1000-1003,
// 1007-1013, and the codes left to libraries and applications, 3000-4999.
// The rest are reserved (1014 among them, as the WebSocket layer takes it),
// or mean that a close had no code or no close frame at all (1005, 1006,
// 1015), and never travel in a close frame; a close carrying one is a
// protocol error, answered with 1002.
bool PeerMaySendCloseCode(uint16_t code);

}  // namespace tavik::server
