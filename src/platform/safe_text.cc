/*
 * Filters and fits text bound for the terminal, stepping through it one UTF-8 sequence at a time.
 * Both filters share one code point test: one puts a question mark in place of what it refuses,
 * the other deletes it and lets control and malformed bytes through. Fitting and trimming filter
 * nothing, so untrusted text has to be filtered first.
 */
#include "platform/safe_text.h"

#include <utility>

#include "text/utf8.h"

namespace tavik {

bool IsUnsafeCodePoint(char32_t code_point) {
  // C1 controls, which terminals may act on.
  if (code_point >= 0x80 && code_point <= 0x9F) return true;
  // Bidirectional controls: marks, embeddings, overrides and isolates.
  return code_point == 0x061C || code_point == 0x200E || code_point == 0x200F ||
         (code_point >= 0x202A && code_point <= 0x202E) ||
         (code_point >= 0x2066 && code_point <= 0x2069);
}

void AppendSafeText(std::string& out, std::string_view text) {
  // Enough for the whole result, since a replacement is never longer than what it replaces.
  out.reserve(out.size() + text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    const auto b = static_cast<unsigned char>(text[pos]);
    if (b < 0x80) {
      const bool control = (b < 32 && b != '\b') || b == 127;
      out.push_back(control ? '?' : static_cast<char>(b));
      ++pos;
      continue;
    }
    const size_t n = Utf8SequenceAt(text, pos);
    if (n == 0) {  // not well-formed: this byte alone is replaced
      out.push_back('?');
      // Stepping a single byte lets a valid character after a broken lead byte survive: C3 41
      // becomes "?A".
      ++pos;
      continue;
    }
    if (IsUnsafeCodePoint(Utf8CodePointAt(text, pos, n))) {
      out.push_back('?');
    } else {
      out.append(text.substr(pos, n));
    }
    pos += n;
  }
}

std::string SafeText(std::string_view text) {
  std::string out;
  AppendSafeText(out, text);
  return out;
}

void DropUnsafeCodePoints(std::string& text) {
  std::string kept;
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t n = static_cast<unsigned char>(text[pos]) < 0x80 ? 0 : Utf8SequenceAt(text, pos);
    if (n == 0) {
      kept.push_back(text[pos++]);
      continue;
    }
    if (!IsUnsafeCodePoint(Utf8CodePointAt(text, pos, n))) kept.append(text, pos, n);
    pos += n;
  }
  text = std::move(kept);
}

std::string FitToColumns(std::string_view text, int columns) {
  std::string out;
  if (columns < 1) return out;
  size_t pos = 0;
  int used = 0;
  while (pos < text.size() && used < columns) {
    const size_t n = CharLengthAt(text, pos);
    out.append(text.substr(pos, n));
    pos += n;
    ++used;
  }
  // The loop stops at `columns`, so this count cannot go negative; "ab" in 4 columns gets two
  // blanks.
  out.append(static_cast<size_t>(columns - used), ' ');
  return out;
}

std::string_view TrimTrailingBlanks(std::string_view text) {
  const size_t end = text.find_last_not_of(' ');
  // The result points into the caller's text, which must outlive it.
  return end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
}

}  // namespace tavik
