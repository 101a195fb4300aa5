#include "TimerPipe.h"

#include <errno.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cstdint>
#include <mutex>

#include "FatalReport.h"
#include "Timer.h"

namespace {
// The timer of the current timer pipe, -1 when none exists. Set on the
// loop's thread; the lock keeps a pipe from closing it while another thread
// arms it.
int timerPipeFd = -1;
std::mutex timerPipeMutex;
// The current timer pipe's wake-up time; the loop's thread only.
bool wakeRequested = false;
timespec wakeDue{};

bool isAfter(const timespec& a, const timespec& b) {
  return a.tv_sec > b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec > b.tv_nsec);
}

// Expires at once: a wake-up from another thread.
void armNow() {
  itimerspec setting{};
  // A zero time would disarm the timer instead of firing it.
  setting.it_value.tv_nsec = 1;
  int result = timerfd_settime(timerPipeFd, TFD_TIMER_ABSTIME, &setting, nullptr);
  ASSERT_MSG(result == 0, "timerfd_settime failed, errno = " << errno);
}
}  // namespace

TimerPipe::TimerPipe() : CSocket("timer pipe") {
  // Non-blocking: a Dispatch that finds the expiry already taken must not wait.
  sockfd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  if (sockfd < 0) DIE_ERROR("timerfd_create error");
  {
    std::lock_guard<std::mutex> guard(timerPipeMutex);
    timerPipeFd = sockfd;
  }
  wakeRequested = false;
  TIMER_SetNotifyCallback(TimerPipeNotify);
  TIMER_SetWakeCallback(TimerPipeWakeAt);
}

TimerPipe::~TimerPipe() {
  std::lock_guard<std::mutex> guard(timerPipeMutex);
  if (timerPipeFd != sockfd) return;
  timerPipeFd = -1;
  wakeRequested = false;
}

int TimerPipe::HandleInput(CSocketManager&) {
  uint64_t expiries = 0;
  ssize_t result;
  do {
    result = read(sockfd, &expiries, sizeof expiries);
  } while (result < 0 && errno == EINTR);
  return 1;
}

bool TimerPipe::TakeWakeTime(const struct timespec& now, struct timespec& due) {
  if (!wakeRequested || timerPipeFd != sockfd) return false;
  due = wakeDue;
  if (!isAfter(wakeDue, now)) wakeRequested = false;
  return true;
}

void TimerPipeWakeAt(const struct timespec* due) {
  if (timerPipeFd < 0) return;
  wakeRequested = due != nullptr;
  if (due != nullptr) wakeDue = *due;
}

void TimerPipeNotify() {
  std::lock_guard<std::mutex> guard(timerPipeMutex);
  if (timerPipeFd >= 0) armNow();
}
