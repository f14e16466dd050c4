/*
 * Starts a server as a child process and holds many WebSocket conversations with it, noting for
 * each line when it was sent, when the answer began and when the prompt came back. ServeProcess
 * finds the port from the child's first line of output; LoadRun runs the connections on a pool of
 * threads. A connection is a state machine whose handlers share a strand, so its fields need no
 * lock; the counters the calling thread waits on do. The order is Connect, Go, WaitUntil, Close,
 * then Results, which reads without a lock and relies on Close having joined the threads.
 */
#include "load_client.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace tavik::load {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;

// ---- The server process ----

ServeProcess::ServeProcess(const std::string& program, const std::vector<std::string>& args,
                           const std::string& stderr_path) {
  int out[2];
  // Close-on-exec keeps both pipe ends out of the child; the dup2 below gives it the write end as
  // its stdout, without that flag.
  if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  std::vector<std::string> words = {program, "--listen", "127.0.0.1:0"};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderr_path.c_str(),
                                   O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  const int spawned = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (spawned != 0) {
    ::close(out[0]);
    throw std::runtime_error("cannot start " + program + ": " + std::strerror(spawned));
  }
  running_ = true;
  // "Tavik is listening on http://127.0.0.1:PORT/"
  std::string said;
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (said.find('\n') == std::string::npos && Clock::now() < deadline) {
    pollfd ready{out[0], POLLIN, 0};
    if (::poll(&ready, 1, 100) <= 0) continue;
    char buffer[256];
    const ssize_t n = ::read(out[0], buffer, sizeof buffer);
    // End of file or an error. The parent closed its own write end above, so a child that exits
    // early ends the loop here instead of at the deadline.
    if (n <= 0) break;
    said.append(buffer, static_cast<size_t>(n));
  }
  ::close(out[0]);
  // Only the first line: the metrics listener's line may come in the same read.
  said = said.substr(0, said.find('\n'));
  const size_t colon = said.rfind(':');
  if (said.find("listening on") == std::string::npos || colon == std::string::npos) {
    // A destructor does not run for an object whose constructor threw, so the child is killed and
    // reaped here.
    Signal(SIGKILL);
    Wait(std::chrono::seconds(5));
    throw std::runtime_error("the server did not say where it listens: '" + said + "'");
  }
  port_ = static_cast<uint16_t>(std::atoi(said.c_str() + colon + 1));
}

ServeProcess::~ServeProcess() {
  if (!running_) return;
  Signal(SIGKILL);
  Wait(std::chrono::seconds(10));
}

void ServeProcess::Signal(int signal) const {
  // Once Wait has reaped the child its pid may belong to another process, so nothing is sent then.
  if (running_) ::kill(pid_, signal);
}

// Polls every 2 ms, as waitpid has no timeout of its own. Returns the raw wait status, to be taken
// apart with WIFEXITED and the like, or nothing when the child still runs at the deadline or was
// reaped before. A timeout of 0 still looks once.
std::optional<int> ServeProcess::Wait(std::chrono::milliseconds timeout) {
  if (!running_) return std::nullopt;
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      running_ = false;
      return status;
    }
    if (done < 0 && errno != EINTR) return std::nullopt;
    if (Clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// Gives -1 when the process or the field is not there. The field needs its colon: with "VmRSS:"
// the line "VmRSS:   5120 kB" gives 5120, while without it atol would stop at the colon and give
// 0.
long StatusFieldOf(pid_t pid, const char* field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(field)) return std::atol(line.c_str() + std::strlen(field));
  }
  return -1;
}

long DescriptorsOf(pid_t pid) {
  std::error_code error;
  long count = 0;
  for (std::filesystem::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", error), end;
       !error && it != end; it.increment(error)) {
    ++count;
  }
  return error ? -1 : count;
}

std::vector<std::string> LinesStartingWith(const std::string& path, const std::string& prefix) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with(prefix)) lines.push_back(line);
  }
  return lines;
}

// Walks back from the first " word" over digits and dots: in "40 lines in 12.5 ms" the word ms
// gives 12.5 and lines gives 40. Returns -1 when the word is absent or no number stands right
// before it; a minus sign is not taken.
double NumberBefore(const std::string& line, const std::string& word) {
  const size_t at = line.find(" " + word);
  if (at == std::string::npos) return -1;
  size_t start = at;
  while (start > 0 && (std::isdigit(static_cast<unsigned char>(line[start - 1])) ||
                       line[start - 1] == '.')) {
    --start;
  }
  if (start == at) return -1;
  return std::atof(line.substr(start, at - start).c_str());
}

// Nearest rank: of 10 values, 0.5 gives rank 5, the fifth smallest, and 0.95 gives ceil(9.5) = 10,
// the largest. The clamp turns the rank 0 of a fraction 0 into 1. The values are taken by copy
// because they are sorted; an empty list gives 0.
double Percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t rank = static_cast<size_t>(std::ceil(fraction * static_cast<double>(values.size())));
  return values[std::clamp<size_t>(rank, 1, values.size()) - 1];
}

// ---- The conversations ----

struct LoadRun::Shared {
  explicit Shared(LoadOptions options_in) : options(std::move(options_in)) {}

  void Note(int& counter) {
    {
      std::lock_guard lock(mutex);
      ++counter;
    }
    changed.notify_all();
  }

  // Read from several io threads without a lock, which works because it is const; line and control
  // are called there too and must stand concurrent calls.
  const LoadOptions options;
  net::io_context ioc;
  // Keeps run() from returning while there is nothing to do; the threads start before Connect
  // posts the first work.
  net::executor_work_guard<net::io_context::executor_type> work{ioc.get_executor()};
  std::vector<std::thread> threads;
  Clock::time_point go_time;

  mutable std::mutex mutex;  // guards the counters
  std::condition_variable changed;
  int named = 0;
  int ended = 0;
};

namespace {

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

constexpr std::string_view kNameQuestion = "name?";
constexpr std::string_view kInputPrompt = "> ";
constexpr std::string_view kAnswerPrompt = "TAVIK> ";
// What the console writes at the prompt when the input ends before a line.
constexpr std::string_view kEndOfInput = "BYE\r\n";
constexpr size_t kLastTurnBytes = 4096;

}  // namespace

// One visitor. It waits for the name question, gives its name, and then per turn waits for the
// answer's prompt, the first byte after it and its own prompt again. Handlers run on the stream's
// strand and hold a shared pointer, which keeps the connection alive for them. At most one read
// and one write are under way. Shared is held by reference and must live longer.
class LoadRun::Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(Shared& shared, int index)
      : shared_(shared),
        index_(index),
        ws_(net::make_strand(shared.ioc)),
        timer_(ws_.get_executor()) {
    result_.name = shared.options.name(index);
    prompt_ = Upper(result_.name) + "> ";
  }

  void Start() {
    net::post(ws_.get_executor(), [self = shared_from_this()] { self->Open(); });
  }
  void Go() {
    net::post(ws_.get_executor(), [self = shared_from_this()] {
      self->go_ = true;
      // When the name is not yet accepted, Scan starts the first turn itself on seeing go_.
      if (self->phase_ == Phase::kReady || self->phase_ == Phase::kBlind) self->ScheduleTurn();
    });
  }
  void Close() {
    net::post(ws_.get_executor(), [self = shared_from_this()] { self->CloseNow(); });
  }
  const ConnectionResult& result() const { return result_; }

 private:
  enum class Phase {
    kConnecting,
    kAwaitNameQuestion,
    kAwaitNamePrompt,
    kAwaitFirstPrompt,
    kReady,
    kAwaitAnswer,
    kAwaitFirstByte,
    kAwaitPrompt,
    kBlind,  // no longer reading: sends its lines on a timer
    kDone
  };

  void Open() {
    auto& socket = beast::get_lowest_layer(ws_);
    beast::error_code ignored;
    // The socket is opened by hand just when something must be set on it before connecting;
    // otherwise async_connect opens it. The receive buffer belongs here because TCP settles its
    // window scale in the connecting handshake.
    if (shared_.options.receive_buffer > 0 || !shared_.options.source.empty()) {
      socket.socket().open(tcp::v4(), ignored);
    }
    if (shared_.options.receive_buffer > 0) {
      socket.socket().set_option(net::socket_base::receive_buffer_size(shared_.options.receive_buffer),
                                 ignored);
    }
    if (!shared_.options.source.empty()) {
      beast::error_code error;
      socket.socket().bind(tcp::endpoint(net::ip::make_address(shared_.options.source, error), 0),
                           error);
      if (error) return End("bind to " + shared_.options.source + ": " + error.message());
    }
    // This limit covers the connect and the handshake after it, until OnHandshake lifts it.
    socket.expires_after(std::chrono::seconds(20));
    socket.async_connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), shared_.options.port),
                         [self = shared_from_this()](beast::error_code error) {
                           self->OnConnect(error);
                         });
  }

  void OnConnect(beast::error_code error) {
    if (error) return End("connect: " + error.message());
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().set_option(tcp::no_delay(true), ignored);
    const std::string authority = "127.0.0.1:" + std::to_string(shared_.options.port);
    ws_.set_option(websocket::stream_base::decorator(
        [origin = "http://" + authority](websocket::request_type& request) {
          request.set(beast::http::field::origin, origin);
        }));
    ws_.async_handshake(authority, "/tty", [self = shared_from_this()](beast::error_code e) {
      self->OnHandshake(e);
    });
  }

  void OnHandshake(beast::error_code error) {
    if (error) return End("handshake: " + error.message());
    // From here the WebSocket stream keeps its own timeouts, which must not compete with those of
    // the TCP stream below it.
    beast::get_lowest_layer(ws_).expires_never();
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::client));
    ws_.binary(true);
    open_ = true;
    phase_ = Phase::kAwaitNameQuestion;
    // A Close may have arrived while the handshake's completion was already queued, too late to
    // make it fail.
    if (closing_) return CloseNow();
    Read();
  }

  void Read() {
    ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code error, size_t) {
      self->OnRead(error);
    });
  }

  void OnRead(beast::error_code error) {
    if (error) {
      return End(closing_ || error == websocket::error::closed ? "" : "read: " + error.message());
    }
    const Clock::time_point now = Clock::now();
    if (!result_.turns.empty()) {
      const std::string bytes = beast::buffers_to_string(buffer_.data());
      std::string& kept = result_.last_turn_bytes;
      // Keeps up to 4096 bytes of a turn: with 4000 kept, 200 more add 96. The inner min keeps the
      // subtraction from wrapping below zero.
      kept.append(bytes, 0, std::min(bytes.size(), kLastTurnBytes - std::min(kept.size(), kLastTurnBytes)));
    }
    // A typo comes as the wrong character and a backspace right after it:
    // the backspace takes it back, so that the texts looked for are found.
    for (const char c : beast::buffers_to_string(buffer_.data())) {
      if (c == '\b' && !window_.empty()) {
        window_.pop_back();
      } else {
        window_ += c;
      }
    }
    buffer_.consume(buffer_.size());
    Scan(now);
    if (phase_ != Phase::kBlind) Read();
  }

  // Finds `text` in what was read and drops everything up to its end; when
  // it is not there, keeps only what may be its start, and a little more
  // for the backspaces of typos still to come.
  bool Take(std::string_view text) {
    const size_t at = window_.find(text);
    if (at == std::string::npos) {
      // Looking for "name?" leaves the last 21 bytes: 5 for the text and 16 to spare.
      const size_t keep = text.size() + 16;
      if (window_.size() > keep) window_.erase(0, window_.size() - keep);
      return false;
    }
    window_.erase(0, at + text.size());
    return true;
  }

  // Goes round until a phase needs more bytes, since one read can hold the texts of several
  // phases. Steps taken from the same read get the same time, so first_byte and done can be equal.
  void Scan(Clock::time_point now) {
    for (;;) {
      switch (phase_) {
        case Phase::kAwaitNameQuestion:
          if (!Take(kNameQuestion)) return;
          phase_ = Phase::kAwaitNamePrompt;
          break;
        case Phase::kAwaitNamePrompt:
          // Keys sent before the line input's own prompt would be thrown
          // away with the type-ahead.
          if (!Take(kInputPrompt)) return;
          phase_ = Phase::kAwaitFirstPrompt;
          Send(result_.name + "\r");
          break;
        case Phase::kAwaitFirstPrompt:
          if (!Take(prompt_)) return;
          result_.named = true;
          phase_ = shared_.options.stop_reading ? Phase::kBlind : Phase::kReady;
          shared_.Note(shared_.named);
          if (go_) ScheduleTurn();
          break;
        case Phase::kAwaitAnswer: {
          // What comes before the answer's prompt: the echo of the line, or
          // BYE when the conversation took the end of its input (the server
          // is stopping) in place of the line, and this answer is its
          // goodbye. No line typed here ends in BYE.
          const size_t at = window_.find(kAnswerPrompt);
          const bool goodbye =
              at != std::string::npos && window_.substr(0, at).find(kEndOfInput) != std::string::npos;
          if (!Take(kAnswerPrompt)) return;
          if (goodbye) {
            ending_ = true;
            phase_ = Phase::kReady;
            return;
          }
          phase_ = Phase::kAwaitFirstByte;
          break;
        }
        case Phase::kAwaitFirstByte:
          if (window_.empty()) return;
          result_.turns.back().first_byte = now;
          result_.turns.back().answered = true;
          phase_ = Phase::kAwaitPrompt;
          break;
        case Phase::kAwaitPrompt:
          if (!Take(prompt_)) return;
          result_.turns.back().done = now;
          result_.turns.back().finished = true;
          phase_ = Phase::kReady;
          // With an interval of 0 this sends the next line at once, and the loop goes on in
          // kAwaitAnswer.
          ScheduleTurn();
          break;
        case Phase::kReady:
          // At its prompt the server writes only when the conversation's
          // input ended (the server is stopping): BYE and then its goodbye.
          // Seen before this connection's next line (while it waits for Go
          // or its interval), the goodbye must not be taken for that line's
          // answer.
          if (window_.find(kEndOfInput) != std::string::npos) {
            ending_ = true;
            window_.clear();
          } else if (window_.size() >= kEndOfInput.size()) {
            // Keeps the last 4 bytes, enough for "BYE\r" whose line feed is still to come.
            window_.erase(0, window_.size() - (kEndOfInput.size() - 1));  // a BYE in two reads
          }
          return;
        case Phase::kConnecting:
        case Phase::kBlind:
        case Phase::kDone:
          window_.clear();
          return;
      }
    }
  }

  void ScheduleTurn() {
    if (phase_ == Phase::kBlind) return SendBlind();
    if (!go_ || closing_ || ending_ || phase_ != Phase::kReady) return;
    const int turn = static_cast<int>(result_.turns.size());
    if (turn >= shared_.options.max_turns) return CloseNow();
    const auto interval = shared_.options.interval;
    if (interval.count() == 0) return StartTurn();
    // The first lines are spread over one interval: with 1000 ms and 10 connections, index 3
    // starts 300 ms after Go. Later lines are due one interval after the previous was sent, so an
    // answer slower than that is followed at once by the next line, and lost time is not made up.
    const Clock::time_point when =
        turn == 0 ? shared_.go_time + interval * index_ / shared_.options.connections
                  : result_.turns.back().sent + interval;
    if (when <= Clock::now()) return StartTurn();
    timer_.expires_at(when);
    timer_.async_wait([self = shared_from_this()](beast::error_code error) {
      if (!error) self->StartTurn();
    });
  }

  void StartTurn() {
    if (closing_ || phase_ != Phase::kReady) return;
    Turn turn;
    turn.line = shared_.options.line(index_, static_cast<int>(result_.turns.size()));
    turn.sent = Clock::now();
    result_.turns.push_back(std::move(turn));
    result_.last_turn_bytes.clear();
    phase_ = Phase::kAwaitAnswer;
    Send(result_.turns.back().line + "\r");
  }

  // A line every interval, answered or not; the turn counts only as sent.
  void SendBlind() {
    if (!go_ || closing_ || phase_ != Phase::kBlind) return;
    if (static_cast<int>(result_.turns.size()) >= shared_.options.max_turns) return CloseNow();
    const int k = static_cast<int>(result_.turns.size());
    Turn turn;
    const bool control = static_cast<bool>(shared_.options.control);
    turn.line = control ? shared_.options.control(index_, k) : shared_.options.line(index_, k);
    turn.sent = Clock::now();
    // Recorded even when the queue below is full and the line is left out, so the number of turns
    // tells the pace and not what was written.
    result_.turns.push_back(turn);
    // Not queued behind a write that the server does not take.
    if (outgoing_.size() < 4) {
      ws_.text(control);
      Send(control ? turn.line : turn.line + "\r");
    }
    // At least 1 ms, so that an interval of 0 does not keep the thread busy without pause.
    timer_.expires_after(std::max(shared_.options.interval, std::chrono::milliseconds(1)));
    timer_.async_wait([self = shared_from_this()](beast::error_code error) {
      if (!error) self->SendBlind();
    });
  }

  void Send(std::string keys) {
    // The stream allows one write at a time, so keys wait here. A deque does not move its elements
    // on push_back, so the buffer of the write under way stays valid until its handler pops it.
    outgoing_.push_back(std::move(keys));
    if (!writing_) WriteNext();
  }

  void WriteNext() {
    if (outgoing_.empty() || !open_ || phase_ == Phase::kDone) return;
    writing_ = true;
    ws_.async_write(net::buffer(outgoing_.front()),
                    [self = shared_from_this()](beast::error_code error, size_t) {
                      self->writing_ = false;
                      self->outgoing_.pop_front();
                      if (error) {
                        // The read loop sees the end; without one, it is seen here.
                        if (self->phase_ == Phase::kBlind) self->End("write: " + error.message());
                        return;
                      }
                      // Takes up a close that CloseNow put off because of this write; what is
                      // still queued is dropped.
                      if (self->closing_) return self->CloseNow();
                      self->WriteNext();
                    });
  }

  // May be called repeatedly: the flags make it send one close. Before the handshake is done it
  // cuts the socket, during a write it leaves the rest to the write's handler, and otherwise it
  // starts the closing handshake. closing_ and the cancelled timer keep new turns from starting
  // meanwhile.
  void CloseNow() {
    closing_ = true;
    timer_.cancel();
    if (phase_ == Phase::kDone) return;
    if (!open_) {
      if (phase_ != Phase::kConnecting) return;
      beast::get_lowest_layer(ws_).close();  // the connect or handshake fails
      return;
    }
    if (writing_ || close_sent_) return;  // after the write, or already
    close_sent_ = true;
    ws_.async_close(websocket::close_code::normal, [self = shared_from_this()](beast::error_code) {
      // A blind connection has no read under way to see the close arrive, so it ends itself.
      if (self->phase_ == Phase::kBlind) {
        beast::get_lowest_layer(self->ws_).close();
        return self->End("");
      }
      // The read loop ends with the closing handshake; a connection that
      // does not finish it soon is cut.
      self->timer_.expires_after(std::chrono::seconds(3));
      self->timer_.async_wait([self](beast::error_code error) {
        if (!error && self->phase_ != Phase::kDone) beast::get_lowest_layer(self->ws_).close();
      });
    });
  }

  void End(std::string error) {
    // The first reason wins, and the connection is counted as ended once even when a read and a
    // write both fail.
    if (phase_ == Phase::kDone) return;
    phase_ = Phase::kDone;
    result_.error = std::move(error);
    timer_.cancel();
    shared_.Note(shared_.ended);
  }

  Shared& shared_;
  const int index_;
  websocket::stream<beast::tcp_stream> ws_;
  net::steady_timer timer_;
  beast::flat_buffer buffer_;
  std::string window_;  // what was read and not yet matched
  std::string prompt_;  // "ZOE> "
  std::deque<std::string> outgoing_;
  Phase phase_ = Phase::kConnecting;
  bool open_ = false;
  bool writing_ = false;
  bool go_ = false;
  bool closing_ = false;
  bool close_sent_ = false;
  bool ending_ = false;  // the conversation is saying goodbye
  ConnectionResult result_;
};

LoadRun::LoadRun(LoadOptions options) : shared_(std::make_shared<Shared>(std::move(options))) {
  for (int i = 0; i < shared_->options.connections; ++i) {
    connections_.push_back(std::make_shared<Connection>(*shared_, i));
  }
  for (int i = 0; i < std::max(shared_->options.threads, 1); ++i) {
    shared_->threads.emplace_back([shared = shared_.get()] { shared->ioc.run(); });
  }
}

LoadRun::~LoadRun() {
  shared_->work.reset();
  // Handlers still waiting are not run any more. After Close the list of threads is empty and the
  // loop does nothing.
  shared_->ioc.stop();
  for (std::thread& thread : shared_->threads) thread.join();
}

bool LoadRun::Connect(std::chrono::milliseconds timeout) {
  for (const auto& connection : connections_) connection->Start();
  const int n = shared_->options.connections;
  std::unique_lock lock(shared_->mutex);
  // A connection that fails before its prompt counts in ended, so the wait need not run to its
  // timeout; the result is false then.
  shared_->changed.wait_for(lock, timeout, [&] { return shared_->named + shared_->ended >= n; });
  return shared_->named == n;
}

void LoadRun::Go() {
  started_ = Clock::now();
  shared_->go_time = started_;
  for (const auto& connection : connections_) connection->Go();
}

bool LoadRun::WaitUntil(Clock::time_point until) {
  const int n = shared_->options.connections;
  std::unique_lock lock(shared_->mutex);
  return shared_->changed.wait_until(lock, until, [&] { return shared_->ended >= n; });
}

void LoadRun::Close() {
  for (const auto& connection : connections_) connection->Close();
  // Gives the closing handshakes up to 10 seconds; stopping the context then cuts off what is
  // left. After the join no handler changes a result any more, and with the context stopped the
  // run cannot be used again.
  WaitUntil(Clock::now() + std::chrono::seconds(10));
  shared_->work.reset();
  shared_->ioc.stop();
  for (std::thread& thread : shared_->threads) thread.join();
  shared_->threads.clear();
}

int LoadRun::Ended() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->ended;
}

std::vector<ConnectionResult> LoadRun::Results() const {
  std::vector<ConnectionResult> results;
  for (const auto& connection : connections_) results.push_back(connection->result());
  return results;
}

}  // namespace tavik::load
