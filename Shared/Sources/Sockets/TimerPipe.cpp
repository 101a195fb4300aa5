#include "TimerPipe.h"

#include <errno.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <mutex>

#include "FatalReport.h"
#include "Timer.h"

namespace {
// The wake-up descriptor of the current timer pipe, -1 when none exists. Set
// on the loop's thread; the lock keeps a pipe from closing it while another
// thread writes to it.
int timerPipeFd = -1;
std::mutex timerPipeMutex;
// The current timer pipe's wake-up time; the loop's thread only.
bool wakeRequested = false;
timespec wakeDue{};

bool isAfter(const timespec& a, const timespec& b) {
  return a.tv_sec > b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec > b.tv_nsec);
}

// Makes the descriptor readable: a wake-up from another thread. A write wakes
// the waiting loop at once; a timer armed to expire at once would wait for
// the kernel's timer interrupt first.
void wakeNow() {
  const uint64_t one = 1;
  ssize_t result;
  do {
    result = write(timerPipeFd, &one, sizeof one);
  } while (result < 0 && errno == EINTR);
  // EAGAIN: the counter is full, so a wake-up is pending anyway.
  ASSERT_MSG(result == static_cast<ssize_t>(sizeof one) || errno == EAGAIN,
             "eventfd write failed, errno = " << errno);
}
}  // namespace

TimerPipe::TimerPipe() : CSocket("timer pipe") {
  // Non-blocking: a Dispatch that finds the wake-up already taken must not
  // wait.
  sockfd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (sockfd < 0) DIE_ERROR("eventfd error");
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
  // One read takes every wake-up asked for since the last.
  uint64_t wakeUps = 0;
  ssize_t result;
  do {
    result = read(sockfd, &wakeUps, sizeof wakeUps);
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
  if (timerPipeFd >= 0) wakeNow();
}
