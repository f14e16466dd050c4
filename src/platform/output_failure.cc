/*
 * Wraps write(2) as a callable and sorts its failures: a reader that went away returns quietly,
 * the rest throw.
 */
#include "platform/output_failure.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "storage/file_error.h"

namespace tavik {

namespace {

bool HungUp(int fd) {
  pollfd p{fd, POLLOUT, 0};
  // The zero timeout keeps this from blocking; poll reports POLLHUP without being asked.
  return ::poll(&p, 1, 0) > 0 && (p.revents & POLLHUP) != 0;
}

}  // namespace

WriteSome WriteTo(int fd) {
  return [fd](const char* data, size_t size) { return ::write(fd, data, size); };
}

void HandleOutputFailure(int fd, int error_number) {
  if (error_number == EPIPE || (error_number == EIO && HungUp(fd))) return;
  throw FileError("write", "standard output", error_number);
}

}  // namespace tavik
