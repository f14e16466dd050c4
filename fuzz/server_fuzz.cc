// The server's handling of what a browser sends, on any bytes. The first
// byte chooses the layer (the rest is its input):
//   0  an HTTP request head, parsed with the server's head limit, its visitor
//      cookie read, then routed and, for /tty, checked by the origin rule; its
//      X-Forwarded-For read as a trusted proxy's would be;
//   1  WebSocket frames after a valid upgrade, read by a server-side stream
//      (in memory) with the message limit and turned into actions;
//   2  a JSON control message.
// Each checks the promises the server relies on; nothing touches a socket or
// a file, and every run ends at the end of its input.

#include <boost/asio/io_context.hpp>
#include <boost/beast/_experimental/test/stream.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "broken.h"
#include "server/net/client_address.h"
#include "server/net/client_message.h"
#include "server/net/http_rules.h"
#include "server/net/visitor_cookie.h"

using namespace tavik::server;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;

namespace {

using tavik::fuzzing::Broken;

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

constexpr size_t kHeadLimit = 8 * 1024;
constexpr size_t kMessageLimit = 4 * 1024;

std::string_view View(beast::string_view text) { return {text.data(), text.size()}; }

void CheckAction(const ClientAction& action, bool is_text, std::string_view payload) {
  switch (action.kind) {
    case ClientAction::Kind::kKeys:
      if (is_text || action.keys != payload) Broken("keys are exactly a binary message");
      break;
    case ClientAction::Kind::kResize:
      if (!is_text) Broken("only a text message resizes");
      if (action.size.columns < kMinColumns || action.size.columns > kMaxColumns ||
          action.size.rows < kMinRows || action.size.rows > kMaxRows) {
        Broken("a resize is within the limits");
      }
      break;
    case ClientAction::Kind::kViolation:
      if (!is_text) Broken("a binary message is never a violation");
      break;
  }
}

// The visitor key taken from a request's cookies is a key, stands in one
// of its Cookie fields, and reads back from the cookie the page would set.
void CheckVisitorKey(const http::fields& fields) {
  std::vector<std::string_view> cookies;
  for (const auto& field : fields) {
    if (field.name() == http::field::cookie) cookies.push_back(View(field.value()));
  }
  const std::string key = VisitorKeyFromCookies(cookies);
  if (key.empty()) return;
  if (!IsVisitorKey(key)) Broken("a visitor key taken is a valid key");
  bool found = false;
  for (std::string_view cookie : cookies) found = found || cookie.find(key) != std::string_view::npos;
  if (!found) Broken("a visitor key comes from a Cookie field");
  const std::string set = VisitorSetCookie(key, false);
  const std::string_view pair = std::string_view(set).substr(0, set.find(';'));
  if (VisitorKeyFromCookies(std::vector<std::string_view>{pair}) != key) {
    Broken("the cookie the page sets gives its key back");
  }
}

// The client address of X-Forwarded-For: the entry a trusted proxy appends
// is the one taken, whatever the client wrote before it; an untrusted
// sender's field is never taken; an address found reads back the same.
void CheckForwardedFor(const http::request<http::empty_body>& request) {
  const auto [first, end] = request.equal_range("X-Forwarded-For");
  if (first == end) return;
  std::string_view last;
  for (auto field = first; field != end; ++field) last = View(field->value());
  const auto appended = boost::asio::ip::make_address("203.0.113.9");
  if (LastForwardedAddress(std::string(last) + ", 203.0.113.9") != appended) {
    Broken("the proxy's appended entry is the one taken");
  }
  const auto found = LastForwardedAddress(last);
  if (found && LastForwardedAddress(found->to_string()) != found) {
    Broken("a forwarded address reads back the same");
  }
  static const std::string kProxy[] = {"127.0.0.1"};
  static const TrustedProxies proxies(kProxy);
  const auto stranger = boost::asio::ip::make_address("127.0.0.2");
  if (proxies.ClientOf(stranger, last) != stranger) Broken("only a trusted proxy names a client");
}

void FuzzHead(std::string_view input) {
  http::request_parser<http::empty_body> parser;
  parser.header_limit(kHeadLimit);
  parser.eager(false);
  beast::error_code error;
  size_t used = 0;
  while (used < input.size() && !parser.is_header_done()) {
    const size_t n = parser.put(boost::asio::buffer(input.data() + used, input.size() - used), error);
    if (error == http::error::need_more) break;
    if (error) return;  // the server drops the connection
    if (n == 0) break;
    used += n;
  }
  if (!parser.is_header_done()) return;
  if (used > kHeadLimit) Broken("no head over the limit is taken");
  const auto& request = parser.get();
  CheckVisitorKey(request);
  const std::string_view target = View(request.target());
  const Route route = RouteRequest(View(request.method_string()), target);
  if ((route.asset != nullptr) != (route.kind == Route::Kind::kAsset)) {
    Broken("an asset exactly for the asset route");
  }
  if (route.asset != nullptr && route.asset->path != target.substr(0, target.find('?'))) {
    Broken("an asset is served only at its own path");
  }
  CheckForwardedFor(request);
  if (route.kind == Route::Kind::kTty) {
    const std::string_view origin = View(request[http::field::origin]);
    const std::string_view host = View(request[http::field::host]);
    const std::string expected = Lower(host);
    if (UpgradeAllowed(origin, host, {}) && Lower(origin) != "http://" + expected &&
        Lower(origin) != "https://" + expected) {
      Broken("an allowed upgrade comes from the host's own origin");
    }
  }
}

void FuzzFrames(std::string_view input) {
  boost::asio::io_context ioc;
  websocket::stream<beast::test::stream> ws(ioc);
  beast::test::stream client(ioc);
  ws.next_layer().connect(client);
  ws.next_layer().append(
      "GET /tty HTTP/1.1\r\nHost: 127.0.0.1:8080\r\nUpgrade: websocket\r\n"
      "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
      "Sec-WebSocket-Version: 13\r\nOrigin: http://127.0.0.1:8080\r\n\r\n");
  ws.next_layer().append(beast::string_view(input.data(), input.size()));
  ws.read_message_max(kMessageLimit);
  beast::error_code error;
  ws.accept(error);
  if (error) Broken("a valid upgrade is accepted");
  client.close();  // after the input the server reads its end
  beast::flat_buffer buffer;
  for (;;) {
    ws.read(buffer, error);
    if (error) return;
    if (buffer.size() > kMessageLimit) Broken("no message over the limit is read");
    const std::string payload = beast::buffers_to_string(buffer.data());
    const bool is_text = ws.got_text();
    CheckAction(ActOnClientMessage(is_text, payload), is_text, payload);
    buffer.consume(buffer.size());
  }
}

void FuzzControl(std::string_view input) {
  const auto size = ParseControlMessage(input);
  CheckAction(ActOnClientMessage(true, input), true, input);
  if (!size) return;
  // A size read back from its plain form is the same size.
  const std::string plain =
      "{\"cols\":" + std::to_string(size->columns) + ",\"rows\":" + std::to_string(size->rows) + "}";
  if (ParseControlMessage(plain) != size) Broken("a parsed size reads back the same");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 3) {
    case 0: FuzzHead(input); break;
    case 1: FuzzFrames(input); break;
    case 2: FuzzControl(input); break;
  }
  return 0;
}
