#pragma once

// A load client for tavik-serve: starts the server on a free loopback port
// and holds many conversations with it at once over WebSockets, as browsers
// would, timing every turn from the Enter sent to the first byte of the
// answer and to the next prompt. Loopback only; every wait is bounded.
// Used by bench_server (throughput, latency, memory) and by the server's
// kill test.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavik::load {

using Clock = std::chrono::steady_clock;

// From /proc: the number after `field` (such as "VmRSS:") in the status of
// process `pid`, its number of threads and of open descriptors; -1 when
// unknown.
long StatusFieldOf(pid_t pid, const char* field);
inline long ThreadsOf(pid_t pid) { return StatusFieldOf(pid, "Threads:"); }
long DescriptorsOf(pid_t pid);

// tavik-serve, started with `args` after --listen 127.0.0.1:0, its standard
// error going to `stderr_path`. The constructor returns once the server
// said where it listens (within 10 s), or throws std::runtime_error.
class ServeProcess {
 public:
  ServeProcess(const std::string& program, const std::vector<std::string>& args,
               const std::string& stderr_path);
  ~ServeProcess();  // kills it if it still runs
  ServeProcess(const ServeProcess&) = delete;
  ServeProcess& operator=(const ServeProcess&) = delete;

  uint16_t port() const { return port_; }
  pid_t pid() const { return pid_; }
  void Signal(int signal) const;
  // Waits at most `timeout` for the exit; the wait status, or nullopt.
  std::optional<int> Wait(std::chrono::milliseconds timeout);
  bool Running() const { return running_; }

  // From /proc: the resident set now and at its peak, in KiB, the number
  // of threads and of open descriptors; -1 when unknown.
  long ResidentKiB() const { return StatusFieldOf(pid_, "VmRSS:"); }
  long PeakResidentKiB() const { return StatusFieldOf(pid_, "VmHWM:"); }
  long Threads() const { return ThreadsOf(pid_); }
  long Descriptors() const { return DescriptorsOf(pid_); }

 private:
  pid_t pid_ = -1;
  uint16_t port_ = 0;
  bool running_ = false;
};

// The lines of standard error that start with `prefix` (such as "tavik
// serve: figures:"), in order.
std::vector<std::string> LinesStartingWith(const std::string& path, const std::string& prefix);
// The number before `word` in `line` ("12 commits" -> 12 for "commits"); -1
// when missing.
double NumberBefore(const std::string& line, const std::string& word);

// One turn of one conversation.
struct Turn {
  std::string line;
  Clock::time_point sent;        // the line and its Enter written to the socket
  Clock::time_point first_byte;  // the first byte of the answer read (after "TAVIK> ")
  Clock::time_point done;        // the next prompt read
  bool answered = false;         // first_byte is set: the answer began
  bool finished = false;         // done is set
};

struct ConnectionResult {
  std::string name;
  bool named = false;  // the first prompt came after the name
  std::vector<Turn> turns;  // for a client that stops reading, only `line` and `sent`
  std::string error;  // why it ended before it was closed, if it did
  // The bytes read since the last line was sent, as they came (at most the
  // first 4 KiB): what a check that doubts the last turn can show.
  std::string last_turn_bytes;
};

struct LoadOptions {
  uint16_t port = 0;
  int connections = 1;
  // The name of connection i and its k-th line (k from 0).
  std::function<std::string(int connection)> name = [](int) { return std::string("Zoe"); };
  std::function<std::string(int connection, int turn)> line;
  // 0: each line as soon as the answer to the one before is complete; else a
  // line every `interval` (or at the prompt when the answer took longer),
  // the connections' first lines spread evenly over one interval.
  std::chrono::milliseconds interval{0};
  int max_turns = 1 << 30;  // per connection
  int threads = 4;          // running the client's connections
  // The loopback address the connections come from (such as 127.0.0.3);
  // empty: the system's choice, 127.0.0.1.
  std::string source;
  // A client that stops reading: after its first prompt a connection no
  // longer reads, and sends its lines every `interval` without waiting for
  // the answers, from a socket with a receive buffer of `receive_buffer`
  // bytes (0: the system's).
  bool stop_reading = false;
  int receive_buffer = 0;
  // With it, a client that stops reading sends these control messages (text
  // messages, such as a size) in place of lines.
  std::function<std::string(int connection, int turn)> control;
};

// A set of conversations with one server.
class LoadRun {
 public:
  explicit LoadRun(LoadOptions options);
  ~LoadRun();
  LoadRun(const LoadRun&) = delete;
  LoadRun& operator=(const LoadRun&) = delete;

  // Opens every connection and gives each its name; true once all are at
  // their first prompt, false when some failed or `timeout` passed.
  bool Connect(std::chrono::milliseconds timeout);
  // Starts the turns on every named connection.
  void Go();
  // Waits until `until`, or until every connection has ended by itself
  // (the server went away, each ran its max_turns); true in the second case.
  bool WaitUntil(Clock::time_point until);
  // Closes every connection that is still open and waits (at most 10 s) for
  // them to end.
  void Close();
  // How many connections have ended: closed, broken or done.
  int Ended() const;

  // What each connection did; call after Close.
  std::vector<ConnectionResult> Results() const;
  Clock::time_point started() const { return started_; }

 private:
  class Connection;
  struct Shared;

  std::shared_ptr<Shared> shared_;
  std::vector<std::shared_ptr<Connection>> connections_;
  Clock::time_point started_;
};

// Percentiles (nearest rank) of a sample; 0 for an empty one.
double Percentile(std::vector<double> values, double fraction);

}  // namespace tavik::load
