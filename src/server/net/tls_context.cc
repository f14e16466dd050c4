/*
 * Builds the server's TLS context by setting OpenSSL's native SSL_CTX directly: first the protocol
 * floor, options and cipher suites, then the certificate, its key and the check that the two
 * match. A step whose result is checked throws on failure, with OpenSslReason supplying the end of
 * the message, so a caller gets either a fully loaded context or an exception.
 */
#include "server/net/tls_context.h"

#ifdef TAVIK_HAVE_TLS

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <boost/system/system_error.hpp>
#include <stdexcept>

namespace tavik::server {
namespace {

// TLS 1.2's suites: ECDHE key exchange with AES-GCM or ChaCha20-Poly1305
// (TLS 1.3's own suites are all of that kind and keep OpenSSL's default).
constexpr const char* kTls12Ciphers =
    "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:"
    "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:"
    "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305";

// Takes the oldest entry of the calling thread's OpenSSL error queue, then empties the queue so
// that leftovers cannot be reported for a later failure.
std::string OpenSslReason() {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return "unknown error";
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

}  // namespace

std::shared_ptr<boost::asio::ssl::context> MakeTlsContext(const std::string& cert_file,
                                                          const std::string& key_file) {
  namespace ssl = boost::asio::ssl;
  auto context = std::make_shared<ssl::context>(ssl::context::tls_server);
  SSL_CTX* native = context->native_handle();
  SSL_CTX_set_min_proto_version(native, TLS1_2_VERSION);
  SSL_CTX_set_options(native, SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION |
                                  SSL_OP_CIPHER_SERVER_PREFERENCE | SSL_OP_NO_TICKET);
  if (SSL_CTX_set_cipher_list(native, kTls12Ciphers) != 1) {
    throw std::runtime_error("cannot set the TLS cipher suites: " + OpenSslReason());
  }
  // The queue is read oldest first, so an entry left by an earlier call on this thread would be
  // given as the reason for a certificate or key failure below.
  ERR_clear_error();
  if (SSL_CTX_use_certificate_chain_file(native, cert_file.c_str()) != 1) {
    throw std::runtime_error("cannot use the certificate " + cert_file + ": " + OpenSslReason());
  }
  if (SSL_CTX_use_PrivateKey_file(native, key_file.c_str(), SSL_FILETYPE_PEM) != 1) {
    throw std::runtime_error("cannot use the private key " + key_file + ": " + OpenSslReason());
  }
  if (SSL_CTX_check_private_key(native) != 1) {
    throw std::runtime_error("the private key " + key_file + " is not the certificate's (" +
                             cert_file + "): " + OpenSslReason());
  }
  return context;
}

}  // namespace tavik::server

#endif
