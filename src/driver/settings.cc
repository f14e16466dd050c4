#include "driver/settings.h"

#include <charconv>
#include <string>
#include <vector>

#include "storage/data_files.h"
#include "storage/data_names.h"
#include "text/convert.h"

namespace tavik {

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}
bool IsSpace(char c) {
  return IsBlank(c) || c == '\r' || c == '\n';
}

// Reads the next integer: skips blanks and line ends, takes the token up to
// the next blank or line end, then skips the rest of that line. An exhausted
// text gives 0. Returns false for a token that is not a 16-bit integer.
bool ReadInteger(std::string_view text, size_t& pos, int16_t& value) {
  while (pos < text.size() && IsSpace(text[pos])) ++pos;
  if (pos == text.size()) {
    value = 0;
    return true;
  }
  const size_t start = pos;
  while (pos < text.size() && !IsSpace(text[pos])) ++pos;
  std::string_view token = text.substr(start, pos - start);
  const bool negative = token.front() == '-';
  if (token.front() == '+' || negative) token.remove_prefix(1);
  if (token.empty() || token.find_first_not_of("0123456789") != std::string_view::npos) {
    return false;
  }
  int parsed = 0;
  const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), parsed);
  if (error != std::errc() || end != token.data() + token.size()) return false;
  if (negative) parsed = -parsed;
  if (parsed < INT16_MIN || parsed > INT16_MAX) return false;
  value = static_cast<int16_t>(parsed);
  while (pos < text.size() && text[pos] != '\n') ++pos;
  if (pos < text.size()) ++pos;
  return true;
}

}  // namespace

bool ParseSettings(std::string_view text, State& state, Conversation& conversation) {
  int16_t* targets[] = {&state.typing_delay, &conversation.max_word_count, &state.bot_color,
                        &state.user_color, &conversation.notice_seen};
  size_t pos = 0;
  for (int16_t* target : targets) {
    int16_t value = 0;
    if (!ReadInteger(text, pos, value)) return false;
    *target = value;
  }
  return true;
}

bool ReadSettings(State& state, Conversation& conversation) {
  state.typing_delay = 50;
  try {
    LineReader reader(state.data, DataFileName(kSettingsBase));
    return ParseSettings(reader.Rest(), state, conversation);
  } catch (const FileError&) {
    return false;
  }
}

void WriteSettings(State& state, const Conversation& conversation) {
  const std::vector<std::string> lines = {
      DecimalText(state.typing_delay).str(), DecimalText(conversation.max_word_count).str(),
      DecimalText(state.bot_color).str(), DecimalText(state.user_color).str(), "1"};
  RewriteFile(state.data, DataFileName(kSettingsBase), lines);
}

}  // namespace tavik
