#include "TimerPipe.h"

#include <errno.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cstdint>
#include <mutex>

#include "FatalReport.h"
#include "Timer.h"

namespace {
// The timer of the current timer pipe, -1 when none exists. The lock keeps
// a pipe from closing it while another thread arms it.
int timerPipeFd = -1;
std::mutex timerPipeMutex;

void arm(const timespec& due) {
  itimerspec setting{};
  setting.it_value = due;
  // A zero time would disarm the timer instead of firing it.
  if (setting.it_value.tv_sec == 0 && setting.it_value.tv_nsec == 0) setting.it_value.tv_nsec = 1;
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
  TIMER_SetNotifyCallback(TimerPipeNotify);
  TIMER_SetWakeCallback(TimerPipeWakeAt);
}

TimerPipe::~TimerPipe() {
  std::lock_guard<std::mutex> guard(timerPipeMutex);
  if (timerPipeFd == sockfd) timerPipeFd = -1;
}

int TimerPipe::HandleInput(CSocketManager&) {
  uint64_t expiries = 0;
  ssize_t result;
  do {
    result = read(sockfd, &expiries, sizeof expiries);
  } while (result < 0 && errno == EINTR);
  return 1;
}

void TimerPipeWakeAt(const struct timespec* due) {
  std::lock_guard<std::mutex> guard(timerPipeMutex);
  if (timerPipeFd < 0) return;
  if (due != nullptr) {
    arm(*due);
    return;
  }
  const itimerspec disarmed{};
  timerfd_settime(timerPipeFd, TFD_TIMER_ABSTIME, &disarmed, nullptr);
}

void TimerPipeNotify() {
  std::lock_guard<std::mutex> guard(timerPipeMutex);
  if (timerPipeFd >= 0) arm(timespec{0, 1});
}
