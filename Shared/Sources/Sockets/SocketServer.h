// A listening TCP socket: each readable event accepts one connection and has
// the subclass make the socket that serves it.
#pragma once

#include <cstddef>
#include <memory>
#include <ostream>
#include <string>

#include "AcceptedConnections.h"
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
  // default: no limit), so that idle clients cannot fill the descriptor
  // table or memory. A connection that arrives at the limit takes the place
  // of the one idle longest (least recent input), which is closed with a
  // line on log: clients that connect and then say nothing can never lock
  // out a client that comes later, such as a restarted program's own link.
  void SetConnectionLimit(std::size_t limit, std::ostream& log) {
    connectionLimit_ = limit;
    limitLog_ = &log;
  }
  // The connections this server accepted that are still open.
  std::size_t ConnectionCount() const { return connections_->size(); }

 private:
  // Makes room for one more connection when the limit is reached.
  void closeIdleLongest(CSocketManager& manager);

  std::size_t connectionLimit_ = 0;
  std::ostream* limitLog_ = nullptr;
  std::shared_ptr<AcceptedConnections> connections_ = std::make_shared<AcceptedConnections>();
};
