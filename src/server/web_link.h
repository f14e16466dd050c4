#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "server/conversation_host.h"
#include "services/terminal_link.h"

namespace tavik {

// The terminal link of one browser connection: the VT console's output goes
// to the connection's sink, and its keys come from a queue that the network
// fills. The screen is 80 by 25 until the browser tells its size.
//
// A look (Read with no time to wait, which the console does only to throw
// away the keys typed ahead while Tavik typed) sees only the keys that came
// before the latest output was sent. Keys that came after it were typed in
// answer to what the screen shows, however quickly after it, and wait for
// the next read that waits. On a terminal the same holds but for the
// moment between the prompt and the flush, which a person cannot hit; a
// client across a network, or a script, can.
//
// The network side (TakeKeys, Resize, EndInput) may be called from any
// thread and never waits for the conversation; the console side (the
// TerminalLink calls, WaitUntil) runs on the conversation's thread.
class WebLink : public TerminalLink {
 public:
  // Keys beyond this many bytes waiting are dropped, as a terminal's full
  // type-ahead buffer drops them: a client that sends faster than the
  // conversation reads cannot make the queue grow. The line input discards
  // what waits before each prompt anyway.
  static constexpr size_t kMaxWaitingKeys = 16 * 1024;

  explicit WebLink(std::shared_ptr<server::ConnectionSink> sink);

  void TakeKeys(std::string_view bytes);
  void Resize(int columns, int rows);
  // No more keys will come: once those waiting are read, Read gives kEnded.
  void EndInput();

  // Waits until the browser has told its size (or sent keys, or the input
  // ended), at most until `deadline`: a conversation drawn at the screen's
  // size from its first byte centres its notice box and ends its rows where
  // the browser shows them. True when the size came.
  bool WaitForSize(std::chrono::steady_clock::time_point deadline);

  // Waits until `deadline` or the end of the input, whichever comes first
  // (the typewriter's pacing stops holding up a conversation that is being
  // ended). False when the input has ended.
  bool WaitUntil(std::chrono::steady_clock::time_point deadline);

  SendResult Send(std::string_view bytes) override;
  ReadResult Read(std::string& bytes, int timeout_ms) override;
  TerminalSize Size() override;
  Notices TakeNotices() override;

 private:
  const std::shared_ptr<server::ConnectionSink> sink_;
  bool output_closed_ = false;  // the conversation's thread only

  std::mutex mutex_;
  std::condition_variable changed_;
  std::string keys_;
  size_t older_keys_ = 0;  // how many of keys_ came before the latest Send
  TerminalSize size_;
  bool resized_ = false;  // the notice, until TakeNotices
  bool size_told_ = false;  // Resize was called, with any size
  bool woken_ = false;    // a Read that waits returns kWoken once for it
  bool ended_ = false;
};

}  // namespace tavik
