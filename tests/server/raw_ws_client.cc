/*
 * Speaks HTTP and WebSocket by hand over a loopback socket, so that a test decides each byte sent
 * and when anything is read. After construction, Upgrade comes first, then frames go out through
 * Send and come in through ReadFrame. Received bytes pass through FillBuffer into one buffer, from
 * whose front the readers take what they have parsed. A descriptor of -1 means no connection, and
 * sending and reading then fail at once. Two helpers count the process's open descriptors.
 */
#include "raw_ws_client.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <thread>

namespace tavik::server::testing {

// Counts the entries of /proc/self/fd, or returns -1 when it cannot be opened.
int OpenDescriptors() {
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return -1;
  int count = 0;
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] != '.') ++count;
  }
  ::closedir(dir);
  // Reading the directory takes a descriptor that is listed too: with 0, 1 and 2 open, four
  // entries are seen and 3 is returned.
  return count - 1;  // the directory's own
}

// Waits for exactly `count`, so fewer descriptors do not satisfy it either. The count is checked
// at least once, even with a zero limit.
bool DescriptorsBackTo(int count, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (OpenDescriptors() == count) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

RawWsClient::RawWsClient(uint16_t port, int receive_buffer) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Must come before connect, because TCP settles its window scaling in the handshake.
  if (fd_ >= 0 && receive_buffer > 0) {
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd_ >= 0 && ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    Abandon();
  }
}

RawWsClient::~RawWsClient() { Abandon(); }

// Returns the HTTP status, or 0 if no complete head came within five seconds. Origin is made from
// the same authority as Host, as the server's origin rule asks.
int RawWsClient::Upgrade(std::string_view authority) {
  const std::string host(authority);
  if (!Send("GET /tty HTTP/1.1\r\nHost: " + host + "\r\nOrigin: http://" + host +
            "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n")) {
    return 0;
  }
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  size_t end;
  while ((end = buffer_.find("\r\n\r\n")) == std::string::npos) {
    if (FillBuffer(until) != Fill::kMore) return 0;
  }
  const std::string head = buffer_.substr(0, end);
  // Only the head is removed: frames sent right behind the answer may already be here, and
  // ReadFrame needs them.
  buffer_.erase(0, end + 4);
  // "HTTP/1.1 101 ..."
  return head.size() >= 12 ? std::atoi(head.substr(9, 3).c_str()) : 0;
}

// `head` goes out unchanged as the first byte, FIN bit and opcode together, and nothing is
// validated, so a test can also build frames that break the protocol.
std::string RawWsClient::Frame(uint8_t head, std::string_view payload, bool masked) {
  std::string frame(1, static_cast<char>(head));
  const uint8_t mask_bit = masked ? 0x80 : 0;
  if (payload.size() < 126) {
    frame += static_cast<char>(mask_bit | payload.size());
  } else if (payload.size() <= 0xffff) {
    // Lengths from 126 to 65535 take two more bytes, high byte first: 300 is sent as 126, 0x01,
    // 0x2c.
    frame += static_cast<char>(mask_bit | 126);
    frame += static_cast<char>(payload.size() >> 8);
    frame += static_cast<char>(payload.size() & 0xff);
  } else {
    frame += static_cast<char>(mask_bit | 127);
    for (int shift = 56; shift >= 0; shift -= 8) frame += static_cast<char>((payload.size() >> shift) & 0xff);
  }
  const char key[4] = {'\x12', '\x34', '\x56', '\x78'};
  if (masked) frame.append(key, 4);
  for (size_t i = 0; i < payload.size(); ++i) {
    frame += masked ? static_cast<char>(payload[i] ^ key[i % 4]) : payload[i];
  }
  return frame;
}

// Without a code the payload stays empty and `reason` is dropped. Code 1000 becomes 0x03 0xe8.
std::string RawWsClient::Close(std::optional<uint16_t> code, std::string_view reason) {
  std::string payload;
  if (code) {
    payload += static_cast<char>(*code >> 8);
    payload += static_cast<char>(*code & 0xff);
    payload += reason;
  }
  return Frame(kFin | kClose, payload);
}

// The five seconds apply to each wait for room, not to the whole call, and false may come after
// part of the bytes has gone out.
bool RawWsClient::Send(std::string_view bytes) {
  while (!bytes.empty()) {
    if (fd_ < 0) return false;
    pollfd ready{fd_, POLLOUT, 0};
    if (::poll(&ready, 1, 5000) <= 0) return false;
    // MSG_NOSIGNAL turns a write to a closed connection into an error; SIGPIPE would end the whole
    // test process.
    const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// kMore promises at least one new byte, not a whole frame, so callers look at the buffer again and
// loop.
RawWsClient::Fill RawWsClient::FillBuffer(std::chrono::steady_clock::time_point until) {
  if (fd_ < 0) return Fill::kEnded;
  for (;;) {
    // Worked out anew in each round, so interrupted waits do not push the deadline back.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return Fill::kTimedOut;
    pollfd ready{fd_, POLLIN, 0};
    const int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) return polled == 0 ? Fill::kTimedOut : Fill::kEnded;
    char chunk[16384];
    const ssize_t n = ::recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT);
    if (n > 0) {
      buffer_.append(chunk, static_cast<size_t>(n));
      return Fill::kMore;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    return Fill::kEnded;  // end of file or reset
  }
}

uint16_t RawWsClient::Received::close_code() const {
  if (opcode != kClose || payload.size() < 2) return 0;
  // The casts matter where char is signed: 0xe8 would otherwise extend to a negative number and
  // spoil the high byte.
  return static_cast<uint16_t>((static_cast<uint8_t>(payload[0]) << 8) | static_cast<uint8_t>(payload[1]));
}

// Server frames are unmasked.
RawWsClient::Received RawWsClient::ReadFrame(std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  Received received;
  for (;;) {
    if (buffer_.size() >= 2) {
      size_t length = static_cast<uint8_t>(buffer_[1]) & 0x7f;
      size_t head = 2;
      if (length == 126 || length == 127) {
        const size_t bytes = length == 126 ? 2 : 8;
        if (buffer_.size() >= 2 + bytes) {
          length = 0;
          // The bytes 0x01 and 0x2c give 300, and the head grows to 4, so the frame is complete at
          // 304 bytes.
          for (size_t i = 0; i < bytes; ++i) length = (length << 8) | static_cast<uint8_t>(buffer_[2 + i]);
          head += bytes;
        } else {
          head = 0;  // the length is not all here yet
        }
      }
      if (head != 0 && buffer_.size() >= head + length) {
        received.kind = Received::Kind::kFrame;
        received.opcode = static_cast<uint8_t>(buffer_[0]) & 0x0f;
        received.payload = buffer_.substr(head, length);
        // Bytes leave the buffer only with a complete frame, so after a timeout the next call goes
        // on from the same partial one.
        buffer_.erase(0, head + length);
        return received;
      }
    }
    switch (FillBuffer(until)) {
      case Fill::kMore: break;
      case Fill::kEnded: received.kind = Received::Kind::kEnded; return received;
      case Fill::kTimedOut: received.kind = Received::Kind::kTimedOut; return received;
    }
  }
}

// Skips other frames under one shared deadline. Empty means time ran out; 0 means the connection
// ended without a close frame or that frame had no code.
std::optional<uint16_t> RawWsClient::ReadUntilClose(std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    const Received received = ReadFrame(left);
    if (received.kind == Received::Kind::kTimedOut) return std::nullopt;
    if (received.kind == Received::Kind::kEnded) return 0;
    if (received.opcode == kClose) return received.close_code();
  }
}

// Discards all input, buffered frames included, so no frame can be read properly afterwards.
bool RawWsClient::EndsWithin(std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    buffer_.clear();
    switch (FillBuffer(until)) {
      case Fill::kMore: break;
      case Fill::kEnded: return true;
      case Fill::kTimedOut: return false;
    }
  }
}

// Ends only the sending side; answers can still be read.
void RawWsClient::ShutdownWrite() {
  if (fd_ >= 0) ::shutdown(fd_, SHUT_WR);
}

void RawWsClient::Abandon() {
  if (fd_ >= 0) ::close(fd_);
  // Makes a second call harmless: the destructor calls this again, and the old number may by then
  // belong to another descriptor.
  fd_ = -1;
}

}  // namespace tavik::server::testing
