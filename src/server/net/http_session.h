#pragma once

// One HTTP connection: reads request heads one after another (keep-alive),
// each within the head size and time limits, answers from the embedded
// assets, and hands a permitted WebSocket upgrade of /tty to a TtySession.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/span_body.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "server/net/server_core.h"

namespace tavik::server {

// Sets the fields every answer carries (SecurityHeaders) on `fields`.
void AddSecurityFields(boost::beast::http::fields& fields);

// The key of a request's visitor cookie (net/visitor_cookie.h), or the empty
// text.
std::string VisitorKeyOf(const boost::beast::http::fields& fields);

class HttpSession : public Connection, public std::enable_shared_from_this<HttpSession> {
 public:
  // `socket`, from `peer`, comes with `slot`, one of core.http_slots; the
  // session gives it back when it ends or hands the stream to a TtySession.
  HttpSession(boost::asio::ip::tcp::socket socket, ServerCore& core, HeldSlot slot,
              boost::asio::ip::address peer);
  ~HttpSession() override;

  void Start();
  void StopComing() override { Shutdown(); }
  void Shutdown() override;

 private:
  using Response = boost::beast::http::response<boost::beast::http::span_body<const char>>;

  void ReadHead();
  void OnHead(boost::beast::error_code error);
  void Answer();
  void GiveVisitorCookie(const boost::beast::http::fields& request, Response& response);
  void Respond(Response response, bool keep_alive, bool head);
  void OnWritten(boost::beast::error_code error, bool keep_alive);
  void Drop();
  void ReleaseSlot();
  boost::asio::ip::address ClientOfUpgrade(
      const boost::beast::http::request<boost::beast::http::empty_body>& request) const;

  boost::asio::any_io_executor executor_;  // the connection's strand
  boost::beast::tcp_stream stream_;         // moved to the TtySession on an upgrade
  boost::beast::flat_buffer buffer_;
  std::optional<boost::beast::http::request_parser<boost::beast::http::empty_body>> parser_;
  std::shared_ptr<Response> response_;  // kept alive while it is written
  ServerCore& core_;
  uint64_t id_ = 0;
  bool registered_ = false;
  bool handed_over_ = false;  // the stream went to a TtySession
  HeldSlot slot_;             // of core_.http_slots
  boost::asio::ip::address peer_;  // the socket's client
};

}  // namespace tavik::server
