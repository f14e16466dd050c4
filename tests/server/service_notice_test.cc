/*
 * Checks that each state given to Tell arrives at the named socket as a datagram of its own, and
 * what Tell returns when no socket is named or the name cannot be reached.
 */
#include "server/service_notice.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "support/fakes.h"
#include "support/notice_socket.h"

namespace tavik {
namespace {

TEST(ServiceNoticeTest, EachStateIsOneDatagramToAPathOrAnAbstractName) {
  testing::TempDir dir;
  const std::string names[] = {dir.path() + "/notify",
                               "@tavik-notice-test-" + std::to_string(::getpid())};
  for (const std::string& name : names) {
    const int fd = testing::BindNoticeSocket(name);
    ASSERT_GE(fd, 0) << name;
    SocketServiceNotice notice(name);
    EXPECT_TRUE(notice.Tell("READY=1\nSTATUS=listening"));
    // Both states are sent before either is received, so the reads below also show that they stay
    // apart and in order.
    EXPECT_TRUE(notice.Tell("STOPPING=1"));
    EXPECT_EQ(testing::ReceiveNotice(fd), "READY=1\nSTATUS=listening") << name;
    EXPECT_EQ(testing::ReceiveNotice(fd), "STOPPING=1") << name;
    ::close(fd);
  }
}

TEST(ServiceNoticeTest, NoSocketNamedIsNoFailureAndABadNameFails) {
  testing::TempDir dir;
  EXPECT_TRUE(SocketServiceNotice("").Tell("READY=1"));
  EXPECT_FALSE(SocketServiceNotice(dir.path() + "/nobody-listens").Tell("READY=1"));
  EXPECT_FALSE(SocketServiceNotice("relative/notify").Tell("READY=1"));
  // At 201 characters this path cannot fit the 108 bytes that Linux gives a socket address's path.
  EXPECT_FALSE(SocketServiceNotice("/" + std::string(200, 'x')).Tell("READY=1"));
}

}  // namespace
}  // namespace tavik
