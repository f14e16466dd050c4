#include "platform/system_services.h"

#include <sys/time.h>
#include <unistd.h>

#include <ctime>
#include <thread>

namespace tavik {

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

void SystemPause::Wait(int ms) {
  if (ms <= 0) return;
  using namespace std::chrono;
  const auto now = steady_clock::now();
  // A deadline far behind means time passed outside the pauses: start afresh.
  if (deadline_ + milliseconds(50) < now) deadline_ = now;
  deadline_ += milliseconds(ms);
  std::this_thread::sleep_until(deadline_);
}

SystemRandom::SystemRandom() {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  std::seed_seq seed{static_cast<unsigned>(tv.tv_sec), static_cast<unsigned>(tv.tv_usec),
                     static_cast<unsigned>(getpid())};
  engine_.seed(seed);
}

int SystemRandom::DrawBelow(int n) {
  std::uniform_int_distribution<int> distribution(0, n - 1);
  return distribution(engine_);
}

}  // namespace tavik
