#pragma once

// A small client for the server tests, over a loopback connection: raw bytes
// and HTTP responses, or a WebSocket at /tty. Every operation runs on the
// client's own io_context and gives up after a few seconds, so that a test
// that waits for the server in vain fails instead of hanging.

#include <boost/asio/io_context.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavik::server::testing {

class TestClient {
 public:
  // Connects to 127.0.0.1:port; a receive_buffer of nonzero bytes is set on
  // the socket before it connects (a small one makes a slow reader); with a
  // `source` (a loopback address such as 127.0.0.2), from that address.
  explicit TestClient(uint16_t port, int receive_buffer = 0, const char* source = nullptr);

  // Raw HTTP.
  bool Write(std::string_view bytes);
  std::optional<boost::beast::http::response<boost::beast::http::string_body>> ReadResponse();
  // Whether the last operation gave up at its deadline (rather than
  // finishing or seeing the connection end).
  bool TimedOut() const { return timed_out_; }
  // Reads until the server ends the connection; the bytes that came before,
  // or nullopt when the connection is still open at the deadline.
  std::optional<std::string> ReadUntilClosed();

  // The WebSocket upgrade of `target` with these Host and Origin fields (no
  // Origin when nullopt). The status of the answer: 101 when it is upgraded,
  // 0 when no answer came.
  // `fields` are added to the request, in order.
  using Fields = std::vector<std::pair<std::string, std::string>>;
  int Upgrade(std::string_view host, std::optional<std::string> origin,
              std::string_view target = "/tty", const Fields& fields = {});
  // The answer to the last Upgrade.
  const boost::beast::websocket::response_type& UpgradeAnswer() const { return upgrade_answer_; }
  bool SendBinary(std::string_view bytes);
  bool SendText(std::string_view text);

  struct Message {
    enum class Kind { kData, kClosed, kBroken, kTimedOut };
    Kind kind = Kind::kTimedOut;
    bool text = false;
    std::string data;
    uint16_t close_code = 0;  // for kClosed
  };
  Message Read();
  // Reads for `quiet` while nothing but pings comes (the WebSocket layer
  // answers them), then sends `bytes` as a binary message; the message read
  // then (the echo, say). `pings` counts the pings that came.
  Message QuietThenSend(std::chrono::milliseconds quiet, std::string_view bytes, int& pings);
  // Reads until the WebSocket ends; the close code (0 when it broke or timed
  // out), with the data of the messages before it in `data`.
  uint16_t ReadUntilClose(std::string* data = nullptr);
  // Closes the TCP connection at once, without a closing handshake.
  void Abandon();

 private:
  template <class Start>
  boost::beast::error_code Await(Start start);

  boost::asio::io_context ioc_;
  boost::beast::websocket::stream<boost::beast::tcp_stream> ws_;
  boost::beast::flat_buffer buffer_;
  boost::beast::websocket::response_type upgrade_answer_;
  bool timed_out_ = false;
};

}  // namespace tavik::server::testing
