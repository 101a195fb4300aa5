// A listening TCP socket: each readable event accepts one connection and has
// the subclass make the socket that serves it.
#pragma once

#include <cstddef>
#include <memory>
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

  // At most this many connections of this server open at a time (0, the
  // default: no limit). A connection past the limit, the newest, is closed
  // as soon as it is accepted, with a line on cerror: idle clients cannot
  // fill the descriptor table or memory.
  void SetConnectionLimit(std::size_t limit) { connectionLimit_ = limit; }
  // The connections this server accepted that are still open.
  std::size_t ConnectionCount() const {
    return static_cast<std::size_t>(connectionToken_.use_count() - 1);
  }

 private:
  std::size_t connectionLimit_ = 0;
  // One copy per open connection (CSocket::HoldConnectionToken).
  std::shared_ptr<const void> connectionToken_ = std::make_shared<int>(0);
};
