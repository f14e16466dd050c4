/*
 * Admits connections against two counts, slots per visitor in held_ and the server's total, and
 * takes them back. Admit writes its cap and key into the HeldSlot, whose Release returns both
 * counts through Give, so a ConnectionCap must outlive the slots it filled.
 */
#include "server/net/address_slots.h"

#include <utility>

namespace tavik::server {

HeldSlot& HeldSlot::operator=(HeldSlot&& other) noexcept {
  if (this != &other) {
    Release();
    cap_ = std::exchange(other.cap_, nullptr);
    key_ = other.key_;
    counted_per_address_ = other.counted_per_address_;
    refusal_ = other.refusal_;
  }
  return *this;
}

void HeldSlot::Release() {
  // cap_ is emptied before the slot goes back, so a second Release, or the destructor after one,
  // gives nothing twice.
  if (ConnectionCap* cap = std::exchange(cap_, nullptr)) cap->Give(key_, counted_per_address_);
}

HeldSlot ConnectionCap::Admit(const AddressKey& key, bool per_address) {
  HeldSlot slot;
  if (per_address) {
    std::lock_guard lock(mutex_);
    int& held = held_[key];
    if (held >= per_address_limit_) {
      // held_[key] has just made an entry at 0 if there was none; with a limit of 0 it would stay
      // behind and count in Visitors.
      if (held == 0) held_.erase(key);
      slot.refusal_ = Refusal::kAddressFull;
      if (metrics_ != nullptr) metrics_->Refused(RefusedFor::kPerAddress);
      return slot;
    }
    ++held;
  }
  if (!total_.Take()) {
    // The visitor's share was taken first and must be undone, or refusals by a full server would
    // use it up.
    if (per_address) ReleaseAddress(key);
    slot.refusal_ = Refusal::kServerFull;
    if (metrics_ != nullptr) metrics_->Refused(RefusedFor::kFull);
    return slot;
  }
  slot.cap_ = this;
  slot.key_ = key;
  slot.counted_per_address_ = per_address;
  return slot;
}

void ConnectionCap::Give(const AddressKey& key, bool per_address) {
  if (per_address) ReleaseAddress(key);
  total_.Release();
}

void ConnectionCap::ReleaseAddress(const AddressKey& key) {
  std::lock_guard lock(mutex_);
  const auto entry = held_.find(key);
  if (entry != held_.end() && --entry->second <= 0) held_.erase(entry);
}

size_t ConnectionCap::Visitors() const {
  std::lock_guard lock(mutex_);
  return held_.size();
}

}  // namespace tavik::server
