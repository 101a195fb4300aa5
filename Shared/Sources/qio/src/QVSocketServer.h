// The text command server: a listening socket whose every connection is
// served by a QVSocket.
#pragma once

#include <cstddef>

#include "QueuedSocket.h"
#include "SocketServer.h"

class QVSocketServer : public CSocketServer {
 public:
  // outputLimit: the replies and notifications a connection may have
  // pending before the client is taken for gone.
  explicit QVSocketServer(int port,
                          std::size_t outputLimit = CQueuedSocket::kDefaultOutputLimit);
  ~QVSocketServer() override;

  // Names the connection "QVSocket" and a number counted over the whole
  // process, and gives it a QVSocket.
  CSocket* SpawnConnection(int newSockfd) override;

 private:
  std::size_t outputLimit_;
};
