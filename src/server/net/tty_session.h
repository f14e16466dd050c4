#pragma once

// One conversation's WebSocket at /tty: accepts the upgrade, starts a run of
// the host (or closes 1013 when the server is full), passes the client's
// messages to the run, writes what the run queues in its Outbox, and ends the
// run's input when the client goes, stays silent too long or breaks the
// protocol. Everything here runs on the connection's strand, so the run's
// TakeKeys, Resize and EndInput never overlap; after EndInput (called at most
// once) the run is given nothing more. The run reaches the connection only
// through the Outbox.
//
// However the connection ends (either side's close in either order, a
// protocol error, a broken or vanished peer, a deadline) it ends in Finish,
// once: the slot is given back, the run's input ended, the socket closed and
// the WebSocket stream destroyed. Finish never waits for the WebSocket
// layer's operations to complete: one of them may wait for another that
// never finishes (a read that failed while the close frame was being
// written waits for the write side, which the close holds while it waits
// for the read side), and only destroying the stream frees what they hold.
// The stream is destroyed once every operation started on it has ended, or,
// when some never do, a grace after the socket's close has ended all that
// could.
//
// The WebSocket layer's own timers are used only for the upgrade, before any
// read is started: its keep-alive and its closing-handshake deadline may fire
// while a read waits for the read side held by a close, and then that read
// is given a timeout its code does not expect (an assertion, or a wrong
// end). The pings and the bound on every closing handshake are this
// session's timers, whose end always goes through Finish.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/teardown.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "server/conversation_host.h"
#include "server/net/outbox.h"
#include "server/net/server_core.h"

namespace tavik::server {

// The WebSocket layer's stream over the socket: as boost::beast::tcp_stream,
// with a hook run when the layer starts to tear the connection down after a
// closing handshake (either side's close, or its own on a protocol error).
// The handshake is over then; the teardown's FIN is what tells the client,
// so what must be done before the client knows is done in the hook.
struct TtyRatePolicy : boost::beast::unlimited_rate_policy {
  std::function<void()> on_teardown;
};
using TtyStream = boost::beast::basic_stream<boost::asio::ip::tcp, boost::asio::any_io_executor,
                                             TtyRatePolicy>;

// Found by the WebSocket layer (argument-dependent lookup through the rate
// policy): the hook, then the socket's own teardown.
template <class Handler>
void async_teardown(boost::beast::role_type role, TtyStream& stream, Handler&& handler) {
  if (stream.rate_policy().on_teardown) stream.rate_policy().on_teardown();
  boost::beast::websocket::async_teardown(role, stream.socket(), std::forward<Handler>(handler));
}

class TtySession : public Connection, public std::enable_shared_from_this<TtySession> {
 public:
  TtySession(boost::beast::tcp_stream stream, ServerCore& core);
  ~TtySession() override;

  // Answers the upgrade `request` (its Origin and Host already checked) of
  // a visitor at `client` (the address it counts under).
  void Start(boost::beast::http::request<boost::beast::http::empty_body> request,
             const boost::asio::ip::address& client);
  void StopComing() override;
  void Shutdown() override;

  // For the Outbox, from any thread.
  void PostFlush();  // output or a close is waiting
  void PostDrop();   // the pending output went over its cap

 private:
  void OnAccepted(boost::beast::error_code error);
  void ReadMessage();
  void OnMessage(boost::beast::error_code error);
  void Flush();
  void OnWritten(boost::beast::error_code error, size_t size);
  void StartClose(uint16_t code, const std::string& reason);
  void ArmCloseDeadline();
  void RestartIdleTimer();
  void ArmKeepAlive();
  void OnKeepAlive();
  void Heard();  // a frame came from the client
  void OnControlFrame(boost::beast::websocket::frame_type kind);
  void Finish();  // the end of the connection, whatever the cause
  bool OperationEnded();  // false once the connection is finished
  void DestroyStream();
  void EndRunInput();
  void Fail(std::string_view reason);  // a host call threw: 1011
  void ReleaseSlot();

  // Destroyed by Finish (after the socket is closed).
  std::optional<boost::beast::websocket::stream<TtyStream>> ws_;
  boost::asio::any_io_executor executor_;  // the connection's strand
  ServerCore& core_;
  std::shared_ptr<Outbox> outbox_;
  Visitor visitor_;  // from the upgrade's visitor cookie
  std::shared_ptr<ConversationRun> run_;
  boost::beast::flat_buffer read_buffer_;
  Outbox::Chunks in_flight_;  // the message being written, in chunks
  size_t in_flight_size_ = 0;
  std::vector<boost::asio::const_buffer> in_flight_buffers_;
  boost::asio::steady_timer idle_timer_;
  boost::asio::steady_timer close_deadline_;
  boost::asio::steady_timer keep_alive_;  // a ping or the drop
  std::chrono::steady_clock::time_point heard_at_;  // the client's last frame
  boost::asio::steady_timer destroy_timer_;  // after Finish: the grace above
  int operations_ = 0;  // started on the stream, not yet ended
  HeldSlot slot_;  // of core_.conversation_slots; empty when refused
  uint64_t id_ = 0;
  bool registered_ = false;
  bool accepted_ = false;
  bool writing_ = false;
  bool closing_ = false;           // the close frame is on its way
  bool close_deadline_armed_ = false;  // close_deadline_ is waiting
  bool input_ended_ = false;
  bool pinged_ = false;            // pinged, and nothing came since
  bool finished_ = false;          // Finish has run
  bool destroying_ = false;        // the stream's destruction is posted
};

}  // namespace tavik::server
