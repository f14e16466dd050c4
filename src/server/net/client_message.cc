#include "server/net/client_message.h"

#include <cstddef>
#include <string>

namespace tavik::server {
namespace {

// A cursor over the message with the few JSON tokens a size needs.
class JsonReader {
 public:
  explicit JsonReader(std::string_view text) : text_(text) {}

  void SkipSpace() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' ||
                                   text_[pos_] == '\n' || text_[pos_] == '\r')) {
      ++pos_;
    }
  }

  bool AtEnd() const { return pos_ == text_.size(); }

  bool Take(char c) {
    SkipSpace();
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }

  // A JSON string. Escapes are decoded; a \u escape of a character outside
  // ASCII becomes a byte no member name holds, since only ASCII names are
  // known. Control characters and a missing end quote fail.
  std::optional<std::string> String() {
    if (!Take('"')) return std::nullopt;
    std::string out;
    while (pos_ < text_.size()) {
      const char c = text_[pos_++];
      if (c == '"') return out;
      if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (pos_ >= text_.size()) return std::nullopt;
      const char e = text_[pos_++];
      switch (e) {
        case '"': case '\\': case '/': out += e; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          if (text_.size() - pos_ < 4) return std::nullopt;
          unsigned value = 0;
          for (int i = 0; i < 4; ++i) {
            const char h = text_[pos_++];
            const int digit = h >= '0' && h <= '9'   ? h - '0'
                              : h >= 'a' && h <= 'f' ? h - 'a' + 10
                              : h >= 'A' && h <= 'F' ? h - 'A' + 10
                                                     : -1;
            if (digit < 0) return std::nullopt;
            value = value * 16 + static_cast<unsigned>(digit);
          }
          out += value < 0x80 ? static_cast<char>(value) : '\xFF';
          break;
        }
        default: return std::nullopt;
      }
    }
    return std::nullopt;
  }

  // A JSON integer: an optional minus, then 0 or a digit string without a
  // leading zero, with no fraction or exponent after it. Values beyond
  // `limit` come back as limit + 1, so that no digit string overflows.
  std::optional<int> Integer(int limit) {
    SkipSpace();
    const bool negative = pos_ < text_.size() && text_[pos_] == '-';
    if (negative) ++pos_;
    const size_t start = pos_;
    long value = 0;
    while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') {
      if (value <= limit) value = value * 10 + (text_[pos_] - '0');
      ++pos_;
    }
    const size_t digits = pos_ - start;
    if (digits == 0 || (digits > 1 && text_[start] == '0')) return std::nullopt;
    if (pos_ < text_.size() && (text_[pos_] == '.' || text_[pos_] == 'e' || text_[pos_] == 'E')) {
      return std::nullopt;
    }
    if (value > limit) value = limit + 1L;
    return static_cast<int>(negative ? -value : value);
  }

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

}  // namespace

std::optional<TerminalSize> ParseControlMessage(std::string_view text) {
  JsonReader json(text);
  if (!json.Take('{')) return std::nullopt;
  std::optional<int> columns, rows;
  do {
    const std::optional<std::string> name = json.String();
    if (!name || !json.Take(':')) return std::nullopt;
    std::optional<int>* member = *name == "cols" ? &columns : *name == "rows" ? &rows : nullptr;
    if (member == nullptr || member->has_value()) return std::nullopt;
    *member = json.Integer(kMaxColumns > kMaxRows ? kMaxColumns : kMaxRows);
    if (!member->has_value()) return std::nullopt;
  } while (json.Take(','));
  if (!json.Take('}')) return std::nullopt;
  json.SkipSpace();
  if (!json.AtEnd() || !columns || !rows) return std::nullopt;
  if (*columns < kMinColumns || *columns > kMaxColumns || *rows < kMinRows || *rows > kMaxRows) {
    return std::nullopt;
  }
  return TerminalSize{*columns, *rows};
}

ClientAction ActOnClientMessage(bool is_text, std::string_view payload) {
  ClientAction action;
  if (!is_text) {
    action.kind = ClientAction::Kind::kKeys;
    action.keys = payload;
    return action;
  }
  if (const std::optional<TerminalSize> size = ParseControlMessage(payload)) {
    action.kind = ClientAction::Kind::kResize;
    action.size = *size;
  }
  return action;
}

bool PeerMaySendCloseCode(uint16_t code) {
  return (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1013) ||
         (code >= 3000 && code <= 4999);
}

}  // namespace tavik::server
