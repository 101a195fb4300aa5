// A point or span of time in seconds and microseconds, with the arithmetic
// the software timers need.
#pragma once

#include <cstdint>
#include <ostream>

class TimeVal {
 public:
  static constexpr int32_t kMicrosPerSecond = 1000000;

  TimeVal() = default;
  TimeVal(int32_t seconds, int32_t microseconds) : tv_sec(seconds), tv_usec(microseconds) {}

  void set(int32_t seconds, int32_t microseconds);

  // The wall clock (gettimeofday).
  static TimeVal now();
  // A clock that never steps.
  static TimeVal monotonicNow();

  // Both fields folded into one count of microseconds.
  int64_t totalMicroseconds() const;

  TimeVal operator+(const TimeVal& other) const;
  TimeVal& operator+=(const TimeVal& other);
  TimeVal operator-(const TimeVal& other) const;
  TimeVal operator*(int64_t factor) const;
  // How many times other fits into this value, truncated.
  int64_t operator/(const TimeVal& other) const;

  bool operator<(const TimeVal& other) const;
  bool operator==(const TimeVal& other) const;
  bool operator!=(const TimeVal& other) const { return !(*this == other); }
  bool operator>(const TimeVal& other) const { return other < *this; }
  bool operator<=(const TimeVal& other) const { return !(other < *this); }
  bool operator>=(const TimeVal& other) const { return !(*this < other); }

  // Sleeps this long; a negative value returns at once.
  void sleep() const;

  int32_t tv_sec = 0;
  int32_t tv_usec = 0;
};

// "seconds:microseconds", plain decimal.
std::ostream& operator<<(std::ostream& out, const TimeVal& value);
