#include "platform/key_decoder.h"

#include "platform/safe_text.h"
#include "text/utf8.h"

namespace tavik {

namespace {

using Kind = KeyEvent::Kind;

KeyEvent Make(Kind kind) {
  return KeyEvent{kind, {}};
}

// Sequence length announced by a UTF-8 lead byte; 0 for a byte that cannot
// start a sequence.
size_t LeadLength(unsigned char byte) {
  if (byte >= 0xC2 && byte <= 0xDF) return 2;
  if (byte >= 0xE0 && byte <= 0xEF) return 3;
  if (byte >= 0xF0 && byte <= 0xF4) return 4;
  return 0;
}

}  // namespace

void KeyDecoder::Feed(unsigned char byte, std::vector<KeyEvent>& keys) {
  const bool after_cr = after_cr_;
  after_cr_ = false;
  switch (state_) {
    case State::kGround:
      if (byte == '\n' && after_cr) return;  // the LF of a CR LF pair: part of that Enter
      Ground(byte, keys);
      return;

    case State::kEscape:
      if (byte == '[') {
        state_ = State::kCsi;
      } else if (byte == 'O') {
        state_ = State::kSs3;
      } else if (byte >= 0x20 && byte < 0x7F) {
        state_ = State::kGround;
        keys.push_back(Make(Kind::kIgnored));  // Alt + key
      } else {
        state_ = State::kGround;
        keys.push_back(Make(Kind::kEsc));
        Ground(byte, keys);
      }
      return;

    case State::kCsi:
      if (byte >= 0x20 && byte <= 0x3F) return;  // parameter or intermediate byte
      state_ = State::kGround;
      keys.push_back(Make(Kind::kIgnored));
      // A byte that cannot belong to the sequence breaks it off and counts on
      // its own.
      if (byte < 0x40 || byte > 0x7E) Ground(byte, keys);
      return;

    case State::kSs3:
      if (byte >= 0x30 && byte <= 0x3F) return;  // parameter (modifier) byte
      state_ = State::kGround;
      keys.push_back(Make(Kind::kIgnored));
      if (byte < 0x40 || byte > 0x7E) Ground(byte, keys);
      return;

    case State::kUtf8:
      if ((byte & 0xC0) != 0x80) {
        // Cut short: the unfinished sequence is dropped, the byte starts anew.
        state_ = State::kGround;
        utf8_.clear();
        keys.push_back(Make(Kind::kIgnored));
        Ground(byte, keys);
        return;
      }
      utf8_.push_back(static_cast<char>(byte));
      if (utf8_.size() < utf8_length_) return;
      state_ = State::kGround;
      // Overlong forms, surrogates, code points above U+10FFFF, C1 controls
      // and bidirectional controls never enter a line.
      if (Utf8SequenceAt(utf8_, 0) != utf8_.size() ||
          IsUnsafeCodePoint(Utf8CodePointAt(utf8_, 0, utf8_.size()))) {
        keys.push_back(Make(Kind::kIgnored));
      } else {
        keys.push_back(KeyEvent{Kind::kChar, utf8_});
      }
      utf8_.clear();
      return;
  }
}

void KeyDecoder::Ground(unsigned char byte, std::vector<KeyEvent>& keys) {
  switch (byte) {
    case '\r':
      after_cr_ = true;
      keys.push_back(Make(Kind::kEnter));
      return;
    case '\n':
      keys.push_back(Make(Kind::kEnter));
      return;
    case 0x7F:
    case '\b':
      keys.push_back(Make(Kind::kBackspace));
      return;
    case 0x15:  // Ctrl-U
      keys.push_back(Make(Kind::kKillLine));
      return;
    case 0x1B:
      state_ = State::kEscape;
      return;
    default:
      break;
  }
  if (byte < 0x20) {
    keys.push_back(Make(Kind::kIgnored));
  } else if (byte < 0x80) {
    keys.push_back(KeyEvent{Kind::kChar, std::string(1, static_cast<char>(byte))});
  } else if (const size_t length = LeadLength(byte); length != 0) {
    state_ = State::kUtf8;
    utf8_length_ = length;
    utf8_.assign(1, static_cast<char>(byte));
  } else {
    keys.push_back(Make(Kind::kIgnored));  // stray continuation or invalid lead byte
  }
}

void KeyDecoder::Timeout(std::vector<KeyEvent>& keys) {
  if (state_ != State::kEscape) return;
  state_ = State::kGround;
  keys.push_back(Make(Kind::kEsc));
}

}  // namespace tavik
