// The select loop: the manager waits on every registered socket and hands
// each readable one to its HandleInput, and each writable one that holds
// pending output to its FlushOutput. It owns every socket registered with
// it and deletes one when its handler returns 0, when it is passed to
// RemoveConnection, and when the manager is destroyed.
#pragma once

#include <sys/select.h>

#include <list>

#include "Socket.h"

class CSocketManager {
 public:
  CSocketManager();
  // Deletes every registered socket.
  virtual ~CSocketManager();

  CSocketManager(const CSocketManager&) = delete;
  CSocketManager& operator=(const CSocketManager&) = delete;

  // Waits until a socket is readable, as long as it takes.
  virtual void Wait();
  // Waits at most this long; returns early when a socket is readable or a
  // signal arrives.
  virtual void Wait(unsigned milliseconds);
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
  void waitFor(struct timeval* timeout, bool retryOnSignal);
  // One walk of the list; false when a handler changed the list under it.
  bool dispatchPass();

  std::list<CSocket*> socketList;
  fd_set readfds;   // the descriptor of every registered socket
  fd_set readyfds;  // what select reported and Dispatch has not served yet
  fd_set writablefds;  // sockets with pending output select found writable
  fd_set quietfds;  // registered sockets no longer watched
  bool listChanged;
};
