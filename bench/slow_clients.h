#pragma once

// What an attacker holding a server's HTTP slots does: many connections
// from one loopback address, each sending the first byte of a request and
// then nothing; a connection the server closes is opened again after a
// pause. On a thread of its own from the constructor until Stop, the
// destructor or the deadline; loopback only, bounded in connections and
// seconds. Also one page fetch from a given address, timed.

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace tavik::bench {

class SlowClients {
 public:
  struct Options {
    uint16_t port = 0;               // of 127.0.0.1
    std::string source = "127.0.0.2";
    int connections = 600;
    std::chrono::milliseconds reconnect_pause{100};
    std::chrono::seconds deadline{120};  // it stops by itself then
  };

  explicit SlowClients(Options options);
  ~SlowClients();
  SlowClients(const SlowClients&) = delete;
  SlowClients& operator=(const SlowClients&) = delete;

  // Waits until each connection has been made and has sent its byte at
  // least once; false when `timeout` passes first.
  bool WaitAllTried(std::chrono::milliseconds timeout) const;
  int OpenNow() const { return open_.load(); }             // connected and not closed yet
  long Connects() const { return connects_.load(); }       // connections made since the start
  long ClosedByServer() const { return closed_.load(); }   // of them, ended by the server
  void Stop();

 private:
  class Connection;

  const Options options_;
  boost::asio::io_context ioc_;
  std::vector<std::shared_ptr<Connection>> connections_;
  std::atomic<int> open_{0};
  std::atomic<int> tried_{0};
  std::atomic<long> connects_{0};
  std::atomic<long> closed_{0};
  std::atomic<bool> stopped_{false};
  std::thread thread_;
};

// One GET / from `source` to 127.0.0.1:port with Connection: close: the
// status of the answer (0 when none came within `timeout`) and the time
// from the connect to the end of the answer.
struct PageFetch {
  int status = 0;
  double ms = 0;
};
PageFetch FetchPage(uint16_t port, const std::string& source, std::chrono::milliseconds timeout);

}  // namespace tavik::bench
