#pragma once

// A count of held slots with a limit, shared by the connections of one kind
// (conversations, plain HTTP connections): Take succeeds while fewer than
// the limit are held. Any thread.

#include <atomic>

namespace tavik::server {

class SlotCount {
 public:
  explicit SlotCount(int limit) : limit_(limit) {}

  // Takes a slot; false, and nothing taken, when all are held.
  bool Take() {
    if (held_.fetch_add(1) < limit_) return true;
    held_.fetch_sub(1);
    return false;
  }
  void Release() { held_.fetch_sub(1); }

 private:
  const int limit_;
  std::atomic<int> held_{0};
};

}  // namespace tavik::server
