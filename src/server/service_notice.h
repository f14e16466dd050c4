#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace tavik {

// Tells a service manager how the server stands: "READY=1" once it
// listens, "STOPPING=1" when it begins to stop. The server speaks only
// through this, so that a test can see what it says and when.
class ServiceNotice {
 public:
  virtual ~ServiceNotice() = default;
  // Sends `state` (lines of NAME=VALUE); false, with errno set, when it
  // could not be sent.
  virtual bool Tell(std::string_view state) = 0;
};

// The notice protocol of systemd's Type=notify services: one datagram per
// state, sent to the AF_UNIX datagram socket named by $NOTIFY_SOCKET (a
// path, or an abstract name written with a leading '@'). With no socket
// named it sends nothing and says it did, so a plain run is unchanged.
class SocketServiceNotice : public ServiceNotice {
 public:
  explicit SocketServiceNotice(std::string socket_name);
  // From the environment ($NOTIFY_SOCKET, empty when unset).
  static std::unique_ptr<ServiceNotice> FromEnvironment();

  bool Tell(std::string_view state) override;

 private:
  std::string socket_name_;
};

}  // namespace tavik
