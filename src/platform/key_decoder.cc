#include "platform/key_decoder.h"

#include <string_view>

#include "platform/safe_text.h"
#include "text/utf8.h"

namespace tavik {

namespace {

using Kind = KeyEvent::Kind;

// The control bytes that are editing keys; the others are ignored keys.
struct ControlKey {
  unsigned char byte;
  Kind kind;
};
constexpr ControlKey kControlKeys[] = {
    {'\n', Kind::kEnter},      {0x7F, Kind::kBackspace},
    {'\b', Kind::kBackspace},  {0x15, Kind::kKillLine},  // Ctrl-U
    {0x01, Kind::kHome},                                 // Ctrl-A
    {0x05, Kind::kEnd},                                  // Ctrl-E
    {0x17, Kind::kDeleteWord},                           // Ctrl-W
};

// Sequences that are editing keys: CSI or SS3 and a final letter, or CSI,
// a number and "~".
struct FinalKey {
  unsigned char final;
  Kind kind;
};
constexpr FinalKey kFinalKeys[] = {
    {'A', Kind::kUp},   {'B', Kind::kDown}, {'C', Kind::kRight},
    {'D', Kind::kLeft}, {'H', Kind::kHome}, {'F', Kind::kEnd},
};
struct TildeKey {
  std::string_view number;
  Kind kind;
};
constexpr TildeKey kTildeKeys[] = {
    {"1", Kind::kHome}, {"7", Kind::kHome},   {"4", Kind::kEnd},
    {"8", Kind::kEnd},  {"3", Kind::kDelete},
};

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
      if (byte == '[' || byte == 'O') {
        state_ = byte == '[' ? State::kCsi : State::kSs3;
        parameters_.clear();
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
    case State::kSs3: {
      // Parameter and intermediate bytes; SS3 takes parameter (modifier) bytes only.
      const unsigned char lowest = state_ == State::kCsi ? 0x20 : 0x30;
      if (byte >= lowest && byte <= 0x3F) {
        if (parameters_.size() < 8) parameters_.push_back(static_cast<char>(byte));
        return;
      }
      const bool finished = byte >= 0x40 && byte <= 0x7E;
      keys.push_back(finished ? SequenceKey(byte) : Make(Kind::kIgnored));
      state_ = State::kGround;
      // A byte that cannot belong to the sequence breaks it off and counts on
      // its own.
      if (!finished) Ground(byte, keys);
      return;
    }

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

KeyEvent KeyDecoder::SequenceKey(unsigned char final) const {
  const std::string_view parameters = parameters_;
  if (state_ == State::kCsi && final == '~') {
    for (const TildeKey& key : kTildeKeys) {
      if (key.number == parameters) return Make(key.kind);
    }
    return Make(Kind::kIgnored);
  }
  // Modified keys (Ctrl-Left: CSI 1;5D) are not editing keys here.
  if (!parameters.empty() && !(state_ == State::kCsi && parameters == "1")) {
    return Make(Kind::kIgnored);
  }
  for (const FinalKey& key : kFinalKeys) {
    if (key.final == final) return Make(key.kind);
  }
  return Make(Kind::kIgnored);
}

void KeyDecoder::Ground(unsigned char byte, std::vector<KeyEvent>& keys) {
  switch (byte) {
    case '\r':
      after_cr_ = true;
      keys.push_back(Make(Kind::kEnter));
      return;
    case 0x1B:
      state_ = State::kEscape;
      return;
    default:
      break;
  }
  if (byte < 0x20 || byte == 0x7F) {
    Kind kind = Kind::kIgnored;
    for (const ControlKey& key : kControlKeys) {
      if (key.byte == byte) kind = key.kind;
    }
    keys.push_back(Make(kind));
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
