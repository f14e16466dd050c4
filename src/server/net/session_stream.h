#pragma once

// The streams a connection runs over: plain TCP, or TLS over TCP where the
// build has OpenSSL (TAVIK_HAVE_TLS). The sessions are written once for
// both; what differs (the handshake, the fields an answer over TLS carries)
// is asked of IsTls.

#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/teardown.hpp>
#include <functional>
#include <type_traits>
#include <utility>

#ifdef TAVIK_HAVE_TLS
#include <boost/beast/ssl/ssl_stream.hpp>
#endif

namespace tavik::server {

// The TCP stream of every connection: as boost::beast::tcp_stream, with a
// hook run when the WebSocket layer starts to tear the connection down after
// a closing handshake (either side's close, or its own on a protocol error).
// The handshake is over then; the teardown's FIN is what tells the client,
// so what must be done before the client knows is done in the hook.
struct TeardownHookPolicy : boost::beast::unlimited_rate_policy {
  std::function<void()> on_teardown;
};
using PlainStream =
    boost::beast::basic_stream<boost::asio::ip::tcp, boost::asio::any_io_executor, TeardownHookPolicy>;

// Found by the WebSocket layer (argument-dependent lookup through the
// policy): the hook, then the socket's own teardown.
template <class Handler>
void async_teardown(boost::beast::role_type role, PlainStream& stream, Handler&& handler) {
  if (stream.rate_policy().on_teardown) stream.rate_policy().on_teardown();
  boost::beast::websocket::async_teardown(role, stream.socket(), std::forward<Handler>(handler));
}

#ifdef TAVIK_HAVE_TLS
using TlsStream = boost::beast::ssl_stream<PlainStream>;

// Over TLS: the hook, then the TLS stream's own teardown (its shutdown,
// then the socket's).
template <class Handler>
void async_teardown(boost::beast::role_type role, TlsStream& stream, Handler&& handler) {
  auto& policy = boost::beast::get_lowest_layer(stream).rate_policy();
  if (policy.on_teardown) policy.on_teardown();
  boost::beast::async_teardown(role, stream, std::forward<Handler>(handler));
}
#endif

template <class Stream>
inline constexpr bool IsTls = !std::is_same_v<Stream, PlainStream>;

}  // namespace tavik::server
