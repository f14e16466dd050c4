#pragma once

// A WebServer on 127.0.0.1 at a free port, over a FakeHost, running on a
// thread of its own until the harness is destroyed (or Finish is called).

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "fake_host.h"
#include "server/net/listen_address.h"
#include "server/net/server.h"

namespace tavik::server::testing {

inline ServerOptions TestOptions() {
  ServerOptions options;
  options.host = "127.0.0.1";
  options.port = 0;
  return options;
}

class ServerHarness {
 public:
  explicit ServerHarness(ServerOptions options = TestOptions(), size_t flood_bytes = 0)
      : host_(flood_bytes),
        server_(std::move(options), host_),
        thread_([this, returned = std::move(run_returned_)]() mutable {
          server_.Run();
          returned.set_value();
        }) {}
  ~ServerHarness() { Finish(); }

  // Stops the server and waits until Run has returned.
  void Finish() {
    server_.Stop();
    if (thread_.joinable()) thread_.join();
  }
  // Stops the server; whether Run returned within `limit`.
  bool StopWithin(std::chrono::seconds limit) {
    server_.Stop();
    return run_done_.wait_for(limit) == std::future_status::ready;
  }

  uint16_t port() const { return server_.Port(); }
  std::string authority() const { return AuthorityText("127.0.0.1", server_.Port()); }
  std::string origin() const { return "http://" + authority(); }
  FakeHost& host() { return host_; }
  WebServer& server() { return server_; }

 private:
  FakeHost host_;
  WebServer server_;
  std::promise<void> run_returned_;  // moved into thread_, which keeps its promise
  std::future<void> run_done_ = run_returned_.get_future();
  std::thread thread_;
};

}  // namespace tavik::server::testing
