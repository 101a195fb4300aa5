// What the tests of both timer builds use: a record of the callback runs,
// callbacks that fill it, the clock advanced by hand and the fixture.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "RecordingErrorLog.h"
#include "Timer.h"
#include "TimerSizes.h"
#include "TimerState.h"

namespace timertest {

using Runs = std::vector<std::pair<char, uint16_t>>;

// (callback, argument) of every run, in order.
inline Runs runs;
inline int notifications = 0;

inline void callbackA(uint16_t arg) { runs.push_back({'A', arg}); }
inline void callbackB(uint16_t arg) { runs.push_back({'B', arg}); }
// A callback that carries its owner: the owner is the letter it records.
inline void ownedCallback(void* owner, uint16_t arg) {
  runs.push_back({*static_cast<const char*>(owner), arg});
}

// Runs the update again from inside a callback.
inline void nestingCallback(uint16_t arg) {
  runs.push_back({'N', arg});
  TIMER_MainTimerUpdate();
}

inline void countNotification() { ++notifications; }

inline void tick(int count) {
  for (int i = 0; i < count; ++i) TIMER_Tick();
}

// Ticks one at a time, with an update after each, as the main loop serves
// the timers.
inline void tickAndUpdate(int count) {
  for (int i = 0; i < count; ++i) {
    TIMER_Tick();
    TIMER_MainTimerUpdate();
  }
}

// The running clock, driven by hand: the time it reads and every wake-up the
// timers asked for (nanoseconds, -1 for none).
constexpr int64_t kTickNs = 10'000'000;
inline int64_t clockNs = 0;
inline std::vector<int64_t> wakeRequests;
inline int64_t drivenClock() { return clockNs; }
inline void recordWake(const struct timespec* due) {
  wakeRequests.push_back(due == nullptr ? -1 : due->tv_sec * 1'000'000'000LL + due->tv_nsec);
}
// Starts the clock at time 0 as a program does, on the driven clock.
inline void startDrivenClock() {
  clockNs = 0;
  wakeRequests.clear();
  TIMER_SetClock(drivenClock);
  TIMER_CreateThread();
  TIMER_SetWakeCallback(recordWake);
}

inline int runsOf(char callback) {
  int count = 0;
  for (const auto& run : runs) count += run.first == callback;
  return count;
}

class TimerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TIMER_Init();
    TIMER_SetNotifyCallback(nullptr);
    runs.clear();
    notifications = 0;
    recordErrorCodes();
  }
  void TearDown() override {
    TIMER_Init();
    TIMER_SetClock(nullptr);
    TIMER_SetWakeCallback(nullptr);
  }
};

// The fixture is named after the build the binary links, so the tests both
// builds share (TimerSharedTest.cpp) report under that build's name.
#if TIMER_TICK_COUNT_BUILD
#define TIMER_BUILD_TEST TimerTickCountTest
#else
#define TIMER_BUILD_TEST TimerReferenceTest
#endif
using TIMER_BUILD_TEST = TimerTest;

}  // namespace timertest
