// A listening TCP socket: each readable event accepts one connection and has
// the subclass make the socket that serves it.
#pragma once

#include <string>

#include "Socket.h"

class CSocketServer : public CSocket {
 public:
  // Every peer of these programs runs on the same device, so a server
  // listens on the loopback address unless its creator names another.
  static const char* const kLoopbackAddress;

  CSocketServer(int port, const std::string& name,
                const std::string& bindAddress = kLoopbackAddress);

  // Accepts one connection; always 1.
  int HandleInput(CSocketManager& manager) override;

  // Makes the socket for an accepted descriptor; it must hold newSockfd.
  // A socket whose status is not 0 is refused and deleted.
  virtual CSocket* SpawnConnection(int newSockfd) = 0;
};
