// The module side of spirel's route: polls one module's SPI port on every
// loop pass and hands each complete module message to the peer, the
// module's newest TCP client still connected. While the module keeps its request line
// asserted, the pass goes on with its next message, up to kMessagesPerPass.
// Built over the spidev descriptor but never added to the socket manager:
// the main loop polls it directly.
#pragma once

#include <vector>

#include "HexLines.h"
#include "RouterPort.h"
#include "Socket.h"
#include "SpirelPort.h"

class SpiSocket : public CSocket, public CRouterPort {
 public:
  // A module's page of 40 rows comes as about a dozen messages, which then
  // reach the client in the same pass; a module that keeps its request line
  // asserted yields to the clients and the other modules after this many.
  static constexpr int kMessagesPerPass = 16;

  SpiSocket(int moduleIndex, int fd, SpirelPort* port);

  // The module's pass: forwards its ready messages (see above); 0, or -1
  // when the module did not answer.
  int HandleInput(CSocketManager& manager) override;
  // Host bytes to the module.
  int send(const char* data, int n) override;
  // Restarts the link after power-up: 1, or -1 on a time-out.
  int restart();

  int moduleIndex() const { return moduleIndex_; }
  CRouterPort* peer() const { return peer_; }
  // A new client: it becomes the peer.
  void setPeer(CRouterPort* peer);
  // A client that goes. When it was the peer, the newest client still
  // connected takes over (none: no peer), so that a local connection that
  // comes and goes does not leave the module's own client deaf.
  void releasePeer(CRouterPort* peer);

 private:
  // Takes the complete message out of the port and hands it to the peer.
  void forwardMessage(int length);

  int moduleIndex_;
  SpirelPort* port_;  // not owned; both live for the process
  CRouterPort* peer_ = nullptr;
  // Every connected client, oldest first.
  std::vector<CRouterPort*> clients_;
  MessageDump dump_;
};
