/*
 * Turns Beast's asynchronous calls into blocking ones with a deadline: Await starts an operation
 * and runs the client's own io_context on the calling thread until the handler was called.
 * QuietThenSend drives the context itself, because its read must outlast several steps. HTTP and
 * WebSocket reads share buffer_: bytes received past one response stay there for the next, while
 * the message reads empty it first. A deadline that passes closes the socket, so the client is of
 * no use afterwards.
 */
#include "test_client.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/websocket/error.hpp>
#include <chrono>

namespace tavik::server::testing {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;

namespace {
// Bounds one operation, not a whole call: the loops that read until the end start it anew for each
// read.
constexpr auto kDeadline = std::chrono::seconds(5);
}

TestClient::TestClient(uint16_t port, int receive_buffer, const char* source) : ws_(ioc_) {
  tcp::socket& socket = beast::get_lowest_layer(ws_).socket();
  // Opened by hand, since bind and set_option need an open socket. The receive buffer has to be
  // set before connecting because TCP agrees on its window scaling in the handshake.
  socket.open(tcp::v4());
  if (source != nullptr) socket.bind(tcp::endpoint(net::ip::make_address(source), 0));
  if (receive_buffer > 0) socket.set_option(net::socket_base::receive_buffer_size(receive_buffer));
  const tcp::endpoint server(net::ip::make_address("127.0.0.1"), port);
  Await([&](auto handler) { socket.async_connect(server, handler); });
}

// Starts the operation, runs the client until it completes or the deadline
// passes; then the connection is closed and the operation given up.
template <class Start>
beast::error_code TestClient::Await(Start start) {
  std::optional<beast::error_code> result;
  start([&result](beast::error_code error, auto&&...) { result = error; });
  // A context that ran out of work counts as stopped and would return from run_for at once without
  // this.
  ioc_.restart();
  ioc_.run_for(kDeadline);
  timed_out_ = !result;
  if (!result) {
    beast::get_lowest_layer(ws_).close();
    // Closing cancels the operation, but its handler still has to run. It refers to `result` here
    // and to buffers in the caller's frame, so the context is drained before either goes away.
    ioc_.restart();
    ioc_.run();
    return net::error::timed_out;
  }
  return *result;
}

bool TestClient::Write(std::string_view bytes) {
  return !Await([&](auto handler) {
    net::async_write(ws_.next_layer(), net::buffer(bytes.data(), bytes.size()), handler);
  });
}

std::optional<http::response<http::string_body>> TestClient::ReadResponse() {
  http::response<http::string_body> response;
  if (Await([&](auto handler) { http::async_read(ws_.next_layer(), buffer_, response, handler); })) {
    return std::nullopt;
  }
  return response;
}

std::optional<std::string> TestClient::ReadUntilClosed() {
  std::string received = beast::buffers_to_string(buffer_.data());
  buffer_.consume(buffer_.size());
  char chunk[4096];
  for (;;) {
    size_t got = 0;
    const beast::error_code error = Await([&](auto handler) {
      ws_.next_layer().async_read_some(net::buffer(chunk),
                                       [&got, handler](beast::error_code e, size_t n) mutable {
                                         // Kept here because Await passes on only the error and
                                         // drops the byte count.
                                         got = n;
                                         handler(e, n);
                                       });
    });
    received.append(chunk, got);
    if (error == net::error::timed_out) return std::nullopt;
    if (error) return received;  // end of file, or reset
  }
}

int TestClient::Upgrade(std::string_view host, std::optional<std::string> origin,
                        std::string_view target, const Fields& fields) {
  ws_.set_option(
      websocket::stream_base::decorator([origin, fields](websocket::request_type& request) {
        // set replaces a field of that name, whereas insert adds another beside it, so `fields`
        // can repeat a name.
        if (origin) request.set(http::field::origin, *origin);
        for (const auto& [name, value] : fields) request.insert(name, value);
      }));
  // A newly made response has status 200, which would pass for an answer if the handshake failed
  // early.
  upgrade_answer_ = {};
  upgrade_answer_.result(0u);  // stays 0 when no answer comes
  // The error is not needed: a refused upgrade fails the handshake, yet its status is still stored
  // in upgrade_answer_.
  Await([&](auto handler) {
    ws_.async_handshake(upgrade_answer_, beast::string_view(host.data(), host.size()),
                        beast::string_view(target.data(), target.size()), handler);
  });
  return static_cast<int>(upgrade_answer_.result_int());
}

bool TestClient::SendBinary(std::string_view bytes) {
  ws_.binary(true);
  return !Await([&](auto handler) { ws_.async_write(net::buffer(bytes.data(), bytes.size()), handler); });
}

bool TestClient::SendText(std::string_view text) {
  ws_.text(true);
  return !Await([&](auto handler) { ws_.async_write(net::buffer(text.data(), text.size()), handler); });
}

TestClient::Message TestClient::Read() {
  Message message;
  // async_read appends to the buffer, so the previous message would otherwise come back in front
  // of this one.
  buffer_.consume(buffer_.size());
  const beast::error_code error = Await([&](auto handler) { ws_.async_read(buffer_, handler); });
  if (!error) {
    message.kind = Message::Kind::kData;
    message.text = ws_.got_text();
    message.data = beast::buffers_to_string(buffer_.data());
  } else if (error == websocket::error::closed) {
    message.kind = Message::Kind::kClosed;
    message.close_code = ws_.reason().code;
  } else {
    message.kind = error == net::error::timed_out ? Message::Kind::kTimedOut : Message::Kind::kBroken;
  }
  return message;
}

TestClient::Message TestClient::QuietThenSend(std::chrono::milliseconds quiet, std::string_view bytes,
                                              int& pings) {
  pings = 0;
  ws_.control_callback([&pings](websocket::frame_type kind, beast::string_view) {
    if (kind == websocket::frame_type::ping) ++pings;
  });
  buffer_.consume(buffer_.size());
  std::optional<beast::error_code> read;
  // Beast handles pings only while a read is in progress, so this one stays pending through the
  // quiet time and the send. With a `quiet` of 1500 ms the two waits can take 6.5 seconds
  // together.
  ws_.async_read(buffer_, [&read](beast::error_code error, size_t) { read = error; });
  ioc_.restart();
  ioc_.run_for(quiet);
  Message message;
  if (read) {  // something other than pings came, or the connection ended
    message.kind = Message::Kind::kBroken;
  } else {
    ws_.binary(true);
    ws_.async_write(net::buffer(bytes.data(), bytes.size()), [](beast::error_code, size_t) {});
    ioc_.restart();
    ioc_.run_for(kDeadline);
    if (read && !*read) {
      message.kind = Message::Kind::kData;
      message.data = beast::buffers_to_string(buffer_.data());
    } else {
      message.kind = read ? Message::Kind::kBroken : Message::Kind::kTimedOut;
    }
  }
  // The callback refers to the caller's `pings`, which may be gone by the next read.
  ws_.control_callback();
  if (!read) {  // give the read up
    beast::get_lowest_layer(ws_).close();
    // Lets the cancelled read's handler run while the local `read` it writes to still exists.
    ioc_.restart();
    ioc_.run();
  }
  return message;
}

uint16_t TestClient::ReadUntilClose(std::string* data) {
  for (;;) {
    Message message = Read();
    if (message.kind == Message::Kind::kClosed) return message.close_code;
    if (message.kind != Message::Kind::kData) return 0;
    if (data != nullptr) *data += message.data;
  }
}

void TestClient::Abandon() {
  beast::error_code ignored;
  beast::get_lowest_layer(ws_).socket().shutdown(tcp::socket::shutdown_both, ignored);
  beast::get_lowest_layer(ws_).close();
}

}  // namespace tavik::server::testing
