#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "text/utf8.h"

namespace tavik {

// A text of at most N bytes with inline storage. Every store and append keeps
// the first bytes up to the capacity and silently drops the rest; once a text
// has been cut, further appends are dropped too, so nothing from beyond the cut
// ever follows it. A cut never leaves part of a UTF-8 sequence behind: when the
// limit falls inside one, the whole sequence is dropped.
template <size_t N>
class FixedText {
  static_assert(N > 0 && N < 256);

 public:
  static constexpr size_t kCapacity = N;

  FixedText() = default;
  FixedText(std::string_view s) { Assign(s); }  // NOLINT: implicit by design
  FixedText(const char* s) { Assign(s); }       // NOLINT
  template <size_t M>
  FixedText(const FixedText<M>& other) {  // NOLINT
    Assign(other.view());
  }

  FixedText& operator=(std::string_view s) {
    Assign(s);
    return *this;
  }
  FixedText& operator=(const char* s) {
    Assign(s);
    return *this;
  }
  template <size_t M>
  FixedText& operator=(const FixedText<M>& other) {
    if constexpr (M == N) {
      if (&other == this) return *this;
    }
    Assign(other.view());
    return *this;
  }

  void Assign(std::string_view s) {
    Clear();
    Append(s);
  }
  void Clear() {
    size_ = 0;
    cut_ = false;
  }

  void Append(std::string_view s) {
    if (cut_) return;
    if (Overlaps(s)) {
      // A view into this text's own storage: copy it out first, since the
      // copy below may overwrite the bytes it reads.
      const std::string copy(s);
      Append(std::string_view(copy));
      return;
    }
    const size_t room = N - size_;
    if (s.size() <= room) {
      s.copy(data_ + size_, s.size());
      size_ += static_cast<uint8_t>(s.size());
      return;
    }
    // Cut: keep what fits, judged on what is already stored plus the new bytes
    // so that a sequence that starts in the text and ends in `s` is seen whole.
    std::string joined(view());
    joined.append(s);
    const size_t keep = Utf8SafePrefix(joined, N);
    joined.copy(data_, keep);
    size_ = static_cast<uint8_t>(keep);
    cut_ = true;
  }
  void Append(char c) { Append(std::string_view(&c, 1)); }
  template <size_t M>
  void Append(const FixedText<M>& t) {
    Append(t.view());
  }

  // Keeps the first n bytes (n larger than the size changes nothing).
  void Truncate(size_t n) {
    if (n < size_) size_ = static_cast<uint8_t>(n);
    cut_ = false;
  }
  // Replaces the byte at i (0-based, i < size()).
  void Set(size_t i, char c) {
    if (i < size_) data_[i] = c;
  }

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  char operator[](size_t i) const { return i < size_ ? data_[i] : '\0'; }
  std::string_view view() const { return std::string_view(data_, size_); }
  operator std::string_view() const { return view(); }  // NOLINT
  std::string str() const { return std::string(view()); }

  template <size_t M>
  bool operator==(const FixedText<M>& other) const {
    return view() == other.view();
  }
  friend bool operator==(const FixedText& a, std::string_view b) { return a.view() == b; }
  friend bool operator==(const FixedText& a, const char* b) { return a.view() == b; }

 private:
  bool Overlaps(std::string_view s) const {
    const auto* begin = reinterpret_cast<const unsigned char*>(data_);
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    return !s.empty() && std::less_equal<>()(begin, p) && std::less<>()(p, begin + N);
  }

  char data_[N] = {};
  uint8_t size_ = 0;
  bool cut_ = false;
};

using Line255 = FixedText<255>;
using Text80 = FixedText<80>;
using Word20 = FixedText<20>;

// Code 14: ends the keyword lists, marks punctuation in a parsed line, and at
// the start of an answer means "do not learn the user's reply to this".
inline constexpr char kMarkChar = '\x0e';

}  // namespace tavik
