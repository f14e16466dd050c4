#include "driver/settings.h"

#include <algorithm>
#include <charconv>
#include <string>
#include <vector>

#include "storage/data_files.h"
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

// The five values in the file's order: typing delay, most words in a line,
// Tavik's colour, the user's colour, the notice flag.
bool ParseValues(std::string_view text, int16_t* const (&targets)[5]) {
  size_t pos = 0;
  for (int16_t* target : targets) {
    int16_t value = 0;
    if (!ReadInteger(text, pos, value)) return false;
    *target = value;
  }
  return true;
}

}  // namespace

bool ParseSettings(std::string_view text, State& state, Conversation& conversation) {
  return ParseValues(text, {&state.typing_delay, &conversation.max_word_count, &state.bot_color,
                            &state.user_color, &conversation.notice_seen});
}

bool ReadSettings(State& state, Conversation& conversation) {
  state.typing_delay = 50;
  try {
    return ParseSettings(state.store.Read(SmallMemory::kSettings)->Rest(), state, conversation);
  } catch (const FileError&) {
    return false;
  }
}

void WriteSettings(State& state, const Conversation& conversation) {
  int16_t delay = state.typing_delay, max_words = conversation.max_word_count;
  int16_t bot = state.bot_color, user = state.user_color;
  if (state.gate != nullptr) {
    // Other conversations share the file and may have run for hours beside
    // this one: what it holds now (an operator's edit, what conversations
    // that ended meanwhile wrote) stays, and only the word count is raised
    // to this conversation's. A file that cannot be read now is written from
    // this conversation's values, as the terminal always does.
    int16_t now[5] = {};
    try {
      if (ParseValues(state.store.Read(SmallMemory::kSettings)->Rest(),
                      {&now[0], &now[1], &now[2], &now[3], &now[4]})) {
        delay = now[0];
        max_words = std::max(now[1], max_words);
        bot = now[2];
        user = now[3];
      }
    } catch (const FileError&) {
    }
  }
  const std::vector<std::string> lines = {DecimalText(delay).str(), DecimalText(max_words).str(),
                                          DecimalText(bot).str(), DecimalText(user).str(), "1"};
  state.store.Keep(SmallMemory::kSettings, lines);
}

}  // namespace tavik
