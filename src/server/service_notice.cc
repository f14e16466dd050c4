/*
 * Sends each state as one datagram to the Unix socket that the environment names. The name is read
 * once, when the notice is made, and checked at each send. A socket is opened and closed for each
 * datagram, so no descriptor stays held between calls.
 */
#include "server/service_notice.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace tavik {

SocketServiceNotice::SocketServiceNotice(std::string socket_name)
    : socket_name_(std::move(socket_name)) {}

std::unique_ptr<ServiceNotice> SocketServiceNotice::FromEnvironment() {
  const char* name = std::getenv("NOTIFY_SOCKET");
  return std::make_unique<SocketServiceNotice>(name != nullptr ? name : "");
}

bool SocketServiceNotice::Tell(std::string_view state) {
  if (socket_name_.empty()) return true;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // A name must be a path or an abstract name, and fit.
  const bool abstract = socket_name_[0] == '@';
  if ((!abstract && socket_name_[0] != '/') || socket_name_.size() > sizeof address.sun_path) {
    errno = EINVAL;
    return false;
  }
  std::memcpy(address.sun_path, socket_name_.data(), socket_name_.size());
  if (abstract) address.sun_path[0] = '\0';
  // Counts only the name's own bytes: trailing zeros would be part of an abstract name, so passing
  // sizeof address would reach a different one.
  const auto length =
      static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + socket_name_.size());
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  ssize_t sent;
  do {
    sent = ::sendto(fd, state.data(), state.size(), MSG_NOSIGNAL,
                    reinterpret_cast<const sockaddr*>(&address), length);
  } while (sent < 0 && errno == EINTR);
  // close() may overwrite errno, which callers read after a failed send.
  const int saved = errno;
  ::close(fd);
  errno = saved;
  return sent == static_cast<ssize_t>(state.size());
}

}  // namespace tavik
