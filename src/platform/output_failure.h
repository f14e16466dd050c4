#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>

namespace tavik {

// A call shaped like write(2) on the output descriptor: takes data and size,
// returns the bytes written or -1 with errno. Tests put a fault-injecting
// one in place of the real write.
using WriteSome = std::function<ssize_t(const char* data, size_t size)>;

// write(2) on `fd`.
WriteSome WriteTo(int fd);

// What the consoles do when a write to their output (standard output) failed
// with `error_number`. The reader going away is the quiet end: a closed pipe
// (EPIPE), or a terminal that hung up (EIO while `fd` reports a hang-up);
// then it returns and the conversation ends as at the end of the input.
// Every other error (ENOSPC, EIO of a failing disk, ...) throws the FileError
// for "write" of "standard output", which ends the program as any failed
// file operation does.
void HandleOutputFailure(int fd, int error_number);

}  // namespace tavik
