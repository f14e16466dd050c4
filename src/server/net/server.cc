#include "server/net/server.h"

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/system/system_error.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include "server/net/http_session.h"
#include "server/net/listen_address.h"
#include "server/net/metrics_listener.h"
#include "server/net/server_core.h"

namespace tavik::server {

namespace net = boost::asio;
using tcp = net::ip::tcp;

// Accepts connections until closed; each one becomes an HttpSession on a
// strand of its own, holding one of the HTTP slots (or is closed when none
// is free).
class Listener : public std::enable_shared_from_this<Listener> {
 public:
  Listener(ServerCore& core, const tcp::endpoint& endpoint)
      : core_(core), acceptor_(net::make_strand(core.ioc)), retry_(acceptor_.get_executor()) {
    acceptor_.open(endpoint.protocol());
    acceptor_.set_option(net::socket_base::reuse_address(true));
    acceptor_.bind(endpoint);
    acceptor_.listen(net::socket_base::max_listen_connections);
  }

  uint16_t Port() const { return acceptor_.local_endpoint().port(); }

  void Start() {
    net::post(acceptor_.get_executor(), [self = shared_from_this()] { self->Accept(); });
  }

  void Close() {
    net::post(acceptor_.get_executor(), [self = shared_from_this()] {
      boost::system::error_code ignored;
      self->acceptor_.close(ignored);
      self->retry_.cancel();
    });
  }

 private:
  void Accept() {
    if (!acceptor_.is_open()) return;
    acceptor_.async_accept(net::make_strand(core_.ioc),
                           [self = shared_from_this()](boost::system::error_code error,
                                                       tcp::socket socket) {
                             self->OnAccept(error, std::move(socket));
                           });
  }

  void OnAccept(boost::system::error_code error, tcp::socket socket) {
    if (!acceptor_.is_open()) return;
    if (!error) {
      boost::system::error_code ignored;
      // Beyond the cap (the server's, or the share of the socket's address)
      // the connection is closed before anything is read: it costs no
      // buffer, timer or parse. A trusted proxy carries many visitors, and
      // is held only to the total.
      const tcp::endpoint peer = socket.remote_endpoint(ignored);
      HeldSlot slot;
      if (!ignored) {
        const bool proxy = core_.proxies.Trusts(peer.address());
        slot = core_.http_slots.Admit(KeyOf(peer.address()), !proxy);
      }
      if (!slot.held()) {  // refused, or the client already gone
        socket.close(ignored);
        return Accept();
      }
      // Small writes (a prompt, a typed character) go out at once, not
      // held back until the client acknowledges the write before.
      socket.set_option(tcp::no_delay(true), ignored);
#ifdef TAVIK_HAVE_TLS
      if (const auto tls = core_.Tls()) {
        std::make_shared<HttpSession<TlsStream>>(TlsStream(PlainStream(std::move(socket)), *tls),
                                                 core_, std::move(slot), peer.address())
            ->Start();
        return Accept();
      }
#endif
      std::make_shared<HttpSession<PlainStream>>(PlainStream(std::move(socket)), core_,
                                                 std::move(slot), peer.address())
          ->Start();
      return Accept();
    }
    // Out of descriptors or a connection reset before it was taken: try
    // again shortly rather than spin.
    retry_.expires_after(std::chrono::milliseconds(50));
    retry_.async_wait([self = shared_from_this()](boost::system::error_code wait_error) {
      if (!wait_error) self->Accept();
    });
  }

  ServerCore& core_;
  tcp::acceptor acceptor_;
  net::steady_timer retry_;
};

// A listener of kind `L` on host:port; one that cannot listen there is
// told as "cannot listen on HOST:PORT: why".
template <class L>
std::shared_ptr<L> ListenOn(ServerCore& core, const std::string& host, uint16_t port) {
  try {
    const tcp::endpoint endpoint(net::ip::make_address(host), port);
    return std::make_shared<L>(core, endpoint);
  } catch (const boost::system::system_error& error) {
    throw std::runtime_error("cannot listen on " + AuthorityText(host, port) + ": " +
                             error.code().message());
  }
}

WebServer::WebServer(ServerOptions options, ConversationHost& host)
    : core_(std::make_unique<ServerCore>(std::move(options), host)) {
  const ServerOptions& o = core_->options;
  if (!o.tls_cert_file.empty() || !o.tls_key_file.empty()) {
#ifdef TAVIK_HAVE_TLS
    core_->SetTls(MakeTlsContext(o.tls_cert_file, o.tls_key_file));
#else
    throw std::runtime_error("this tavik serve was built without TLS (OpenSSL)");
#endif
  }
  listener_ = ListenOn<Listener>(*core_, o.host, o.port);
  port_ = listener_->Port();
  if (!o.metrics_host.empty()) {
    metrics_listener_ = ListenOn<MetricsListener>(*core_, o.metrics_host, o.metrics_port);
    metrics_port_ = metrics_listener_->Port();
    metrics_listener_->Start();
  }
  listener_->Start();
}

WebServer::~WebServer() {
  Stop();
  std::lock_guard lock(stopper_mutex_);
  if (stopper_.joinable()) stopper_.join();
}

uint16_t WebServer::Port() const { return port_; }

std::string WebServer::Url() const {
  const bool tls = !core_->options.tls_cert_file.empty();
  return (tls ? "https://" : "http://") + AuthorityText(core_->options.host, port_) + "/";
}

std::string WebServer::ReloadTls() {
#ifdef TAVIK_HAVE_TLS
  const ServerOptions& o = core_->options;
  if (o.tls_cert_file.empty()) return "";
  try {
    core_->SetTls(MakeTlsContext(o.tls_cert_file, o.tls_key_file));
  } catch (const std::exception& error) {
    return error.what();
  }
#endif
  return "";
}

std::string WebServer::MetricsUrl() const {
  if (!metrics_listener_) return "";
  return "http://" + AuthorityText(core_->options.metrics_host, metrics_port_) + "/metrics";
}

net::io_context& WebServer::Context() { return core_->ioc; }

void WebServer::Run() {
  const int threads = core_->options.threads > 1 ? core_->options.threads : 1;
  std::vector<std::thread> others;
  for (int i = 1; i < threads; ++i) others.emplace_back([this] { core_->ioc.run(); });
  core_->ioc.run();
  for (std::thread& thread : others) thread.join();
  std::lock_guard lock(stopper_mutex_);
  if (stopper_.joinable()) stopper_.join();
}

void WebServer::Stop() {
  if (stop_requested_.exchange(true)) return;
  core_->stopping = true;
  listener_->Close();
  if (metrics_listener_) metrics_listener_->Close();
  core_->TellConnections(&Connection::StopComing, /*seal=*/false);
  std::lock_guard lock(stopper_mutex_);
  stopper_ = std::thread([core = core_.get()] {
    try {
      core->host.StopAll();
    } catch (...) {
      // The connections still close; the program reports what it can.
    }
    core->TellConnections(&Connection::Shutdown, /*seal=*/true);
    core->work.reset();  // Run returns once the last connection is closed
  });
}

}  // namespace tavik::server
