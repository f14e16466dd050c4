#pragma once

namespace tavik {

struct DateTime {
  int year = 0;     // four digits
  int month = 0;    // 1-12
  int day = 0;      // 1-31
  int weekday = 0;  // 0 = Sunday
  int hour = 0;     // 0-23
  int minute = 0;   // 0-59
};

// The system clock and calendar, local time.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual DateTime Now() = 0;
};

}  // namespace tavik
