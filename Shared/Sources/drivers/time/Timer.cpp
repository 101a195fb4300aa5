// The parts both timer builds share: the timer thread, the notify function
// and the convenience forms of TIMER_SetTimer.
#include "Timer.h"

#include <pthread.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "TimerInternal.h"
#include "dbstrm.h"

namespace {
// Installed on the main thread, called on the timer thread.
std::atomic<TIMER_NotifyFunction> notifyFunction{nullptr};

const TimeVal kTickLength(0, 10000);
}  // namespace

void TIMER_SetNotifyCallback(TIMER_NotifyFunction notify) { notifyFunction.store(notify); }

void TIMER_Notify() {
  TIMER_NotifyFunction notify = notifyFunction.load();
  if (notify != nullptr) notify();
}

void TIMER_CreateThread(void) {
  TIMER_Init();
  pthread_t thread;
  if (pthread_create(&thread, nullptr, TIMER_ThreadMain, nullptr) != 0) {
    printf("ERROR: Could not create timer thread.\n");
    fflush(stdout);
    exit(1);
  }
  // Runs until the process ends; nobody joins it.
  pthread_detach(thread);
}

// The schedule is absolute: late ticks run back to back until it has caught
// up. It runs on the monotonic clock, so setting the wall clock (as happens
// when the network time first arrives) neither stalls the ticks nor bursts
// them.
void* TIMER_ThreadMain(void*) {
  TimeVal schedule = TimeVal::monotonicNow();
  for (;;) {
    TIMER_Tick();
    TimeVal next = schedule + kTickLength;
    TIMER_SleepUntil(next);
    schedule = next;
    TimeVal drift = next - TimeVal::monotonicNow();
    // More than a second behind: drop the missed ticks rather than race.
    if (std::abs(drift.tv_sec) > 1) schedule = TimeVal::monotonicNow();
  }
  return nullptr;
}

void TIMER_SleepUntil(const TimeVal& t) {
  TimeVal now = TimeVal::monotonicNow();
  if (now > t) {
    ctimerthread << "!!! time already up!, currenttime = " << now << ", sleeptime = " << t
                 << std::endl;
    return;
  }
  (t - now).sleep();
}

void TIMER_SetRecurringTimer(uint16_t time, TIMER_Callback callback, uint16_t arg) {
  TIMER_SetTimer(time, callback, arg, 1);
}

void TIMER_SetOneShotTimer(uint16_t time, TIMER_Callback callback, uint16_t arg) {
  TIMER_SetTimer(time, callback, arg, 0);
}

void TIMER_RestartTimer(uint16_t time, TIMER_Callback callback, uint16_t arg) {
  TIMER_ClearTimer(callback, arg);
  TIMER_SetOneShotTimer(time, callback, arg);
}

void TIMER_RestartFunctTimer(uint16_t time, TIMER_Callback callback, uint16_t arg) {
  TIMER_ClearTimers(callback);
  TIMER_SetOneShotTimer(time, callback, arg);
}
