#pragma once

// The caps on one kind of connection (conversations, plain HTTP
// connections): the server's total, and each visitor's share of it, so that
// one address cannot hold every slot and lock everyone else out. A visitor
// is an AddressKey (an IPv4 address, an IPv6 /64). Any thread.

#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "server/net/client_address.h"
#include "server/net/slot_count.h"
#include "server/server_metrics.h"

namespace tavik::server {

// Why a connection was not let in.
enum class Refusal {
  kNone,         // let in
  kAddressFull,  // its visitor holds the cap per address
  kServerFull,   // the server holds its total
};

class ConnectionCap;

// A slot held under a ConnectionCap: given back by Release or when the
// holder is destroyed. Empty (holding nothing) when default-made, refused
// or moved from.
class HeldSlot {
 public:
  HeldSlot() = default;
  HeldSlot(HeldSlot&& other) noexcept { *this = std::move(other); }
  HeldSlot& operator=(HeldSlot&& other) noexcept;
  ~HeldSlot() { Release(); }

  bool held() const { return cap_ != nullptr; }
  Refusal refusal() const { return refusal_; }
  void Release();

 private:
  friend class ConnectionCap;
  ConnectionCap* cap_ = nullptr;
  AddressKey key_;
  bool counted_per_address_ = false;
  Refusal refusal_ = Refusal::kNone;
};

class ConnectionCap {
 public:
  // `metrics` (may be null) counts each refusal by its reason.
  ConnectionCap(int total, int per_address, ServerMetrics* metrics = nullptr)
      : total_(total), per_address_limit_(per_address), metrics_(metrics) {}

  // The one place where a connection of this kind is let in or refused:
  // a slot of the total and one of `key`'s share, or none and the reason
  // (the visitor's own cap is looked at first). With `per_address` false
  // (a trusted proxy's connection, which carries many visitors) only the
  // total applies.
  HeldSlot Admit(const AddressKey& key, bool per_address = true);

  // How many visitors hold a slot now.
  size_t Visitors() const;

 private:
  friend class HeldSlot;
  void Give(const AddressKey& key, bool per_address);
  void ReleaseAddress(const AddressKey& key);

  SlotCount total_;
  const int per_address_limit_;
  ServerMetrics* const metrics_;
  mutable std::mutex mutex_;
  std::unordered_map<AddressKey, int, AddressKeyHash> held_;  // no entry at 0
};

}  // namespace tavik::server
