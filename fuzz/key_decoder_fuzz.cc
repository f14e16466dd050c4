// The terminal key decoder on any byte stream, with time-outs after an ESC
// where the input says so: it never gives more keys than bytes, and every
// character key is one printable, well-formed UTF-8 character.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_support.h"
#include "platform/key_decoder.h"
#include "text/utf8.h"

using namespace tavik;
using namespace tavik::fuzzing;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // The first byte is a bit pattern: bit k (cycling) says whether the
  // terminal stayed silent after the k-th ESC the decoder waited on.
  const uint8_t silences = data[0];
  KeyDecoder decoder;
  std::vector<KeyEvent> keys;
  size_t waits = 0, timeouts = 0;
  for (size_t i = 1; i < size; ++i) {
    decoder.Feed(data[i], keys);
    if (decoder.AwaitingEscFollower() && (silences >> (waits++ % 8) & 1) != 0) {
      decoder.Timeout(keys);
      ++timeouts;
    }
  }
  decoder.Timeout(keys);
  if (keys.size() > size - 1 + timeouts + 1) Broken("no more keys than bytes and time-outs");
  size_t char_bytes = 0;
  for (const KeyEvent& key : keys) {
    if (key.kind != KeyEvent::Kind::kChar) continue;
    char_bytes += key.text.size();
    if (key.text.empty() || Utf8SequenceAt(key.text, 0) != key.text.size()) {
      Broken("a character key is one well-formed UTF-8 character");
    }
    const auto lead = static_cast<unsigned char>(key.text[0]);
    if (lead < 0x20 || lead == 0x7F) Broken("a character key is printable");
    if (lead == 0xC2 && key.text.size() == 2 && static_cast<unsigned char>(key.text[1]) < 0xA0) {
      Broken("a C1 control is no character key");
    }
  }
  if (char_bytes > size - 1) Broken("character keys hold only bytes that came in");
  return 0;
}
