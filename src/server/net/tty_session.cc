#include "server/net/tty_session.h"

#include <boost/asio/buffer.hpp>
#include <boost/asio/post.hpp>
#include <chrono>
#include <exception>
#include <utility>

#include "server/net/client_message.h"
#include "server/net/http_session.h"

namespace tavik::server {

namespace beast = boost::beast;
namespace websocket = beast::websocket;

namespace {

constexpr uint16_t kGoingAway = 1001;
constexpr uint16_t kProtocolError = 1002;
constexpr uint16_t kPolicyViolation = 1008;
constexpr uint16_t kInternalError = 1011;
constexpr uint16_t kTryAgainLater = 1013;

// Once the socket is closed, every operation that was reading, writing or
// posted ends within a few turns of the strand; one that has not after this
// long waits inside the stream for another, and never will.
constexpr auto kStuckOperationGrace = std::chrono::seconds(1);

}  // namespace

TtySession::TtySession(beast::tcp_stream stream, ServerCore& core)
    : ws_(std::in_place, TtyStream(stream.release_socket())),
      executor_(ws_->get_executor()),
      core_(core),
      idle_timer_(executor_),
      close_deadline_(executor_),
      keep_alive_(executor_),
      destroy_timer_(executor_) {
  // The closing handshake is over: the slot is free before the client, told
  // by the teardown, can ask for another.
  ws_->next_layer().rate_policy().on_teardown = [this] { ReleaseSlot(); };
}

TtySession::~TtySession() {
  if (outbox_) outbox_->Kill();
  ReleaseSlot();
  if (registered_) core_.Unregister(id_);
}

void TtySession::Start(beast::http::request<beast::http::empty_body> request,
                       const boost::asio::ip::address& client) {
  registered_ = core_.Register(weak_from_this(), /*conversation=*/true, id_);
  visitor_.key = VisitorKeyOf(request);
  outbox_ = std::make_shared<Outbox>(weak_from_this(), core_.options.max_pending_output);
  // The upgrade's answer must be taken within the write timeout; once it
  // is, the WebSocket layer's timers are off (see the header) and the
  // session's keep-alive and close deadline take over.
  ws_->set_option(websocket::stream_base::timeout{core_.options.write_timeout,
                                                  websocket::stream_base::none(), false});
  ws_->read_message_max(core_.options.max_client_message);
  ws_->set_option(websocket::stream_base::decorator(
      [](websocket::response_type& response) { AddSecurityFields(response); }));
  // Runs inside the stream's reads, which hold this session.
  ws_->control_callback(
      [this](websocket::frame_type kind, beast::string_view) { OnControlFrame(kind); });
  // The slot is taken before the upgrade is answered, so that a client that
  // has its answer knows whether it holds one.
  slot_ = core_.conversation_slots.Admit(KeyOf(client));
  ++operations_;
  ws_->async_accept(request, [self = shared_from_this()](beast::error_code error) {
    if (self->OperationEnded()) self->OnAccepted(error);
  });
}

void TtySession::OnAccepted(beast::error_code error) {
  // Not a valid upgrade (the WebSocket layer answered 400), or the client
  // did not take the answer in time.
  if (error) return Finish();
  accepted_ = true;
  ws_->set_option(websocket::stream_base::timeout{websocket::stream_base::none(),
                                                  websocket::stream_base::none(), false});
  Heard();  // the upgrade
  ReadMessage();
  RestartIdleTimer();
  ArmKeepAlive();
  if (!registered_ || core_.stopping) {
    outbox_->RequestClose(kGoingAway, "server shutting down");
  } else if (!slot_.held()) {
    outbox_->RequestClose(kTryAgainLater, slot_.refusal() == Refusal::kAddressFull
                                              ? "too many conversations from one address"
                                              : "Tavik is busy");
  } else {
    try {
      run_ = core_.host.StartRun(outbox_, visitor_);
    } catch (const std::exception&) {
      run_ = nullptr;
    }
    if (!run_) return Fail("no conversation");
  }
  Flush();
}

void TtySession::ReadMessage() {
  ++operations_;
  ws_->async_read(read_buffer_, [self = shared_from_this()](beast::error_code error, size_t) {
    if (self->OperationEnded()) self->OnMessage(error);
  });
}

// The read loop runs from the upgrade until a close is due: from then on
// the closing handshake reads what comes (and throws it away). Its end by an
// error (the client closed, the connection broke or timed out, a protocol
// error or a message too big, which the WebSocket layer answers itself) is
// the end of the connection.
void TtySession::OnMessage(beast::error_code error) {
  if (error) return Finish();
  Heard();
  if (!input_ended_ && !outbox_->Closing()) {
    RestartIdleTimer();
    const auto data = read_buffer_.data();  // one piece: a flat buffer
    const std::string_view payload(static_cast<const char*>(data.data()), data.size());
    const ClientAction action = ActOnClientMessage(ws_->got_text(), payload);
    try {
      switch (action.kind) {
        case ClientAction::Kind::kKeys:
          if (run_ && !action.keys.empty()) run_->TakeKeys(action.keys);
          break;
        case ClientAction::Kind::kResize:
          if (run_) run_->Resize(action.size.columns, action.size.rows);
          break;
        case ClientAction::Kind::kViolation:
          EndRunInput();
          outbox_->RequestClose(kPolicyViolation, "bad size message");
          Flush();
          break;
      }
    } catch (const std::exception&) {
      Fail("internal error");
    }
  }
  read_buffer_.consume(read_buffer_.size());
  if (finished_ || outbox_->Closing()) return;
  ReadMessage();
}

// A close code the protocol does not let a peer send is answered with 1002,
// not echoed: the close below is sent before the WebSocket layer's echo (a
// close of ours takes the write side first, and one already sent means
// there is no echo). The client's close is echoed by the WebSocket layer,
// whose handshake the close deadline bounds.
void TtySession::OnControlFrame(websocket::frame_type kind) {
  Heard();  // a ping, a pong or a close: the client is there
  if (kind != websocket::frame_type::close || finished_) return;
  ArmCloseDeadline();
  if (closing_) return;
  const uint16_t code = ws_->reason().code;
  if (code == 0 || PeerMaySendCloseCode(code)) return;  // 0: the frame had no code
  outbox_->Kill();
  EndRunInput();
  StartClose(kProtocolError, "bad close code");
}

void TtySession::PostFlush() {
  boost::asio::post(executor_, [self = shared_from_this()] { self->Flush(); });
}

void TtySession::PostDrop() {
  boost::asio::post(executor_, [self = shared_from_this()] { self->Finish(); });
}

void TtySession::StopComing() {
  boost::asio::post(executor_, [self = shared_from_this()] {
    if (self->closing_ || self->outbox_->Closing()) self->ArmCloseDeadline();
  });
}

void TtySession::Shutdown() {
  boost::asio::post(executor_, [self = shared_from_this()] {
    if (self->finished_) return;
    self->outbox_->RequestClose(kGoingAway, "server shutting down");
    self->ArmCloseDeadline();  // also when the close frame is already out
    self->Flush();
  });
}

// One write at a time: the waiting output as one binary message; when none
// is left and a close is due, the close frame.
void TtySession::Flush() {
  if (!accepted_ || finished_ || closing_) return;
  if (outbox_->Closing()) ArmCloseDeadline();
  if (writing_) return;
  Outbox::Work work = outbox_->TakeWork();
  if (!work.bytes.empty()) {
    in_flight_ = std::move(work.bytes);
    in_flight_size_ = work.size;
    in_flight_buffers_.clear();
    for (const std::string& chunk : in_flight_) in_flight_buffers_.emplace_back(boost::asio::buffer(chunk));
    writing_ = true;
    ++operations_;
    ws_->binary(true);
    ws_->async_write(in_flight_buffers_,
                     [self = shared_from_this()](beast::error_code error, size_t) {
                       self->OnWritten(error, self->in_flight_size_);
                     });
  } else if (work.close) {
    StartClose(work.close_code, work.close_reason);
  }
}

void TtySession::OnWritten(beast::error_code error, size_t size) {
  writing_ = false;
  outbox_->Written(size);
  Outbox::Chunks().swap(in_flight_);
  in_flight_buffers_.clear();
  if (!OperationEnded()) return;
  if (error) return Finish();
  Flush();
}

// While the server shuts down every close says so, whoever asked for it.
// The close's end, however it went, is the connection's: after a closing
// handshake the WebSocket layer has closed the socket.
void TtySession::StartClose(uint16_t code, const std::string& reason) {
  closing_ = true;
  ArmCloseDeadline();
  const bool stopping = core_.stopping;
  websocket::close_reason close(stopping ? kGoingAway : code);
  close.reason = stopping ? "server shutting down" : reason;
  ++operations_;
  ws_->async_close(close, [self = shared_from_this()](beast::error_code) {
    if (self->OperationEnded()) self->Finish();
  });
}

// A close waits for the output before it, and a client that does not read
// would keep it waiting: after the write timeout the connection is dropped.
// While the server stops the deadline is the shorter stop_close_timeout, and
// a close already waiting on a later deadline is brought forward to it.
void TtySession::ArmCloseDeadline() {
  if (finished_) return;
  const auto due = std::chrono::steady_clock::now() +
                   (core_.stopping ? core_.options.stop_close_timeout : core_.options.write_timeout);
  if (close_deadline_armed_ && close_deadline_.expiry() <= due) return;
  close_deadline_armed_ = true;
  close_deadline_.expires_at(due);  // a wait for a later deadline ends unfired
  close_deadline_.async_wait([self = shared_from_this()](beast::error_code error) {
    if (!error) self->Finish();
  });
}

void TtySession::RestartIdleTimer() {
  idle_timer_.expires_after(core_.options.idle_timeout);
  idle_timer_.async_wait([self = shared_from_this()](beast::error_code error) {
    if (error || self->idle_timer_.expiry() > std::chrono::steady_clock::now()) return;
    self->EndRunInput();  // the run ends as Esc would and closes with 1000
  });
}

// When nothing has come from the client for ping_interval it is pinged,
// and when still nothing has come ping_interval later it is dropped: a peer
// gone is found within twice the interval of its last frame. A closing
// handshake the WebSocket layer started itself (on a protocol error or a
// message too big) is found at a tick and bounded by the close deadline;
// until it ends no pong is read, so the drop bounds it too.
void TtySession::ArmKeepAlive() {
  const auto interval = core_.options.ping_interval;
  const auto quiet = std::chrono::steady_clock::now() - heard_at_;
  keep_alive_.expires_at(heard_at_ + (quiet < interval ? interval : 2 * interval));
  keep_alive_.async_wait([self = shared_from_this()](beast::error_code error) {
    if (!error) self->OnKeepAlive();
  });
}

void TtySession::OnKeepAlive() {
  if (finished_) return;
  const auto interval = core_.options.ping_interval;
  const auto quiet = std::chrono::steady_clock::now() - heard_at_;
  if (quiet >= 2 * interval) return Finish();  // gone
  if (quiet >= interval && !pinged_) {
    pinged_ = true;
    if (!closing_ && ws_->is_open()) {
      ++operations_;
      ws_->async_ping({}, [self = shared_from_this()](beast::error_code) {
        // A failed ping is the read loop's end too.
        self->OperationEnded();
      });
    }
  }
  if (!ws_->is_open()) ArmCloseDeadline();
  ArmKeepAlive();
}

void TtySession::Heard() {
  heard_at_ = std::chrono::steady_clock::now();
  pinged_ = false;
}

// The slot is free before the run hears of the end, so that a new
// conversation may take it at once; the descriptor goes with the socket's
// close. An operation that waits inside the stream for another goes with
// the stream, and with it the hold it has on this session and on the
// io_context's work.
void TtySession::Finish() {
  if (finished_) return;
  finished_ = true;
  outbox_->Kill();
  ReleaseSlot();
  EndRunInput();
  idle_timer_.cancel();
  close_deadline_.cancel();
  keep_alive_.cancel();
  beast::get_lowest_layer(*ws_).close();
  if (operations_ == 0) return DestroyStream();
  destroy_timer_.expires_after(kStuckOperationGrace);
  destroy_timer_.async_wait([self = shared_from_this()](beast::error_code error) {
    if (!error) self->DestroyStream();
  });
}

bool TtySession::OperationEnded() {
  --operations_;
  if (!finished_) return true;
  if (operations_ == 0) DestroyStream();
  return false;
}

// On a later turn of the strand: the operation whose handler calls this may
// still be unwinding inside the stream.
void TtySession::DestroyStream() {
  if (destroying_) return;
  destroying_ = true;
  destroy_timer_.cancel();
  boost::asio::post(executor_, [self = shared_from_this()] { self->ws_.reset(); });
}

void TtySession::EndRunInput() {
  if (input_ended_ || !run_) return;
  input_ended_ = true;
  try {
    run_->EndInput();
  } catch (const std::exception&) {
    // The run cannot be told; its connection still closes below or already.
  }
}

void TtySession::Fail(std::string_view reason) {
  EndRunInput();
  outbox_->RequestClose(kInternalError, reason);
  Flush();
}

void TtySession::ReleaseSlot() { slot_.Release(); }

}  // namespace tavik::server
