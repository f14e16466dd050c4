#include "server/net/http_session.h"

#include <boost/asio/post.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "server/net/http_rules.h"
#include "server/net/tty_session.h"
#include "server/net/visitor_cookie.h"

namespace tavik::server {

namespace beast = boost::beast;
namespace http = beast::http;

namespace {

constexpr std::string_view kBadRequest = "Bad request\n";
constexpr std::string_view kNotFound = "Not found\n";
constexpr std::string_view kMethodNotAllowed = "Method not allowed\n";
constexpr std::string_view kForbidden = "Forbidden: not the page of this server\n";
constexpr std::string_view kUpgradeRequired = "This address takes a WebSocket connection\n";

// The one value of a field that must appear exactly once, or nullopt.
std::optional<std::string_view> OnlyValue(const http::fields& fields, http::field name) {
  if (fields.count(name) != 1) return std::nullopt;
  const auto value = fields[name];
  return std::string_view(value.data(), value.size());
}

}  // namespace

std::string VisitorKeyOf(const http::fields& fields) {
  std::vector<std::string_view> cookies;
  for (auto it = fields.find(http::field::cookie);
       it != fields.end() && it->name() == http::field::cookie; ++it) {
    cookies.emplace_back(it->value().data(), it->value().size());
  }
  return VisitorKeyFromCookies(cookies);
}

void AddSecurityFields(http::fields& fields) {
  for (const HeaderField& field : SecurityHeaders()) {
    fields.set(beast::string_view(field.name.data(), field.name.size()),
               beast::string_view(field.value.data(), field.value.size()));
  }
}

HttpSession::HttpSession(boost::asio::ip::tcp::socket socket, ServerCore& core, HeldSlot slot,
                         boost::asio::ip::address peer)
    : executor_(socket.get_executor()),
      stream_(std::move(socket)),
      core_(core),
      slot_(std::move(slot)),
      peer_(std::move(peer)) {}

HttpSession::~HttpSession() {
  ReleaseSlot();
  if (registered_) core_.Unregister(id_);
}

void HttpSession::Start() {
  registered_ = core_.Register(weak_from_this(), /*conversation=*/false, id_);
  boost::asio::post(executor_, [self = shared_from_this()] {
    if (!self->registered_) return self->Drop();
    self->ReadHead();
  });
}

void HttpSession::Shutdown() {
  boost::asio::post(executor_, [self = shared_from_this()] { self->Drop(); });
}

// Every request starts afresh: a new parser with the head limit, and the
// whole head due within the request timeout, so that a keep-alive connection
// gets the same limits for each request as for the first.
void HttpSession::ReadHead() {
  if (core_.stopping) return Drop();
  parser_.emplace();
  parser_->header_limit(static_cast<std::uint32_t>(core_.options.max_request_head));
  stream_.expires_after(core_.options.request_timeout);
  http::async_read_header(stream_, buffer_, *parser_,
                          [self = shared_from_this()](beast::error_code error, size_t) {
                            self->OnHead(error);
                          });
}

// A head over the limit, one not complete in time, or one that does not
// parse: the connection is dropped without an answer (it may be an attack,
// and answering would keep it busy).
void HttpSession::OnHead(beast::error_code error) {
  if (error) return Drop();
  Answer();
}

void HttpSession::Answer() {
  const auto& request = parser_->get();
  // A request with a body is answered, and the connection then closed
  // rather than the body read.
  const bool keep_alive = request.keep_alive() && parser_->is_done();
  const auto method = request.method_string();
  const bool head = request.method() == http::verb::head;
  auto respond = [&](http::status status, std::string_view body) {
    Response response{status, request.version()};
    response.set(http::field::content_type, "text/plain; charset=utf-8");
    response.body() = Response::body_type::value_type(body.data(), body.size());
    return response;
  };
  // HTTP/1.1 needs exactly one Host, and an older request at most one; an
  // absolute-form target must name this server. A request that breaks
  // either is refused, and its connection closed.
  const size_t hosts = request.count(http::field::host);
  const auto host_field = request[http::field::host];
  const std::optional<RequestTarget> resolved =
      hosts > 1 || (hosts == 0 && request.version() >= 11)
          ? std::nullopt
          : ResolveTarget(std::string_view(request.target().data(), request.target().size()),
                          std::string_view(host_field.data(), host_field.size()),
                          core_.options.extra_host_names);
  if (!resolved) return Respond(respond(http::status::bad_request, kBadRequest), false, head);
  const Route route = RouteRequest(std::string_view(method.data(), method.size()), resolved->target);
  switch (route.kind) {
    case Route::Kind::kAsset: {
      Response response{http::status::ok, request.version()};
      response.set(http::field::content_type,
                   beast::string_view(route.asset->content_type.data(),
                                      route.asset->content_type.size()));
      response.body() = Response::body_type::value_type(route.asset->body.data(),
                                                        route.asset->body.size());
      if (route.asset->content_type.starts_with("text/html")) GiveVisitorCookie(request, response);
      return Respond(std::move(response), keep_alive, head);
    }
    case Route::Kind::kTty: {
      if (!beast::websocket::is_upgrade(request) || !parser_->is_done()) {
        Response response = respond(http::status::upgrade_required, kUpgradeRequired);
        response.set(http::field::upgrade, "websocket");
        return Respond(std::move(response), keep_alive, head);
      }
      const auto origin = OnlyValue(request, http::field::origin);
      if (!origin ||
          !UpgradeAllowed(*origin, resolved->authority, core_.options.extra_host_names)) {
        return Respond(respond(http::status::forbidden, kForbidden), false, head);
      }
      // The WebSocket layer checks only the key's length.
      const auto key = OnlyValue(request, http::field::sec_websocket_key);
      if (!key || !IsWebSocketKey(*key)) {
        return Respond(respond(http::status::bad_request, kBadRequest), false, head);
      }
      stream_.expires_never();  // the WebSocket keeps its own time limits
      handed_over_ = true;
      ReleaseSlot();  // a conversation now, under the conversations' cap
      const boost::asio::ip::address client = ClientOfUpgrade(request);
      auto tty = std::make_shared<TtySession>(std::move(stream_), core_);
      return tty->Start(parser_->release(), client);
    }
    case Route::Kind::kMethodNotAllowed: {
      Response response = respond(http::status::method_not_allowed, kMethodNotAllowed);
      response.set(http::field::allow, "GET, HEAD");
      return Respond(std::move(response), keep_alive, head);
    }
    case Route::Kind::kNotFound:
      return Respond(respond(http::status::not_found, kNotFound), keep_alive, head);
  }
}

// The page gives a browser without a valid visitor cookie a new one, which
// its conversation's upgrade then carries.
void HttpSession::GiveVisitorCookie(const http::fields& request, Response& response) {
  if (!VisitorKeyOf(request).empty()) return;
  const std::string key = core_.visitor_keys().NewKey();
  if (key.empty()) return;  // no random bytes: the visitor goes without a key
  // The server speaks plain HTTP; once it speaks TLS, Secure is set here.
  constexpr bool kSecureCookie = false;
  response.set(http::field::set_cookie, VisitorSetCookie(key, kSecureCookie));
}

// The visitor an upgrade counts under: the socket's client, or the one a
// trusted proxy names last in X-Forwarded-For (see TrustedProxies::ClientOf).
boost::asio::ip::address HttpSession::ClientOfUpgrade(
    const http::request<http::empty_body>& request) const {
  std::optional<std::string_view> last_field;
  const auto [first, end] = request.equal_range("X-Forwarded-For");
  for (auto field = first; field != end; ++field) {
    last_field = std::string_view(field->value().data(), field->value().size());
  }
  return core_.proxies.ClientOf(peer_, last_field);
}

// The answer to a HEAD has the fields of its GET, Content-Length included,
// and no body.
void HttpSession::Respond(Response response, bool keep_alive, bool head) {
  AddSecurityFields(response);
  response.keep_alive(keep_alive);
  response.prepare_payload();
  if (head) response.body() = {};
  response_ = std::make_shared<Response>(std::move(response));
  stream_.expires_after(core_.options.write_timeout);
  http::async_write(stream_, *response_,
                    [self = shared_from_this(), keep_alive](beast::error_code error, size_t) {
                      self->OnWritten(error, keep_alive);
                    });
}

void HttpSession::OnWritten(beast::error_code error, bool keep_alive) {
  response_.reset();
  if (error || !keep_alive) return Drop();
  ReadHead();
}

// The slot is free before the client can see the connection end, so that
// it may connect again at once.
void HttpSession::Drop() {
  if (handed_over_) return;
  ReleaseSlot();
  beast::error_code ignored;
  stream_.socket().shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
  stream_.close();
}

void HttpSession::ReleaseSlot() { slot_.Release(); }

}  // namespace tavik::server
