// The select loop: the manager waits on every registered socket and hands
// each readable one to its HandleInput, and each writable one that holds
// pending output to its FlushOutput. A socket that holds input it has not
// served yet is handed to HandleInput at every pass until it has served it,
// new bytes or not, and the wait does not block while one does. It owns
// every socket registered with it and deletes one when its handler returns
// 0, when it is passed to RemoveConnection, and when the manager is
// destroyed.
//
// The wait is an epoll set that keeps its registrations between waits: a
// wait then costs the kernel nothing per watched descriptor, which is most
// of an idle loop's cost when it wakes ten times a second for nothing.
#pragma once

#include <signal.h>
#include <stdint.h>
#include <sys/select.h>
#include <time.h>

#include <list>

#include "Socket.h"

class CSocketManager {
 public:
  CSocketManager();
  // Deletes every registered socket.
  virtual ~CSocketManager();

  CSocketManager(const CSocketManager&) = delete;
  CSocketManager& operator=(const CSocketManager&) = delete;

  // Waits until a socket is readable, as long as it takes (or until the
  // time a socket asks to be woken at, see CSocket::TakeWakeTime).
  virtual void Wait();
  // Waits at most this long; returns early when a socket is readable, a
  // socket's wake-up time comes or a signal arrives.
  virtual void Wait(unsigned milliseconds);
  // The signal mask in force while Wait waits, and only then; null (the
  // default) leaves the thread's mask alone. A loop that keeps signals
  // blocked while it works hands over the mask that lets them through: they
  // then interrupt only the wait, and a pass changes no mask itself.
  void SetWaitSignalMask(const sigset_t* mask);
  // Serves every socket the last Wait reported readable, once.
  virtual void Dispatch();
  // Unregisters and deletes the socket. A handler that removes its own
  // socket this way must return non-zero.
  virtual void RemoveConnection(CSocket* socketHandler);
  // Registers the socket; the manager owns it from now on.
  void AddConnection(CSocket* socketHandler);
  // Stops watching a registered socket (its peer has gone, say) without
  // deleting it; the manager still owns it.
  void StopReading(CSocket* socketHandler);

  // Every listed socket's descriptor is in the read set.
  void CheckInvariant() const;

 private:
  void waitFor(const struct timespec* timeout, bool retryOnSignal);
  // Brings the epoll registration of every socket to what it is watched for
  // now: reading unless stopped, writing while it holds pending output.
  void updateRegistrations();
  // Registers fd for exactly these events (none: not registered).
  void watch(int fd, uint32_t events);
  // Marks every watched socket that holds unserved input as ready; true
  // when there is one.
  bool markPendingInput();
  // The time-out of the next wait: the given one (null: none), shortened to
  // the earliest wake-up time a socket asks for.
  const struct timespec* shortenToWakeTimes(const struct timespec* timeout,
                                            struct timespec& shortened);
  // Stamps the socket's last input with the time now (registering counts).
  static void noteInput(CSocket& socketHandler);
  // One walk of the list; false when a handler changed the list under it.
  bool dispatchPass();

  std::list<CSocket*> socketList;
  fd_set readfds;   // the descriptor of every registered socket
  fd_set readyfds;  // what select reported and Dispatch has not served yet
  fd_set writablefds;  // sockets with pending output select found writable
  fd_set quietfds;  // registered sockets no longer watched
  int epollFd;
  uint32_t watchedEvents[FD_SETSIZE] = {};  // what each descriptor is registered for
  bool listChanged;
  bool hasWaitMask = false;
  sigset_t waitMask;
};
