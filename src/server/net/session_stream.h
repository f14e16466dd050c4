#pragma once

// The streams a connection runs over: plain TCP, or TLS over TCP where the
// build has OpenSSL (TAVIK_HAVE_TLS). The sessions are written once for
// both; what differs (the handshake, the fields an answer over TLS carries)
// is asked of IsTls.

#include <boost/beast/core/tcp_stream.hpp>
#include <type_traits>

#ifdef TAVIK_HAVE_TLS
#include <boost/beast/ssl/ssl_stream.hpp>
#endif

namespace tavik::server {

using PlainStream = boost::beast::tcp_stream;
#ifdef TAVIK_HAVE_TLS
using TlsStream = boost::beast::ssl_stream<boost::beast::tcp_stream>;
#endif

template <class Stream>
inline constexpr bool IsTls = !std::is_same_v<Stream, PlainStream>;

}  // namespace tavik::server
