#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace tavik::server {

// What a conversation may do to its connection. Safe to call from any thread,
// also after the connection is gone (then it does nothing).
class ConnectionSink {
 public:
  virtual ~ConnectionSink() = default;
  // Queues terminal output bytes (the VT stream) for the client. False once
  // the connection is gone or closing (closed by the client, over its
  // pending-output cap, shut down), so that a writer can stop at once.
  virtual bool SendOutput(std::string_view bytes) = 0;
  // Ends the connection with `code` (1000 the run ended, 1011 internal error)
  // once the output queued before it is sent.
  virtual void Close(uint16_t code, std::string_view reason) = 0;
};

// One run of the conversation program for one connection. The network calls
// these from its own thread; none of them may block.
class ConversationRun {
 public:
  virtual ~ConversationRun() = default;
  virtual void TakeKeys(std::string_view bytes) = 0;  // key bytes as a terminal sends them
  virtual void Resize(int columns, int rows) = 0;
  // The input ends: the client went away, the conversation was idle too long,
  // or the server stops. The conversation takes it as Esc, finishes the turn
  // it is in, and calls Close.
  virtual void EndInput() = 0;
};

// Who opened a conversation, as far as the network knows.
struct Visitor {
  // The visitor key of the browser's cookie (128 random bits or more as
  // base64url), the one the page's response gave it; empty when the upgrade
  // carried none that is valid (a script, a browser refusing cookies).
  std::string key;
};

// Starts and keeps the runs. The network calls StartRun from its thread for
// every accepted conversation (80 columns by 25 rows until a Resize).
class ConversationHost {
 public:
  virtual ~ConversationHost() = default;
  virtual std::shared_ptr<ConversationRun> StartRun(std::shared_ptr<ConnectionSink> sink,
                                                    const Visitor& visitor) = 0;
  // Ends the input of every run and waits until every run has finished.
  // Called once, at shutdown, off the network thread.
  virtual void StopAll() = 0;
};

}  // namespace tavik::server
