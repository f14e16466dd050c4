#pragma once

// A pseudo-terminal for tests: the test types into the master side and reads
// what was written to the slave. Every wait is bounded and ends as soon as
// the bytes it waits for have arrived.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <utility>

namespace tavik::testing {

inline constexpr auto kPatience = std::chrono::seconds(5);

inline bool SameMode(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::equal(a.c_cc, a.c_cc + NCCS, b.c_cc);
}

class Pty {
 public:
  Pty() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
    slave_ = ::open(::ptsname(master_), O_RDWR | O_NOCTTY);
    Resize(25, 80);
  }
  ~Pty() {
    CloseMaster();
    if (slave_ >= 0) ::close(slave_);
  }

  bool ok() const { return master_ >= 0 && slave_ >= 0; }
  int slave() const { return slave_; }

  void Resize(int rows, int columns) {
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    ::ioctl(master_, TIOCSWINSZ, &size);
  }

  termios Mode() const {
    termios mode{};
    ::tcgetattr(slave_, &mode);
    return mode;
  }

  // Types `bytes` while the console is waiting for keys.
  void TypeNow(const std::string& bytes) {
    ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  // Types `bytes` ahead and waits until all of them are in the slave's input
  // queue, so that a read on the slave that does not wait sees them.
  void Type(const std::string& bytes) {
    int queued_before = 0;
    ::ioctl(slave_, FIONREAD, &queued_before);
    TypeNow(bytes);
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    int queued = 0;
    while (::ioctl(slave_, FIONREAD, &queued) == 0 &&
           queued < queued_before + static_cast<int>(bytes.size()) &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  // Everything written to the terminal until `marker` (which is not returned).
  std::string ReadUntil(const std::string& marker) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (received_.find(marker) == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, 10) <= 0) continue;
      char chunk[1024];
      const ssize_t n = ::read(master_, chunk, sizeof chunk);
      if (n <= 0) break;
      received_.append(chunk, static_cast<size_t>(n));
    }
    const size_t at = received_.find(marker);
    if (at == std::string::npos) {
      ADD_FAILURE() << "never written: " << ::testing::PrintToString(marker)
                    << "; got: " << ::testing::PrintToString(received_);
      return std::exchange(received_, {});
    }
    std::string before = received_.substr(0, at);
    received_.erase(0, at + marker.size());
    return before;
  }

  void CloseMaster() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
  }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string received_;
};

}  // namespace tavik::testing
