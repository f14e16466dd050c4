#pragma once

// A WebSocket client over a plain loopback socket that writes whatever
// frames a test makes, valid or not (reserved bits, unmasked frames, any
// close code), and reads the server's frames one by one; and the count of
// the process's open descriptors, for tests that check that the server gave
// back every one it took. Every wait is bounded.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavik::server::testing {

// Open descriptors of this process (its /proc/self/fd).
int OpenDescriptors();

// Waits (polling, at most `limit`) until OpenDescriptors() is `count`.
bool DescriptorsBackTo(int count, std::chrono::milliseconds limit);

class RawWsClient {
 public:
  // Connects to 127.0.0.1:port (a failed connect shows in every later call);
  // a receive_buffer of nonzero bytes is set before (a small one makes the
  // server's writes wait on a client that does not read).
  explicit RawWsClient(uint16_t port, int receive_buffer = 0);
  ~RawWsClient();
  RawWsClient(const RawWsClient&) = delete;
  RawWsClient& operator=(const RawWsClient&) = delete;

  // Sends the upgrade of /tty with this Host and the matching Origin; the
  // status of the answer (0 when none came). Bytes after the answer's head
  // stay for ReadFrame.
  int Upgrade(std::string_view authority);

  static constexpr uint8_t kFin = 0x80;
  static constexpr uint8_t kText = 0x1, kBinary = 0x2, kClose = 0x8, kPing = 0x9, kPong = 0xa;
  // One frame: `head` is the first byte (FIN, reserved bits, opcode), the
  // payload masked with a fixed key unless `masked` is false.
  static std::string Frame(uint8_t head, std::string_view payload, bool masked = true);
  // A close frame with `code` (none when nullopt).
  static std::string Close(std::optional<uint16_t> code, std::string_view reason = "");

  bool Send(std::string_view bytes);  // false when the server has closed

  struct Received {
    enum class Kind { kFrame, kEnded, kTimedOut };  // kEnded: the TCP connection ended
    Kind kind = Kind::kTimedOut;
    uint8_t opcode = 0;
    std::string payload;
    uint16_t close_code() const;  // of a close frame's payload, 0 when none
  };
  // The server's next frame, waiting at most `limit`.
  Received ReadFrame(std::chrono::milliseconds limit = std::chrono::seconds(5));
  // Reads frames until a close frame (its code) or the end of the
  // connection (0); nullopt when neither came within `limit`.
  std::optional<uint16_t> ReadUntilClose(std::chrono::milliseconds limit = std::chrono::seconds(5));
  // Whether the server ends the TCP connection within `limit`, throwing
  // away what it sends meanwhile.
  bool EndsWithin(std::chrono::milliseconds limit);

  void ShutdownWrite();  // a FIN, nothing more sent
  void Abandon();        // closes the socket at once
  int fd() const { return fd_; }

 private:
  // Reads more into buffer_; false at the end of the connection or `until`.
  enum class Fill { kMore, kEnded, kTimedOut };
  Fill FillBuffer(std::chrono::steady_clock::time_point until);

  int fd_ = -1;
  std::string buffer_;
};

}  // namespace tavik::server::testing
