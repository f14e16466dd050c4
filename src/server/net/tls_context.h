#pragma once

// The server's TLS settings (built with OpenSSL, TAVIK_HAVE_TLS): TLS 1.2
// and 1.3 only, for 1.2 only forward-secret AEAD cipher suites, no
// renegotiation, no compression, no session tickets that outlive a key.

#ifdef TAVIK_HAVE_TLS

#include <boost/asio/ssl/context.hpp>
#include <memory>
#include <string>

namespace tavik::server {

// A server context with the certificate chain and private key read from
// the PEM files at `cert_file` and `key_file`; throws std::runtime_error with
// a readable reason ("cannot use the certificate cert.pem: ...") when either
// cannot be read or they do not belong together.
std::shared_ptr<boost::asio::ssl::context> MakeTlsContext(const std::string& cert_file,
                                                          const std::string& key_file);

}  // namespace tavik::server

#endif
