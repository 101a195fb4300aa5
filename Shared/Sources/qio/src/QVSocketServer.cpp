#include "QVSocketServer.h"

#include "FatalReport.h"
#include "QVSocket.h"

namespace {
// Never reset, so a connection name is never used twice in a process.
unsigned connectionCount = 0;
}  // namespace

QVSocketServer::QVSocketServer(int port, std::size_t outputLimit)
    : CSocketServer(port, "QV Socket Server"), outputLimit_(outputLimit) {}

QVSocketServer::~QVSocketServer() {}

CSocket* QVSocketServer::SpawnConnection(int newSockfd) {
  std::string name = "QVSocket" + std::to_string(connectionCount++);
  // Replies and notifications must never wait for a client that does not
  // read: the connection queues what the client has not taken yet.
  CSocket* socket = new CQueuedSocket(newSockfd, name, outputLimit_);
  ASSERT_VALID_PTR(socket);
  new QVSocket(socket);
  return socket;
}
