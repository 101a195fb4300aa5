#include "TimerPipe.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <mutex>

#include "FatalReport.h"
#include "Timer.h"

namespace {
// The write end the timer thread writes to, -1 when no timer pipe exists.
// The lock keeps a pipe from closing it while the timer thread writes.
int timerPipeWriteFd = -1;
std::mutex timerPipeMutex;
}  // namespace

TimerPipe::TimerPipe() : CNullPipe("timer pipe") {
  int fd = GetWriteFD();
  ASSERT(fd >= 0);
  // The loop may stop draining for a while (a long callback); the timer
  // thread must not block on a full pipe then. A full pipe already holds a
  // wake-up, so a byte that does not fit is not missed.
  int flags = fcntl(fd, F_GETFL);
  if (flags == -1 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) == -1) DIE_ERROR("fctnl error");
  {
    std::lock_guard<std::mutex> guard(timerPipeMutex);
    timerPipeWriteFd = fd;
  }
  TIMER_SetNotifyCallback(TimerPipeNotify);
}

TimerPipe::~TimerPipe() {
  std::lock_guard<std::mutex> guard(timerPipeMutex);
  if (timerPipeWriteFd == GetWriteFD()) timerPipeWriteFd = -1;
}

void TimerPipeNotify() {
  std::lock_guard<std::mutex> guard(timerPipeMutex);
  if (timerPipeWriteFd < 0) return;
  char ch = '!';
  int errorCode;
  do {
    errorCode = static_cast<int>(write(timerPipeWriteFd, &ch, sizeof(ch)));
  } while (errorCode < 0 && errno == EINTR);
  if (errorCode < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
  ASSERT_MSG(errorCode == sizeof(ch), "expected write to return # of bytes written ("
                                          << sizeof(ch) << " in this case), but received "
                                          << errorCode << " instead. errno = " << errno);
}
