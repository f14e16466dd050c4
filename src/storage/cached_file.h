#pragma once

#include <concepts>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavik {

// The bytes of one data file as this process last read or wrote them, and
// the structures built from those bytes (a set of adjectives, the index of
// the facts, ...), each built on first use and kept for as long as the bytes
// stay the same.
//
// A structure T is built by T(std::string_view bytes). When T also has
// `bool Append(std::string_view bytes, size_t old_size)`, it follows bytes
// appended to the file: it is told the new bytes and where the old ones
// ended, and returns false when it cannot follow them (it is then built
// anew on its next use). Without that member it is dropped at any append.
class CachedFile {
 public:
  explicit CachedFile(std::string bytes) : bytes_(std::move(bytes)) {}
  CachedFile(const CachedFile& other) : bytes_(other.bytes_) {}  // structures not copied
  CachedFile& operator=(const CachedFile&) = delete;

  std::string_view bytes() const { return bytes_; }

  // The structure T of these bytes.
  template <typename T>
  const T& Get() const {
    return *Shared<T>();
  }
  template <typename T>
  std::shared_ptr<const T> Shared() const {
    for (const Slot& slot : slots_) {
      if (slot.type == TypeTag<T>()) return std::static_pointer_cast<const T>(slot.value);
    }
    auto value = std::make_shared<T>(bytes());
    Install<T>(value);
    return value;
  }
  // Puts in a structure T built otherwise (from the structure of an earlier
  // content, say), replacing one built before.
  template <typename T>
  void Seed(T value) const {
    for (auto it = slots_.begin(); it != slots_.end(); ++it) {
      if (it->type == TypeTag<T>()) {
        slots_.erase(it);
        break;
      }
    }
    Install<T>(std::make_shared<T>(std::move(value)));
  }

  // Appends bytes; the structures follow them or are dropped.
  void Append(std::string_view more);

 private:
  struct Slot {
    const void* type;
    std::shared_ptr<void> value;
    bool (*append)(void* value, std::string_view bytes, size_t old_size);
  };

  template <typename T>
  static const void* TypeTag() {
    static const char tag = 0;
    return &tag;
  }

  template <typename T>
  void Install(std::shared_ptr<T> value) const {
    Slot slot{TypeTag<T>(), std::move(value), nullptr};
    if constexpr (requires(T & t, std::string_view b, size_t n) {
                    { t.Append(b, n) } -> std::same_as<bool>;
                  }) {
      slot.append = [](void* v, std::string_view b, size_t n) {
        return static_cast<T*>(v)->Append(b, n);
      };
    }
    slots_.push_back(std::move(slot));
  }

  std::string bytes_;
  // Built lazily by const readers; the bytes themselves never change but
  // through Append.
  mutable std::vector<Slot> slots_;
};

}  // namespace tavik
