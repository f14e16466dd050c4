#pragma once

// The network side of the browser front end: an HTTP server that serves the
// embedded page (FindWebAsset) and carries each conversation over a
// WebSocket at /tty, to a ConversationRun of the ConversationHost. It knows
// nothing of what a conversation says. docs/server.md tells the design.
//
//   WebServer server(options, host);      // binds and listens, or throws
//   print server.Url();                    // e.g. http://127.0.0.1:8080/
//   signals -> server.Stop();              // from any thread, never blocks
//   server.Run();                          // returns once stopped and closed

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "server/conversation_host.h"
#include "server/net/visitor_cookie.h"

namespace boost::asio {
class io_context;
}

namespace tavik::server {

struct ServerOptions {
  std::string host = "127.0.0.1";  // an IP literal (ParseListenAddress gives it)
  uint16_t port = 8080;            // 0 picks a free port; Port() tells which
  int max_conversations = 256;     // beyond: the upgrade is accepted, then closed 1013
  // Open connections that are not conversations (a page's requests, idle
  // kept-alive ones); one accepted beyond is closed at once, unanswered. A
  // connection that upgrades stops counting here as it becomes a
  // conversation.
  int max_http_connections = 512;
  // Each visitor's share of the two caps above (a visitor: an IPv4 address,
  // an IPv6 /64), so that one address cannot lock out everyone else. Over
  // it, the same outcome as over the total. The HTTP share goes by the
  // socket's address (no request has been read yet), and a trusted proxy's
  // connections are held only to the total; the conversations' share goes by
  // the address a trusted proxy forwards.
  int max_conversations_per_address = 8;
  int max_http_connections_per_address = 32;
  // IP literals of reverse proxies whose X-Forwarded-For names the visitor
  // of an upgrade (its last entry); WebServer throws std::invalid_argument
  // for one that is not an IP literal. See TrustedProxies.
  std::vector<std::string> trusted_proxies;
  std::chrono::milliseconds idle_timeout = std::chrono::minutes(30);  // no client message: end input
  std::chrono::milliseconds request_timeout = std::chrono::seconds(10);  // for a request head
  std::chrono::milliseconds write_timeout = std::chrono::seconds(30);  // a response, a closing handshake
  // A conversation's closing handshake once the server stops (its queued
  // output included), also one already under way: then the connection is
  // dropped. Short, so that a client that does not read cannot hold the
  // shutdown for the write timeout.
  std::chrono::milliseconds stop_close_timeout = std::chrono::seconds(5);
  // A conversation from which nothing (no message, no answer to a ping) has
  // come for this long is pinged, and dropped when nothing has come as long
  // again: a peer gone without closing (a laptop shut, a route lost) is
  // found within two intervals, a quiet one that answers is never dropped.
  // The same time bounds a closing handshake the WebSocket layer starts on
  // a protocol error. Must be positive.
  std::chrono::milliseconds ping_interval = std::chrono::seconds(20);
  size_t max_request_head = 8 * 1024;       // beyond: the connection is dropped
  size_t max_client_message = 4 * 1024;     // beyond: close 1009
  size_t max_pending_output = 1024 * 1024;  // per connection; beyond: dropped, input ended
  int threads = 2;                          // network threads running the io_context
  // Host names (without port) the server is reached under besides IP
  // literals and localhost, e.g. behind a proxy; see IsAcceptedHost.
  std::vector<std::string> extra_host_names;
  // Where the page's visitor cookies get their keys (net/visitor_cookie.h);
  // null: the kernel's secure generator. Must outlive the server.
  VisitorKeys* visitor_keys = nullptr;
};

struct ServerCore;  // what the connections share (server_core.h)
class Listener;

class WebServer {
 public:
  // Binds options.host:options.port and listens; throws std::runtime_error
  // with a readable reason ("cannot listen on 127.0.0.1:8080: Address
  // already in use") when it cannot. `host` must outlive the server.
  WebServer(ServerOptions options, ConversationHost& host);
  // Stops (as Stop) and waits for the shutdown to finish. Run must have
  // returned, or never been called.
  ~WebServer();
  WebServer(const WebServer&) = delete;
  WebServer& operator=(const WebServer&) = delete;

  uint16_t Port() const;      // the bound port (the chosen one for port 0)
  std::string Url() const;    // "http://127.0.0.1:8080/", "http://[::1]:8080/"

  // Runs the network on options.threads threads (the calling one among them)
  // until Stop has finished: returns after every connection is closed and
  // host.StopAll() has returned. Call it once.
  void Run();

  // Graceful shutdown, from any thread (a signal handler on Context() as
  // well), any number of times; returns at once. Stops accepting, closes the
  // HTTP connections, gives a conversation's close already under way the
  // stop_close_timeout, calls host.StopAll() on a thread of its own (running
  // turns finish, their output is still sent), then closes every
  // conversation with 1001 after its queued output, each within the
  // stop_close_timeout.
  void Stop();

  // The io_context the network runs on, for the program's signal_set.
  boost::asio::io_context& Context();

 private:
  std::unique_ptr<ServerCore> core_;
  std::shared_ptr<Listener> listener_;
  uint16_t port_ = 0;
  std::atomic<bool> stop_requested_{false};
  std::mutex stopper_mutex_;  // guards stopper_: Stop and Run may be on two threads
  std::thread stopper_;       // calls host.StopAll() and closes what is left
};

}  // namespace tavik::server
