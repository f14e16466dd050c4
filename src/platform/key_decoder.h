#pragma once

#include <string>
#include <vector>

namespace tavik {

// A key as the line editor sees it.
struct KeyEvent {
  enum class Kind {
    kChar,       // a printable character; `text` holds its whole UTF-8 sequence
    kEnter,      // CR or LF (an LF right after a CR belongs to that Enter)
    kBackspace,  // DEL (127) or BS (8)
    kKillLine,   // Ctrl-U
    kEsc,        // a lone ESC
    kLeft,       // the cursor keys, without modifiers
    kRight,
    kUp,
    kDown,
    kHome,        // Home or Ctrl-A
    kEnd,         // End or Ctrl-E
    kDelete,      // the Delete key
    kDeleteWord,  // Ctrl-W
    // A key that changes nothing in the line but is still a key press:
    // function keys, modified cursor keys, Alt combinations, other controls,
    // bytes that are no well-formed character.
    kIgnored,
  };
  Kind kind = Kind::kIgnored;
  std::string text;

  friend bool operator==(const KeyEvent&, const KeyEvent&) = default;
};

// Turns the bytes a terminal sends into keys, one byte at a time; every byte
// ends up in exactly one key, except the LF right after a CR, which belongs
// to the Enter of that CR and gives no key. A multi-byte key (UTF-8 sequence,
// escape sequence) is given on its last byte.
//
// An ESC byte alone cannot be told apart from the start of an escape sequence:
// the caller waits a short while for the next byte (AwaitingEscFollower) and
// calls Timeout when none came, which makes the ESC the Esc key. After
// ESC [ (CSI) the sequence runs over parameter bytes 0x30-0x3F and
// intermediate bytes 0x20-0x2F to a final byte 0x40-0x7E; after ESC O (SS3)
// over parameter bytes to a final byte. The cursor keys, Home, End and Delete
// in the forms terminals send them (CSI A-D, H, F, 1~ 3~ 4~ 7~ 8~; SS3 A-D,
// H, F) are keys of their own; every other sequence is an ignored key. ESC
// followed by another printable ASCII byte is an Alt combination, also
// ignored. ESC followed by anything else is the Esc key, and that byte starts
// a new key.
class KeyDecoder {
 public:
  // Appends to `keys` the keys that `byte` completes (none, one or two).
  void Feed(unsigned char byte, std::vector<KeyEvent>& keys);
  // No byte followed in time. Gives the Esc key after a lone ESC, nothing
  // otherwise (an unfinished sequence goes on with the next byte).
  void Timeout(std::vector<KeyEvent>& keys);
  // The last byte was an ESC that may still begin an escape sequence.
  bool AwaitingEscFollower() const { return state_ == State::kEscape; }

 private:
  enum class State { kGround, kEscape, kCsi, kSs3, kUtf8 };

  void Ground(unsigned char byte, std::vector<KeyEvent>& keys);
  // The key of a finished sequence: `final` after the parameter bytes.
  KeyEvent SequenceKey(unsigned char final) const;

  State state_ = State::kGround;
  std::string parameters_;  // of the sequence being read (kept up to a few bytes)
  std::string utf8_;        // the bytes of an unfinished UTF-8 sequence
  size_t utf8_length_ = 0;  // its length, from the lead byte
  bool after_cr_ = false;   // the last byte was a CR
};

}  // namespace tavik
