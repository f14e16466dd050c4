#include "slow_clients.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <functional>
#include <optional>
#include <utility>

namespace tavik::bench {

namespace net = boost::asio;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

class SlowClients::Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(SlowClients& owner) : owner_(owner), socket_(owner.ioc_), pause_(owner.ioc_) {}

  void Start() {
    if (owner_.stopped_) return;
    boost::system::error_code error;
    socket_ = tcp::socket(owner_.ioc_);
    socket_.open(tcp::v4(), error);
    if (!error) socket_.bind(tcp::endpoint(net::ip::make_address(owner_.options_.source), 0), error);
    if (error) return Again();
    socket_.async_connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), owner_.options_.port),
                          [self = shared_from_this()](boost::system::error_code e) {
                            self->OnConnect(e);
                          });
  }

  void Close() {
    boost::system::error_code ignored;
    pause_.cancel();
    socket_.close(ignored);
  }

 private:
  void OnConnect(boost::system::error_code error) {
    if (error) return Again();
    ++owner_.connects_;
    ++owner_.open_;
    net::async_write(socket_, net::buffer("G", 1),
                     [self = shared_from_this()](boost::system::error_code, size_t) {
                       if (!self->tried_) {
                         self->tried_ = true;
                         ++self->owner_.tried_;
                       }
                     });
    // Nothing comes back but the end of the connection.
    socket_.async_read_some(net::buffer(byte_), [self = shared_from_this()](
                                                    boost::system::error_code, size_t) {
      --self->owner_.open_;
      if (!self->owner_.stopped_) ++self->owner_.closed_;
      self->Again();
    });
  }

  void Again() {
    boost::system::error_code ignored;
    socket_.close(ignored);
    if (owner_.stopped_) return;
    pause_.expires_after(owner_.options_.reconnect_pause);
    pause_.async_wait([self = shared_from_this()](boost::system::error_code error) {
      if (!error) self->Start();
    });
  }

  SlowClients& owner_;
  tcp::socket socket_;
  net::steady_timer pause_;
  char byte_[1];
  bool tried_ = false;
};

SlowClients::SlowClients(Options options) : options_(std::move(options)) {
  for (int i = 0; i < options_.connections; ++i) {
    connections_.push_back(std::make_shared<Connection>(*this));
  }
  for (const auto& connection : connections_) connection->Start();
  thread_ = std::thread([this] {
    net::steady_timer deadline(ioc_, options_.deadline);
    deadline.async_wait([this](boost::system::error_code error) {
      if (!error) Stop();
    });
    ioc_.run_for(options_.deadline + std::chrono::seconds(5));
  });
}

SlowClients::~SlowClients() {
  Stop();
  if (thread_.joinable()) thread_.join();
}

bool SlowClients::WaitAllTried(std::chrono::milliseconds timeout) const {
  const auto end = Clock::now() + timeout;
  while (tried_.load() < options_.connections) {
    if (Clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

void SlowClients::Stop() {
  if (stopped_.exchange(true)) return;
  net::post(ioc_, [this] {
    for (const auto& connection : connections_) connection->Close();
    ioc_.stop();
  });
}

PageFetch FetchPage(uint16_t port, const std::string& source, std::chrono::milliseconds timeout) {
  net::io_context ioc;
  tcp::socket socket(ioc);
  PageFetch fetch;
  const auto start = Clock::now();
  boost::system::error_code error;
  socket.open(tcp::v4(), error);
  if (!error) socket.bind(tcp::endpoint(net::ip::make_address(source), 0), error);
  if (error) return fetch;
  std::string received;
  char chunk[16384];
  const std::string request = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  std::function<void(boost::system::error_code, size_t)> on_read =
      [&](boost::system::error_code e, size_t n) {
        received.append(chunk, n);
        if (!e) socket.async_read_some(net::buffer(chunk), on_read);
      };
  socket.async_connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port),
                       [&](boost::system::error_code e) {
                         if (e) return;
                         net::async_write(socket, net::buffer(request),
                                          [&](boost::system::error_code, size_t) {});
                         socket.async_read_some(net::buffer(chunk), on_read);
                       });
  ioc.run_for(timeout);
  fetch.ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  // "HTTP/1.1 200 OK\r\n..."
  if (received.size() >= 12 && received.starts_with("HTTP/1.1 ")) {
    fetch.status = std::stoi(received.substr(9, 3));
  }
  return fetch;
}

}  // namespace tavik::bench
