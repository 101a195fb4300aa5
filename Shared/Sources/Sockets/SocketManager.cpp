#include "SocketManager.h"

#include <errno.h>
#include <limits.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <algorithm>

#include "FatalReport.h"
#include "dbstrm.h"

CSocketManager::CSocketManager() : epollFd(epoll_create1(EPOLL_CLOEXEC)), listChanged(false) {
  if (epollFd == -1) DIE_ERROR("epoll_create1 failed");
  FD_ZERO(&readfds);
  FD_ZERO(&readyfds);
  FD_ZERO(&writablefds);
  FD_ZERO(&quietfds);
  CheckInvariant();
}

CSocketManager::~CSocketManager() {
  CheckInvariant();
  for (std::list<CSocket*>::iterator socketIter = socketList.begin();
       socketIter != socketList.end(); ++socketIter) {
    ASSERT_VALID_PTR(*socketIter);
    (*socketIter)->CheckSocket();
    delete *socketIter;
  }
  close(epollFd);
}

void CSocketManager::CheckInvariant() const {
  for (std::list<CSocket*>::const_iterator socketIter = socketList.begin();
       socketIter != socketList.end(); ++socketIter) {
    (*socketIter)->CheckSocket();
    if (FD_ISSET((*socketIter)->GetSocketFD(), &quietfds)) continue;
    ASSERT(FD_ISSET((*socketIter)->GetSocketFD(), &readfds));
  }
}

void CSocketManager::AddConnection(CSocket* socketHandler) {
  ASSERT_VALID_PTR(socketHandler);
  socketHandler->CheckSocket();
  // select watches a fixed set of FD_SETSIZE descriptors; a larger one would
  // be written outside the set.
  ASSERT(socketHandler->GetSocketFD() < FD_SETSIZE);
  CheckInvariant();
  cnetworking << "CSocketManager::AddConnection: " << *socketHandler << std::endl;
  FD_SET(socketHandler->GetSocketFD(), &readfds);
  FD_CLR(socketHandler->GetSocketFD(), &quietfds);
  noteInput(*socketHandler);
  socketList.push_back(socketHandler);
  socketHandler->SetSocketManager(this);
  CheckInvariant();
}

void CSocketManager::RemoveConnection(CSocket* socketHandler) {
  ASSERT_VALID_PTR(socketHandler);
  socketHandler->CheckSocket();
  CheckInvariant();
  int fd = socketHandler->GetSocketFD();
  std::list<CSocket*>::iterator socketIter =
      std::find(socketList.begin(), socketList.end(), socketHandler);
  if (socketIter == socketList.end()) {
    ASSERT_MSG(0, "tried to remove a Socket which wasn't connected to this SocketManager");
  }
  ASSERT(*socketIter == socketHandler);
  watch(fd, 0);
  FD_CLR(fd, &readfds);
  FD_CLR(fd, &quietfds);
  // A new connection may reuse the descriptor before this Dispatch ends; it
  // must not be served on the removed socket's readiness.
  FD_CLR(fd, &readyfds);
  FD_CLR(fd, &writablefds);
  socketList.erase(socketIter);
  listChanged = true;
  ASSERT(find(socketList.begin(),socketList.end(),socketHandler) == socketList.end());
  socketHandler->SetSocketManager(nullptr);
  delete socketHandler;
}

void CSocketManager::noteInput(CSocket& socketHandler) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  socketHandler.NoteInput(now);
}

void CSocketManager::StopReading(CSocket* socketHandler) {
  ASSERT_VALID_PTR(socketHandler);
  ASSERT(std::find(socketList.begin(), socketList.end(), socketHandler) != socketList.end());
  int fd = socketHandler->GetSocketFD();
  FD_CLR(fd, &readfds);
  FD_CLR(fd, &readyfds);
  FD_SET(fd, &quietfds);
}

void CSocketManager::Wait() { waitFor(nullptr, true); }

void CSocketManager::Wait(unsigned milliseconds) {
  struct timespec timeout;
  timeout.tv_sec = milliseconds / 1000;
  timeout.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
  waitFor(&timeout, false);
}

void CSocketManager::SetWaitSignalMask(const sigset_t* mask) {
  hasWaitMask = mask != nullptr;
  if (hasWaitMask) waitMask = *mask;
}

namespace {
constexpr long kNanosPerSecond = 1000000000L;

bool isBefore(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// later - earlier, or zero when later is not after earlier.
struct timespec timeUntil(const struct timespec& earlier, const struct timespec& later) {
  struct timespec left = {0, 0};
  if (!isBefore(earlier, later)) return left;
  left.tv_sec = later.tv_sec - earlier.tv_sec;
  left.tv_nsec = later.tv_nsec - earlier.tv_nsec;
  if (left.tv_nsec < 0) {
    left.tv_nsec += kNanosPerSecond;
    --left.tv_sec;
  }
  return left;
}
}  // namespace

const struct timespec* CSocketManager::shortenToWakeTimes(const struct timespec* timeout,
                                                          struct timespec& shortened) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  for (CSocket* socketHandler : socketList) {
    struct timespec due;
    if (!socketHandler->TakeWakeTime(now, due)) continue;
    // The kernel counts the time-out from the moment it starts the wait, a
    // little after now: the wait never ends before the time asked for.
    const struct timespec left = timeUntil(now, due);
    if (timeout == nullptr || isBefore(left, *timeout)) {
      shortened = left;
      timeout = &shortened;
    }
  }
  return timeout;
}

void CSocketManager::watch(int fd, uint32_t events) {
  const uint32_t watched = watchedEvents[fd];
  if (events == watched) return;
  struct epoll_event entry = {};
  entry.events = events;
  entry.data.fd = fd;
  int result;
  if (events == 0) {
    // Fails only when the descriptor was closed first, which ended its
    // registration anyway.
    epoll_ctl(epollFd, EPOLL_CTL_DEL, fd, &entry);
    result = 0;
  } else {
    // A registered descriptor closed behind the manager's back fails here,
    // as it failed select before.
    result = epoll_ctl(epollFd, watched == 0 ? EPOLL_CTL_ADD : EPOLL_CTL_MOD, fd, &entry);
  }
  if (result == -1) DIE_ERROR("epoll_ctl failed");
  watchedEvents[fd] = events;
}

bool CSocketManager::markPendingInput() {
  bool marked = false;
  for (CSocket* socketHandler : socketList) {
    const int fd = socketHandler->GetSocketFD();
    if (!FD_ISSET(fd, &readfds) || !socketHandler->HasPendingInput()) continue;
    FD_SET(fd, &readyfds);
    marked = true;
  }
  return marked;
}

void CSocketManager::updateRegistrations() {
  for (CSocket* socketHandler : socketList) {
    const int fd = socketHandler->GetSocketFD();
    uint32_t events = FD_ISSET(fd, &readfds) ? uint32_t{EPOLLIN} : 0;
    if (socketHandler->HasPendingOutput()) events |= EPOLLOUT;
    watch(fd, events);
  }
}

namespace {
// Ready descriptors taken per wait; more stay ready for the next wait, and
// the kernel hands them out in turn.
constexpr int kEventsPerWait = 64;
// A hung-up or failed descriptor is ready for whatever it is watched for,
// as select reports it: the read or write then sees the end.
constexpr uint32_t kEnded = EPOLLHUP | EPOLLERR;

// The wait in whole milliseconds, rounded up so that it never ends before
// the time asked for (the timers count their ticks from the clock, so a wake
// a fraction of a millisecond late runs the same tick); -1 waits for ever.
int millisecondsOf(const struct timespec* timeout) {
  if (timeout == nullptr) return -1;
  const long long nanoseconds = timeout->tv_sec * kNanosPerSecond + timeout->tv_nsec;
  return static_cast<int>(std::min<long long>((nanoseconds + 999999) / 1000000, INT_MAX));
}
}  // namespace

void CSocketManager::waitFor(const struct timespec* timeout, bool retryOnSignal) {
  CheckInvariant();
  struct timespec shortened;
  timeout = shortenToWakeTimes(timeout, shortened);
  const sigset_t* mask = hasWaitMask ? &waitMask : nullptr;
  updateRegistrations();
  FD_ZERO(&readyfds);
  FD_ZERO(&writablefds);
  // A socket with input left to serve is served this pass anyway; the wait
  // only collects what else is ready.
  const bool inputPending = markPendingInput();
  struct epoll_event ready[kEventsPerWait];
  const int milliseconds = inputPending ? 0 : millisecondsOf(timeout);
  int result;
  do {
    result = epoll_pwait(epollFd, ready, kEventsPerWait, milliseconds, mask);
  } while (result == -1 && errno == EINTR && retryOnSignal);
  if (result == -1) {
    if (errno == EINTR) return;  // nothing was reported ready
    DIE_ERROR("select failed");
  }
  for (int i = 0; i < result; ++i) {
    const int fd = ready[i].data.fd;
    const uint32_t events = ready[i].events;
    if (events & (EPOLLIN | kEnded) && FD_ISSET(fd, &readfds)) FD_SET(fd, &readyfds);
    if (events & (EPOLLOUT | kEnded) && watchedEvents[fd] & EPOLLOUT) FD_SET(fd, &writablefds);
  }
  CheckInvariant();
}

void CSocketManager::Dispatch() {
  CheckInvariant();
  while (!dispatchPass()) {
  }
  CheckInvariant();
}

bool CSocketManager::dispatchPass() {
  listChanged = false;
  std::list<CSocket*>::iterator socketIter = socketList.begin();
  while (socketIter != socketList.end()) {
    // Step on first: the visited element may be erased below.
    std::list<CSocket*>::iterator visited = socketIter++;
    CSocket* socketHandler = *visited;
    ASSERT(socketHandler);
    int fd = socketHandler->GetSocketFD();
    if (FD_ISSET(fd, &writablefds)) {
      FD_CLR(fd, &writablefds);
      socketHandler->FlushOutput();
    }
    if (!FD_ISSET(fd, &readyfds)) continue;
    // Cleared first, so no socket is served twice in one Dispatch.
    FD_CLR(fd, &readyfds);
    noteInput(*socketHandler);
    if (socketHandler->HandleInput(*this) == 0) {
      watch(fd, 0);
      FD_CLR(fd, &readfds);
      FD_CLR(fd, &quietfds);
      socketList.erase(visited);
      socketHandler->SetSocketManager(nullptr);
      delete socketHandler;
    }
    // RemoveConnection may have erased the element the iterator points to.
    if (listChanged) return false;
  }
  return true;
}
