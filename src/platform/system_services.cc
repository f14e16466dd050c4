/*
 * Wraps operating system calls for process startup, time, pauses and random numbers. The startup
 * functions change state of the whole process. Pauses carry their deadline from call to call, and
 * each draw advances the engine, so both depend on the calls before.
 */
#include "platform/system_services.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <thread>

namespace tavik {

void OpenClosedStandardDescriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number is taken, and every lower one is open by now.
    const int opened = ::open("/dev/null", O_RDWR);
    // Normally open returns fd itself and nothing is left to do; a failed open gives -1 and fd
    // stays closed.
    if (opened > fd) {
      ::dup2(opened, fd);
      ::close(opened);
    }
  }
}

uint64_t RaiseOpenFileLimit(uint64_t wanted) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= wanted) return limit.rlim_cur;
  // With a soft limit of 1024, a hard one of 4096 and 10000 wanted, this gives 4096.
  const rlim_t raised =
      limit.rlim_max == RLIM_INFINITY ? wanted : std::min<rlim_t>(wanted, limit.rlim_max);
  if (raised > limit.rlim_cur) {
    rlimit asked = limit;
    asked.rlim_cur = raised;
    if (::setrlimit(RLIMIT_NOFILE, &asked) == 0) limit.rlim_cur = raised;
  }
  return limit.rlim_cur;
}

DateTime SystemClock::Now() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  DateTime t;
  t.year = local.tm_year + 1900;
  t.month = local.tm_mon + 1;
  t.day = local.tm_mday;
  t.weekday = local.tm_wday;
  t.hour = local.tm_hour;
  t.minute = local.tm_min;
  return t;
}

std::chrono::steady_clock::time_point PauseDeadline::After(int ms) {
  using namespace std::chrono;
  const auto now = steady_clock::now();
  // A deadline far behind means time passed outside the pauses: start afresh.
  if (deadline_ + milliseconds(50) < now) deadline_ = now;
  // Counted from the old deadline, not from now: if a sleep until 1020 ms wakes at 1023, After(20)
  // returns 1040 and the next sleep lasts 17 ms.
  deadline_ += milliseconds(ms);
  return deadline_;
}

void SystemPause::Wait(int ms) {
  if (ms <= 0) return;
  std::this_thread::sleep_until(deadline_.After(ms));
}

SystemRandom::SystemRandom() {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  std::seed_seq seed{static_cast<unsigned>(tv.tv_sec), static_cast<unsigned>(tv.tv_usec),
                     static_cast<unsigned>(getpid())};
  engine_.seed(seed);
}

SystemRandom::SystemRandom(uint64_t seed) : engine_(seed) {}

int SystemRandom::DrawBelow(int n) {
  // Values below 2^64 mod n are drawn again, so that every remainder is
  // equally likely.
  const auto range = static_cast<uint64_t>(n);
  // Unsigned wraparound makes 0 - range equal 2^64 - n, which leaves the same remainder as 2^64.
  // For n = 10 that is 6, so 0 to 5 are drawn again. n must not be 0, the divisor here.
  const uint64_t rejected_below = (0 - range) % range;
  uint64_t value;
  do {
    value = engine_();
  } while (value < rejected_below);
  return static_cast<int>(value % range);
}

}  // namespace tavik
