#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace tavik {

// Writes all `size` bytes through `write_some`, a call shaped like write(2)
// (takes data and size, returns the bytes written or -1 with errno), going on
// after short writes and after calls interrupted by a signal (EINTR).
// Returns 0 when everything was written, otherwise the error number of the
// call that failed (EIO for a call that wrote nothing and gave no error).
// Async-signal-safe when `write_some` is: it allocates nothing and calls
// nothing else.
template <typename WriteSome>
int WriteAllWith(WriteSome&& write_some, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = write_some(data, size);
    if (n > 0) {
      data += n;
      size -= static_cast<size_t>(n);
    } else if (n == 0) {
      return EIO;
    } else if (errno != EINTR) {
      return errno;
    }
  }
  return 0;
}

// WriteAllWith on a descriptor, with write(2). Async-signal-safe.
inline int WriteAll(int fd, const char* data, size_t size) {
  return WriteAllWith([fd](const char* p, size_t n) { return ::write(fd, p, n); }, data, size);
}

}  // namespace tavik
