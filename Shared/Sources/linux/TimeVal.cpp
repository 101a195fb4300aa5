#include "TimeVal.h"

#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include "FatalReport.h"

namespace {
// Builds a value from a count of microseconds; the microseconds field always
// ends up in 0..999999, so equal instants have equal fields.
TimeVal fromMicroseconds(int64_t micros) {
  int64_t seconds = micros / TimeVal::kMicrosPerSecond;
  int64_t rest = micros % TimeVal::kMicrosPerSecond;
  if (rest < 0) {
    rest += TimeVal::kMicrosPerSecond;
    --seconds;
  }
  return TimeVal(static_cast<int32_t>(seconds), static_cast<int32_t>(rest));
}
}  // namespace

void TimeVal::set(int32_t seconds, int32_t microseconds) {
  tv_sec = seconds;
  tv_usec = microseconds;
}

TimeVal TimeVal::now() {
  struct timeval wall;
  gettimeofday(&wall, nullptr);
  return TimeVal(static_cast<int32_t>(wall.tv_sec), static_cast<int32_t>(wall.tv_usec));
}

TimeVal TimeVal::monotonicNow() {
  struct timespec mono;
  clock_gettime(CLOCK_MONOTONIC, &mono);
  return TimeVal(static_cast<int32_t>(mono.tv_sec), static_cast<int32_t>(mono.tv_nsec / 1000));
}

int64_t TimeVal::totalMicroseconds() const {
  return static_cast<int64_t>(tv_sec) * kMicrosPerSecond + tv_usec;
}

TimeVal TimeVal::operator+(const TimeVal& other) const {
  TimeVal sum(*this);
  sum += other;
  return sum;
}

TimeVal& TimeVal::operator+=(const TimeVal& other) {
  tv_usec += other.tv_usec;
  // A full second of microseconds is carried too; leaving {0, 1000000} would
  // make it compare unequal to, and smaller than, {1, 0}.
  if (tv_usec >= kMicrosPerSecond) {
    tv_usec -= kMicrosPerSecond;
    ++tv_sec;
  }
  tv_sec += other.tv_sec;
  return *this;
}

TimeVal TimeVal::operator-(const TimeVal& other) const {
  TimeVal difference(*this);
  if (difference.tv_usec < other.tv_usec) {
    difference.tv_usec += kMicrosPerSecond;
    --difference.tv_sec;
  }
  difference.tv_sec -= other.tv_sec;
  difference.tv_usec -= other.tv_usec;
  return difference;
}

TimeVal TimeVal::operator*(int64_t factor) const {
  return fromMicroseconds(totalMicroseconds() * factor);
}

int64_t TimeVal::operator/(const TimeVal& other) const {
  int64_t divisor = other.totalMicroseconds();
  ASSERT(divisor != 0);
  return totalMicroseconds() / divisor;
}

// Compared as instants, so a value that carries a whole second in its
// microseconds still equals its normalised form.
bool TimeVal::operator<(const TimeVal& other) const {
  return totalMicroseconds() < other.totalMicroseconds();
}

bool TimeVal::operator==(const TimeVal& other) const {
  return totalMicroseconds() == other.totalMicroseconds();
}

void TimeVal::sleep() const {
  if (tv_sec < 0) return;
  const TimeVal& value = *this;
  ASSERT(value.tv_sec < 4000);
  // usleep takes at most a second on some systems; nanosleep has no such limit.
  int64_t micros = totalMicroseconds();
  if (micros <= 0) return;
  struct timespec request;
  request.tv_sec = static_cast<time_t>(micros / kMicrosPerSecond);
  request.tv_nsec = static_cast<long>(micros % kMicrosPerSecond) * 1000;
  while (nanosleep(&request, &request) != 0 && errno == EINTR) {
  }
}

std::ostream& operator<<(std::ostream& out, const TimeVal& value) {
  return out << value.tv_sec << ":" << value.tv_usec;
}
