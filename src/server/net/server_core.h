#pragma once

// What the listener and the connections of one WebServer share: the options,
// the host, the io_context and the register of open connections through
// which a shutdown reaches them. Internal to the server.

#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "server/conversation_host.h"
#include "server/net/server.h"
#include "server/net/address_slots.h"
#include "server/net/client_address.h"

namespace tavik::server {

// An open connection, as a shutdown sees it.
class Connection {
 public:
  virtual ~Connection() = default;
  // From any thread, as the server starts stopping: an HTTP connection
  // closes; a conversation whose close is already under way gets the
  // shutdown's deadline for it.
  virtual void StopComing() = 0;
  // From any thread, once the host's runs have finished: a conversation
  // closes with 1001 once its queued output is sent, within the shutdown's
  // deadline; an HTTP connection closes.
  virtual void Shutdown() = 0;
};

struct ServerCore {
  ServerCore(ServerOptions options_in, ConversationHost& host_in)
      : options(std::move(options_in)),
        host(host_in),
        proxies(options.trusted_proxies),
        conversation_slots(options.max_conversations, options.max_conversations_per_address),
        http_slots(options.max_http_connections, options.max_http_connections_per_address) {}

  // Enters a connection in the register; false once the shutdown has taken
  // its last look at the register (the caller then closes at once).
  bool Register(std::weak_ptr<Connection> connection, bool conversation, uint64_t& id) {
    std::lock_guard lock(mutex);
    if (sealed || (!conversation && stopping)) return false;
    id = ++last_id;
    connections[id] = std::move(connection);
    return true;
  }
  void Unregister(uint64_t id) {
    std::lock_guard lock(mutex);
    connections.erase(id);
  }
  // Calls `step` (StopComing or Shutdown) on every registered connection;
  // with `seal`, no connection registers after it.
  void TellConnections(void (Connection::*step)(), bool seal) {
    std::vector<std::shared_ptr<Connection>> open;
    {
      std::lock_guard lock(mutex);
      sealed = sealed || seal;
      for (auto& [id, entry] : connections) {
        if (std::shared_ptr<Connection> connection = entry.lock()) {
          open.push_back(std::move(connection));
        }
      }
    }
    for (const std::shared_ptr<Connection>& connection : open) (*connection.*step)();
  }

  const ServerOptions options;
  ConversationHost& host;
  SystemVisitorKeys system_visitor_keys;
  VisitorKeys& visitor_keys() {
    return options.visitor_keys != nullptr ? *options.visitor_keys : system_visitor_keys;
  }
  std::atomic<bool> stopping{false};
  const TrustedProxies proxies;
  ConnectionCap conversation_slots;  // connections holding a conversation
  ConnectionCap http_slots;          // accepted connections not (yet) a conversation

 private:
  std::mutex mutex;
  std::unordered_map<uint64_t, std::weak_ptr<Connection>> connections;
  uint64_t last_id = 0;
  bool sealed = false;

 public:
  // Last, so that it goes first: handlers it destroys unregister their
  // connections from the register above.
  boost::asio::io_context ioc;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work{ioc.get_executor()};
};

}  // namespace tavik::server
