#include "SocketManager.h"

#include <errno.h>

#include <algorithm>

#include "FatalReport.h"
#include "dbstrm.h"

CSocketManager::CSocketManager() : listChanged(false) {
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

void CSocketManager::waitFor(const struct timespec* timeout, bool retryOnSignal) {
  CheckInvariant();
  struct timespec shortened;
  timeout = shortenToWakeTimes(timeout, shortened);
  const sigset_t* mask = hasWaitMask ? &waitMask : nullptr;
  int result;
  for (;;) {
    readyfds = readfds;
    FD_ZERO(&writablefds);
    for (CSocket* socketHandler : socketList) {
      if (socketHandler->HasPendingOutput()) FD_SET(socketHandler->GetSocketFD(), &writablefds);
    }
    result = pselect(FD_SETSIZE, &readyfds, &writablefds, nullptr, timeout, mask);
    if (result != -1 || errno != EINTR || !retryOnSignal) break;
  }
  if (result == -1) {
    // The sets are left as they were before the call; nothing in them was
    // reported ready, so nothing may be served.
    FD_ZERO(&readyfds);
    FD_ZERO(&writablefds);
    if (errno == EINTR) return;
    DIE_ERROR("select failed");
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
    if (socketHandler->HandleInput(*this) == 0) {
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
