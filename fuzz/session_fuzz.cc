// The server's message handling on any bytes a client can send: each input
// is what one client writes on one connection, from its request head on
// (an upgrade to /tty followed by WebSocket frames, say), and then it stops
// writing. The real HttpSession and TtySession read it from one end of a
// local socket pair (no network) and answer on it, against a host whose
// runs echo the keys they get, and the small page of fuzz_page.cc. Promises checked:
//   - whatever the server writes back starts as an HTTP response;
//   - the connection ends by itself once the client stops writing, and
//     then the server's socket is closed and the conversation's slot free;
//   - a run only hears of sizes within the limits.
// The rules and the parsers alone are server_fuzz's.

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "broken.h"
#include "server/net/client_message.h"
#include "server/net/http_session.h"
#include "server/net/server_core.h"

using namespace tavik::server;
using tavik::fuzzing::Broken;

namespace {

// Runs that echo their keys as output and close with 1000 when the input
// ends, as a conversation does.
class EchoHost : public ConversationHost {
 public:
  std::shared_ptr<ConversationRun> StartRun(std::shared_ptr<ConnectionSink> sink,
                                            const Visitor&) override {
    return std::make_shared<Run>(std::move(sink));
  }
  void StopAll() override {}

 private:
  class Run : public ConversationRun {
   public:
    explicit Run(std::shared_ptr<ConnectionSink> sink) : sink_(std::move(sink)) {}
    void TakeKeys(std::string_view bytes) override { sink_->SendOutput(bytes); }
    void Resize(int columns, int rows) override {
      if (columns < kMinColumns || columns > kMaxColumns || rows < kMinRows || rows > kMaxRows) {
        Broken("a run hears only of sizes within the limits");
      }
    }
    void EndInput() override { sink_->Close(1000, "bye"); }

   private:
    std::shared_ptr<ConnectionSink> sink_;
  };
};

void WriteSome(int fd, std::string_view& left) {
  while (!left.empty()) {
    const ssize_t n = ::send(fd, left.data(), left.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN) left = {};  // the server closed: the rest is not read
      return;
    }
    left.remove_prefix(static_cast<size_t>(n));
  }
}

// Reads what the server wrote; false once it closed its end.
bool ReadSome(int fd, std::string& answer) {
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n > 0) {
      // Only the start is checked; a long echo need not be kept.
      if (answer.size() < 64) answer.append(buffer, static_cast<size_t>(n));
      continue;
    }
    if (n == 0) return false;
    if (errno == EINTR) continue;
    return errno == EAGAIN;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  EchoHost host;
  ServerOptions options;
  options.max_request_head = 2048;
  options.max_client_message = 1024;
  options.max_pending_output = 4096;
  // Short limits, so that a connection the client leaves hanging (a head
  // never finished, a closing handshake never answered) ends soon.
  options.request_timeout = std::chrono::milliseconds(100);
  options.write_timeout = std::chrono::milliseconds(100);
  options.ping_interval = std::chrono::milliseconds(100);
  options.max_conversations = 1;  // a slot not given back shows as a full server
  auto core = std::make_unique<ServerCore>(options, host);
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, ends) != 0) {
    Broken("a socket pair");
  }
  const auto peer = boost::asio::ip::make_address("127.0.0.1");
  {
    boost::asio::ip::tcp::socket socket(boost::asio::make_strand(core->ioc));
    socket.assign(boost::asio::ip::tcp::v4(), ends[0]);
    std::make_shared<HttpSession>(std::move(socket), *core, core->http_slots.Admit(KeyOf(peer)),
                                  peer)
        ->Start();
  }
  // A client waits for the answer to its first request head before it
  // sends more (the frames after an upgrade): the bytes up to the first
  // blank line go first, the rest once the server has gone quiet.
  const size_t head_end = bytes.find("\r\n\r\n");
  std::string_view first = head_end == std::string_view::npos ? bytes : bytes.substr(0, head_end + 4);
  std::string_view rest = bytes.substr(first.size());
  std::string answer;
  int phase = 0;  // 0: the first head is written, 1: the rest, 2: the client's end is shut
  bool open = true;
  int quiet = 0;  // rounds in a row in which nothing ran
  // Every round runs what is ready and writes the client's bytes as far as
  // the socket takes them. Once a part is written and the server has gone
  // quiet (its answers sent), the next part goes; after the last, the
  // client's end is shut for writing, as a client that goes away. A
  // connection still open two seconds on did not end within its time limits.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (open && std::chrono::steady_clock::now() < deadline) {
    std::string_view& part = phase == 0 ? first : rest;
    WriteSome(ends[1], part);
    const size_t ran = core->ioc.poll();
    open = ReadSome(ends[1], answer);
    quiet = ran == 0 ? quiet + 1 : 0;
    if (phase < 2 && part.empty() && quiet >= 2) {
      if (++phase == 2) ::shutdown(ends[1], SHUT_WR);
      quiet = 0;
    }
    if (ran == 0 && open) {
      pollfd ready{ends[1], POLLIN, 0};
      ::poll(&ready, 1, 1);
    }
  }
  if (open) Broken("the connection ends within its time limits once the client stops writing");
  // The client saw the end of the server's writing; the server's own end
  // closes once its closing handshake has read the client's.
  while (::fcntl(ends[0], F_GETFD) != -1 && std::chrono::steady_clock::now() < deadline) {
    if (core->ioc.poll() == 0) ::usleep(1000);
  }
  if (::fcntl(ends[0], F_GETFD) != -1) Broken("the server's socket is closed when its connection ends");
  if (core->conversation_slots.Visitors() != 0 || !core->conversation_slots.Admit(KeyOf(peer)).held()) {
    Broken("the conversation's slot is free when its connection ends");
  }
  if (!answer.empty() && !answer.starts_with(std::string_view("HTTP/1.").substr(0, answer.size()))) {
    Broken("the server answers with an HTTP response first");
  }
  core->work.reset();
  core.reset();
  ::close(ends[1]);
  return 0;
}
