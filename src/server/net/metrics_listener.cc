/*
 * Serves /metrics and /healthz on a listening socket of its own. MetricsListener accepts in a loop
 * on its strand, takes a slot for each connection and hands the socket to a MetricsSession, which
 * reads one request head, writes one answer and closes. No owner holds a session: the handlers of
 * its pending operations keep it alive through shared_from_this, and its destructor gives the slot
 * back. Start must therefore be called on an object already held by a shared_ptr, for the listener
 * and the session alike.
 */
#include "server/net/metrics_listener.h"

#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <optional>
#include <string>
#include <utility>

#include "server/net/http_session.h"

namespace tavik::server {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;

namespace {

// One request, one answer, then the connection closes; registered with the
// server's connections, so that a shutdown closes it at once.
class MetricsSession : public Connection, public std::enable_shared_from_this<MetricsSession> {
 public:
  // The caller has already taken the slot from `slots`; from here on the session owns it and
  // releases it once, in the destructor.
  MetricsSession(tcp::socket socket, ServerCore& core, std::shared_ptr<MetricsListener> listener,
                 SlotCount& slots)
      : stream_(std::move(socket)), core_(core), listener_(std::move(listener)), slots_(slots) {}
  ~MetricsSession() override {
    // A session that Register turned away has no entry to remove.
    if (registered_) core_.Unregister(id_);
    slots_.Release();
  }

  void StopComing() override { Shutdown(); }
  void Shutdown() override {
    // Posted so that the close runs on the stream's own executor, as its handlers do. Closing
    // cancels a pending read or write, whose handler then lets go of the session.
    net::post(stream_.get_executor(), [self = shared_from_this()] { self->stream_.close(); });
  }

  void Start() {
    registered_ = core_.Register(weak_from_this(), /*conversation=*/false, id_);
    // With no operation started, nothing holds the session after this return, so it is destroyed
    // and its slot comes free.
    if (!registered_) return stream_.close();
    parser_.header_limit(static_cast<std::uint32_t>(core_.options.max_request_head));
    stream_.expires_after(core_.options.request_timeout);
    http::async_read_header(stream_, buffer_, parser_,
                            [self = shared_from_this()](beast::error_code error, size_t) {
                              // On an error or a timeout nothing new is started, so the last
                              // reference goes and the socket closes without an answer.
                              if (!error) self->Answer();
                            });
  }

 private:
  void Answer() {
    const auto& request = parser_.get();
    const auto target = request.target();
    const std::string_view path =
        std::string_view(target.data(), target.size()).substr(0, target.find('?'));
    response_.version(request.version());
    response_.set(http::field::content_type, "text/plain; charset=utf-8");
    // The method matters only on the two known paths: a POST to another path gets 404, and a HEAD
    // of /metrics gets 405.
    if (request.method() != http::verb::get && (path == "/metrics" || path == "/healthz")) {
      response_.result(http::status::method_not_allowed);
      response_.set(http::field::allow, "GET");
      response_.body() = "Method not allowed\n";
    } else if (path == "/metrics") {
      response_.result(http::status::ok);
      // Replaces the plain content type set above for all answers.
      response_.set(http::field::content_type, "text/plain; version=0.0.4; charset=utf-8");
      response_.body() = core_.options.metrics_page ? core_.options.metrics_page() : "";
    } else if (path == "/healthz") {
      // Once the server is stopping the callback is not asked; without a callback a running server
      // counts as healthy.
      const bool healthy = !core_.stopping && (!core_.options.healthy || core_.options.healthy());
      response_.result(healthy ? http::status::ok : http::status::service_unavailable);
      response_.body() = healthy ? "ok\n" : "unavailable\n";
    } else {
      response_.result(http::status::not_found);
      response_.body() = "Not found\n";
    }
    AddSecurityFields(response_, /*tls=*/false);
    response_.keep_alive(false);
    // Works out Content-Length from the body, so the body must be final by now.
    response_.prepare_payload();
    // The write gets a time limit of its own in place of what is left of the read's.
    stream_.expires_after(core_.options.write_timeout);
    // The response is a member because it must outlive this call until the write is done. The
    // write's result is not looked at, since the connection ends either way.
    http::async_write(stream_, response_, [self = shared_from_this()](beast::error_code, size_t) {
      beast::error_code ignored;
      self->stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
      self->stream_.close();
    });
  }

  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  http::request_parser<http::empty_body> parser_;
  http::response<http::string_body> response_;
  ServerCore& core_;
  // Keeps the listener alive as long as the session, because slots_ refers to a count inside it.
  std::shared_ptr<MetricsListener> listener_;
  SlotCount& slots_;
  uint64_t id_ = 0;
  bool registered_ = false;
};

}  // namespace

// These calls throw on failure, so an address that cannot be bound shows up here and not later in
// Start.
MetricsListener::MetricsListener(ServerCore& core, const tcp::endpoint& endpoint)
    : core_(core), acceptor_(net::make_strand(core.ioc)) {
  acceptor_.open(endpoint.protocol());
  acceptor_.set_option(net::socket_base::reuse_address(true));
  acceptor_.bind(endpoint);
  acceptor_.listen(net::socket_base::max_listen_connections);
}

// Asks the socket itself, so an endpoint given with port 0 yields the port the system picked.
uint16_t MetricsListener::Port() const { return acceptor_.local_endpoint().port(); }

void MetricsListener::Start() {
  net::post(acceptor_.get_executor(), [self = shared_from_this()] { self->Accept(); });
}

void MetricsListener::Close() {
  net::post(acceptor_.get_executor(), [self = shared_from_this()] {
    boost::system::error_code ignored;
    self->acceptor_.close(ignored);
  });
}

void MetricsListener::Accept() {
  // Close may have run between Start's post and this call.
  if (!acceptor_.is_open()) return;
  acceptor_.async_accept(
      net::make_strand(core_.ioc), [self = shared_from_this()](boost::system::error_code error,
                                                               tcp::socket socket) {
        // Close ends the pending accept with an error; returning here stops the loop and drops its
        // hold on the listener.
        if (!self->acceptor_.is_open()) return;
        // The error is tested first so that no slot is taken without a session to give it back.
        if (!error && self->slots_.Take()) {
          std::make_shared<MetricsSession>(std::move(socket), self->core_, self, self->slots_)
              ->Start();
        }
        // Beyond the cap, or on an error of accept, the socket closes here.
        self->Accept();
      });
}

}  // namespace tavik::server
