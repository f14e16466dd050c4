#pragma once

// The operator's listener (ServerOptions::metrics_host): GET /metrics
// answers the counters in the text exposition format, GET /healthz 200 "ok"
// while the server listens and its host says it is healthy, 503 otherwise.
// One request a connection, each within the request and write limits, at
// most kMetricsConnections at once (one more is closed unanswered). It
// stops with the server's own listener; a shutdown closes its connections.

#include <boost/asio/ip/tcp.hpp>
#include <cstdint>
#include <memory>

#include "server/net/server_core.h"
#include "server/net/slot_count.h"

namespace tavik::server {

inline constexpr int kMetricsConnections = 16;

class MetricsListener : public std::enable_shared_from_this<MetricsListener> {
 public:
  // Binds and listens; throws boost::system::system_error.
  MetricsListener(ServerCore& core, const boost::asio::ip::tcp::endpoint& endpoint);
  uint16_t Port() const;
  void Start();
  void Close();  // from any thread

 private:
  void Accept();

  ServerCore& core_;
  boost::asio::ip::tcp::acceptor acceptor_;
  SlotCount slots_{kMetricsConnections};
};

}  // namespace tavik::server
