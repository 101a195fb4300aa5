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
// of an idle loop's cost when it wakes ten times a second for nothing. A
// pass costs the manager as little: it keeps short lists of the sockets
// that hold output, hold input or ask for wake-up times, and serves the
// ready ones from what the wait reported, so that one busy client among a
// hundred idle ones costs what it costs alone.
#pragma once

#include <signal.h>
#include <stdint.h>
#include <sys/select.h>
#include <time.h>

#include <list>
#include <vector>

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
  // Watches a stopped socket again from the next wait on: input that came
  // meanwhile is served then.
  void ResumeReading(CSocket* socketHandler);
  // A registered socket that has just begun to keep output its peer has not
  // taken says so here; the next wait watches it for writability.
  void NoteOutputPending(CSocket* socketHandler);

  // Walks every socket: each one is watched as it asks (reading unless
  // stopped, writing while it holds output) and is on the short lists it
  // belongs to. Debug builds check it at every registration and pass;
  // release builds leave it to the tests, as it costs a walk of every
  // socket.
  void CheckInvariant() const;

 private:
  void waitFor(const struct timespec* timeout, bool retryOnSignal);
  void checkInvariantInDebugBuilds() const;
  // What the socket on fd is watched for now: reading unless stopped,
  // writing while it holds pending output.
  uint32_t eventsFor(int fd) const;
  // Brings the epoll registration of each listed socket (registered or
  // stopped since the last wait, or holding output) to what it is watched
  // for now, and lets go of those that hold no output.
  void updateRegistrations();
  // Registers fd for exactly these events (none: not registered).
  void watch(int fd, uint32_t events);
  // Marks every watched socket that holds unserved input as ready, and lets
  // go of those that served it all; true when one is marked.
  bool markPendingInput();
  // Queues fd to be served by the next Dispatch (once).
  void markReady(int fd);
  // Forgets what the last wait found ready.
  void clearReady();
  // Forgets a socket that is being deleted.
  void unregister(int fd);
  // Puts fd on a short list once, or takes it off.
  static void listOnce(std::vector<int>& list, bool* listed, int fd);
  static void unlist(std::vector<int>& list, bool* listed, int fd);
  // The time-out of the next wait: the given one (null: none), shortened to
  // the earliest wake-up time a socket asks for.
  const struct timespec* shortenToWakeTimes(const struct timespec* timeout,
                                            struct timespec& shortened);
  // Stamps the socket's last input with the time now (registering counts).
  static void noteInput(CSocket& socketHandler);
  // Serves the socket on fd as the last wait found it.
  void serve(int fd);

  std::list<CSocket*> socketList;
  fd_set readfds;   // the descriptor of every registered socket
  fd_set readyfds;  // what select reported and Dispatch has not served yet
  fd_set writablefds;  // sockets with pending output select found writable
  fd_set quietfds;  // registered sockets no longer watched
  int epollFd;
  uint32_t watchedEvents[FD_SETSIZE] = {};  // what each descriptor is registered for
  CSocket* socketOn[FD_SETSIZE] = {};       // the registered socket of each descriptor
  // Where each registered socket is in socketList.
  std::list<CSocket*>::iterator positionOf[FD_SETSIZE];
  // When each descriptor's socket was registered: Dispatch serves the ready
  // sockets in the order they were registered.
  unsigned long registeredAs[FD_SETSIZE] = {};
  unsigned long registrations = 0;
  // The descriptors the last wait found ready, for Dispatch.
  std::vector<int> readyList;
  bool readyListed[FD_SETSIZE] = {};
  // Sockets whose registration the next wait brings up to date (new,
  // stopped or holding output), and those that may hold input they have
  // not served.
  std::vector<int> updateList;
  bool updateListed[FD_SETSIZE] = {};
  std::vector<int> inputList;
  bool inputListed[FD_SETSIZE] = {};
  // The descriptor whose HandleInput runs, if any.
  static constexpr int kNoDescriptor = -1;
  int servingFd = kNoDescriptor;
  // The sockets that ask for wake-up times.
  std::vector<CSocket*> wakeTimeSockets;
  bool hasWaitMask = false;
  sigset_t waitMask;
};
