#include "SocketManager.h"

#include <errno.h>
#include <limits.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <algorithm>

#include "FatalReport.h"
#include "dbstrm.h"

namespace {
// The whole invariant walks every socket: debug builds check it at every
// registration and pass, release builds only when a test asks.
#ifdef NDEBUG
constexpr bool kCheckEveryPass = false;
#else
constexpr bool kCheckEveryPass = true;
#endif
}  // namespace

CSocketManager::CSocketManager() : epollFd(epoll_create1(EPOLL_CLOEXEC)) {
  if (epollFd == -1) DIE_ERROR("epoll_create1 failed");
  FD_ZERO(&readfds);
  FD_ZERO(&readyfds);
  FD_ZERO(&writablefds);
  FD_ZERO(&quietfds);
  checkInvariantInDebugBuilds();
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

void CSocketManager::checkInvariantInDebugBuilds() const {
  if (kCheckEveryPass) CheckInvariant();
}

void CSocketManager::CheckInvariant() const {
  for (std::list<CSocket*>::const_iterator socketIter = socketList.begin();
       socketIter != socketList.end(); ++socketIter) {
    const CSocket* socketHandler = *socketIter;
    socketHandler->CheckSocket();
    const int fd = socketHandler->GetSocketFD();
    ASSERT(socketOn[fd] == socketHandler && *positionOf[fd] == socketHandler);
    // A pending output that was not noted would never be watched for, and
    // a registration not brought up to date is listed for the next wait.
    if (socketHandler->HasPendingOutput()) ASSERT(updateListed[fd]);
    if (!updateListed[fd]) ASSERT(watchedEvents[fd] == eventsFor(fd));
    ASSERT(socketHandler->AsksForWakeTimes() ==
           (std::find(wakeTimeSockets.begin(), wakeTimeSockets.end(), socketHandler) !=
            wakeTimeSockets.end()));
    if (FD_ISSET(fd, &quietfds)) continue;
    ASSERT(FD_ISSET(fd, &readfds));
    // Input is taken only in HandleInput, after which the socket is listed
    // when it holds some (a check from inside its handler sees it before).
    if (fd != servingFd && socketHandler->HasPendingInput()) ASSERT(inputListed[fd]);
  }
}

void CSocketManager::AddConnection(CSocket* socketHandler) {
  ASSERT_VALID_PTR(socketHandler);
  socketHandler->CheckSocket();
  // The manager keeps tables of FD_SETSIZE descriptors; a larger one would
  // be written outside them.
  const int fd = socketHandler->GetSocketFD();
  ASSERT(fd < FD_SETSIZE);
  ASSERT(socketOn[fd] == nullptr);
  checkInvariantInDebugBuilds();
  cnetworking << "CSocketManager::AddConnection: " << *socketHandler << std::endl;
  FD_SET(fd, &readfds);
  FD_CLR(fd, &quietfds);
  noteInput(*socketHandler);
  socketOn[fd] = socketHandler;
  positionOf[fd] = socketList.insert(socketList.end(), socketHandler);
  registeredAs[fd] = ++registrations;
  socketHandler->SetSocketManager(this);
  if (socketHandler->HasPendingInput()) listOnce(inputList, inputListed, fd);
  if (socketHandler->AsksForWakeTimes()) wakeTimeSockets.push_back(socketHandler);
  // Watched from the next wait on; a Dispatch under way does not serve it.
  listOnce(updateList, updateListed, fd);
  checkInvariantInDebugBuilds();
}

void CSocketManager::RemoveConnection(CSocket* socketHandler) {
  ASSERT_VALID_PTR(socketHandler);
  socketHandler->CheckSocket();
  checkInvariantInDebugBuilds();
  const int fd = socketHandler->GetSocketFD();
  if (socketOn[fd] != socketHandler) {
    ASSERT_MSG(0, "tried to remove a Socket which wasn't connected to this SocketManager");
  }
  unregister(fd);
  socketHandler->SetSocketManager(nullptr);
  delete socketHandler;
}

void CSocketManager::unregister(int fd) {
  watch(fd, 0);
  FD_CLR(fd, &readfds);
  FD_CLR(fd, &quietfds);
  // A new connection may reuse the descriptor before this Dispatch ends; it
  // must not be served on the removed socket's readiness.
  FD_CLR(fd, &readyfds);
  FD_CLR(fd, &writablefds);
  // The short lists are a few entries long, and a Dispatch walks none of
  // them (its own list skips what is no longer ready).
  unlist(updateList, updateListed, fd);
  unlist(inputList, inputListed, fd);
  CSocket* socketHandler = socketOn[fd];
  wakeTimeSockets.erase(std::remove(wakeTimeSockets.begin(), wakeTimeSockets.end(), socketHandler),
                        wakeTimeSockets.end());
  socketList.erase(positionOf[fd]);
  socketOn[fd] = nullptr;
}

void CSocketManager::NoteOutputPending(CSocket* socketHandler) {
  ASSERT_VALID_PTR(socketHandler);
  const int fd = socketHandler->GetSocketFD();
  ASSERT(socketOn[fd] == socketHandler);
  listOnce(updateList, updateListed, fd);
}

void CSocketManager::listOnce(std::vector<int>& list, bool* listed, int fd) {
  if (listed[fd]) return;
  listed[fd] = true;
  list.push_back(fd);
}

void CSocketManager::unlist(std::vector<int>& list, bool* listed, int fd) {
  if (!listed[fd]) return;
  listed[fd] = false;
  list.erase(std::remove(list.begin(), list.end(), fd), list.end());
}

void CSocketManager::noteInput(CSocket& socketHandler) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  socketHandler.NoteInput(now);
}

void CSocketManager::StopReading(CSocket* socketHandler) {
  ASSERT_VALID_PTR(socketHandler);
  int fd = socketHandler->GetSocketFD();
  ASSERT(socketOn[fd] == socketHandler);
  FD_CLR(fd, &readfds);
  FD_CLR(fd, &readyfds);
  FD_SET(fd, &quietfds);
  unlist(inputList, inputListed, fd);
  listOnce(updateList, updateListed, fd);
}

void CSocketManager::ResumeReading(CSocket* socketHandler) {
  ASSERT_VALID_PTR(socketHandler);
  const int fd = socketHandler->GetSocketFD();
  ASSERT(socketOn[fd] == socketHandler);
  if (!FD_ISSET(fd, &quietfds)) return;
  FD_CLR(fd, &quietfds);
  FD_SET(fd, &readfds);
  if (socketHandler->HasPendingInput()) listOnce(inputList, inputListed, fd);
  listOnce(updateList, updateListed, fd);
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
  for (CSocket* socketHandler : wakeTimeSockets) {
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

uint32_t CSocketManager::eventsFor(int fd) const {
  uint32_t events = FD_ISSET(fd, &readfds) ? uint32_t{EPOLLIN} : 0;
  if (socketOn[fd]->HasPendingOutput()) events |= EPOLLOUT;
  return events;
}

void CSocketManager::markReady(int fd) {
  if (readyListed[fd]) return;
  readyListed[fd] = true;
  readyList.push_back(fd);
}

bool CSocketManager::markPendingInput() {
  bool marked = false;
  std::vector<int>::iterator kept = inputList.begin();
  for (const int fd : inputList) {
    if (!socketOn[fd]->HasPendingInput()) {
      inputListed[fd] = false;
      continue;
    }
    *kept++ = fd;
    FD_SET(fd, &readyfds);
    markReady(fd);
    marked = true;
  }
  inputList.erase(kept, inputList.end());
  return marked;
}

void CSocketManager::updateRegistrations() {
  std::vector<int>::iterator kept = updateList.begin();
  for (const int fd : updateList) {
    watch(fd, eventsFor(fd));
    if (watchedEvents[fd] & EPOLLOUT) {
      *kept++ = fd;
    } else {
      updateListed[fd] = false;
    }
  }
  updateList.erase(kept, updateList.end());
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
  checkInvariantInDebugBuilds();
  struct timespec shortened;
  timeout = shortenToWakeTimes(timeout, shortened);
  const sigset_t* mask = hasWaitMask ? &waitMask : nullptr;
  updateRegistrations();
  // What a Dispatch did not serve (none ran since the last wait) is
  // reported again by the wait when it is still ready.
  clearReady();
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
    if (errno != EINTR) DIE_ERROR("select failed");
    result = 0;  // nothing was reported ready
  }
  for (int i = 0; i < result; ++i) {
    const int fd = ready[i].data.fd;
    const uint32_t events = ready[i].events;
    if (events & (EPOLLIN | kEnded) && FD_ISSET(fd, &readfds)) {
      FD_SET(fd, &readyfds);
      markReady(fd);
    }
    if (events & (EPOLLOUT | kEnded) && watchedEvents[fd] & EPOLLOUT) {
      FD_SET(fd, &writablefds);
      markReady(fd);
    }
  }
  // Served in the order the sockets were registered, as a walk of them
  // would serve them.
  std::sort(readyList.begin(), readyList.end(),
            [this](int a, int b) { return registeredAs[a] < registeredAs[b]; });
  checkInvariantInDebugBuilds();
}

void CSocketManager::clearReady() {
  for (const int fd : readyList) {
    FD_CLR(fd, &readyfds);
    FD_CLR(fd, &writablefds);
    readyListed[fd] = false;
  }
  readyList.clear();
}

void CSocketManager::Dispatch() {
  checkInvariantInDebugBuilds();
  // By index: a handler may register sockets, but only a wait adds to the
  // list, and a socket removed meanwhile has its marks cleared.
  for (std::size_t i = 0; i < readyList.size(); ++i) serve(readyList[i]);
  clearReady();
  checkInvariantInDebugBuilds();
}

void CSocketManager::serve(int fd) {
  if (FD_ISSET(fd, &writablefds)) {
    FD_CLR(fd, &writablefds);
    socketOn[fd]->FlushOutput();
  }
  if (!FD_ISSET(fd, &readyfds)) return;
  // Cleared first, so no socket is served twice in one Dispatch.
  FD_CLR(fd, &readyfds);
  CSocket* socketHandler = socketOn[fd];
  ASSERT(socketHandler);
  noteInput(*socketHandler);
  servingFd = fd;
  const int result = socketHandler->HandleInput(*this);
  servingFd = kNoDescriptor;
  if (result == 0) {
    // The handler may have removed other sockets, but its own stays until
    // it returns.
    unregister(fd);
    socketHandler->SetSocketManager(nullptr);
    delete socketHandler;
    return;
  }
  // Input is taken only here: a socket that kept some is served again at
  // the next pass without waiting for new bytes. (A handler may have
  // removed its own socket and returned non-zero.)
  if (socketOn[fd] == socketHandler && FD_ISSET(fd, &readfds) && socketHandler->HasPendingInput()) {
    listOnce(inputList, inputListed, fd);
  }
}
