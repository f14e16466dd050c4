#pragma once

#include "platform/system_services.h"
#include "server/web_link.h"
#include "services/pause.h"

namespace tavik {

// The typewriter's pause for a browser conversation: as the system pause, it
// sleeps against a running deadline; it stops sleeping once the link's input
// has ended (the server stops, the conversation was idle too long), so that
// the turn being typed finishes at once rather than at typing speed.
class WebPause : public Pause {
 public:
  explicit WebPause(WebLink& link) : link_(link) {}
  void Wait(int ms) override {
    if (ms > 0) link_.WaitUntil(deadline_.After(ms));
  }

 private:
  WebLink& link_;
  PauseDeadline deadline_;
};

}  // namespace tavik
