// The module side of spirel's route: polls one module's SPI port on every
// loop pass and hands each complete module message to the peer: the client
// that sent the module the latest packet, so the answers go to whoever asked
// last. When that client goes, the one left that sent most recently takes
// over. A client that only connects or only reads receives nothing, so it
// cannot take the answers meant for the client that asked. While the module
// keeps its request line asserted, the pass goes on with its next message,
// up to kMessagesPerPass.
// After power-up the module's link restarts, stepped from the loop (see
// SpirelPort::restartBridgeCo); meanwhile the module is not polled and its
// clients are not read. Nor are they while the module's reply to a request
// word is awaited, which the loop polls for on a timer (see
// SpirelPort::awaitingReply); once the reply has come, their packets go to
// the module before its next message is asked for.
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
  // Results of HandleInput.
  static constexpr int kServed = 0;
  static constexpr int kModuleTimedOut = -1;  // the module did not answer a request
  static constexpr int kDeviceLost = -2;      // the module's device failed or ended

  SpiSocket(int moduleIndex, int fd, SpirelPort* port);

  // The module's pass: forwards its ready messages (see above); one of the
  // results above.
  int HandleInput(CSocketManager& manager) override;
  // Host bytes to the module.
  int send(const char* data, int n) override;
  // Begins the link's restart after power-up: SpiRestartResult.
  int restart();
  // Takes the restart's steps that are due: SpiRestartResult. Once it has
  // ended, the clients held meanwhile are read again.
  int stepRestart();
  // The board has been powered down: drops the restart under way and the
  // reply awaited.
  void powerDown();
  bool restarting() const { return port_->restarting(); }
  // The module's device has failed or ended (SpirelPort::deviceLost).
  bool deviceLost() const { return port_->deviceLost(); }
  long long msUntilRestartStep() const { return port_->msUntilRestartStep(); }
  // Milliseconds until the module's pass has work due: the restart's next
  // step or the awaited reply's next read; most when neither is under way;
  // 0 once the device is lost.
  long long msUntilDue(long long most) const;
  // Whether a client that has bytes for the module is held (holdClient):
  // while the link restarts, or the module's reply is awaited.
  bool holdsClients() const { return restarting() || port_->awaitingReply(); }
  // A client that has bytes for the module while it holds clients is not
  // read until the restart or the reply has ended: its bytes wait in the
  // kernel and reach the module after the init word or the reply, as they
  // would for a loop that stood still, and the loop does not wake for them
  // meanwhile.
  void holdClient(CSocket* client, CSocketManager& manager);

  int moduleIndex() const { return moduleIndex_; }
  // The client the module's messages go to; null while no connected client
  // has sent a packet.
  CRouterPort* peer() const;
  // A packet of the client has gone to the module: the client becomes the
  // peer.
  void clientSent(CRouterPort* client);
  // A client that goes; when it was the peer, the one left that sent most
  // recently takes over (none: no peer).
  void removeClient(CRouterPort* client);
  // A held client that goes.
  void removeHeldClient(CSocket* client);

 private:
  // Takes the complete message out of the port and hands it to the peer.
  void forwardMessage(int length);
  // The pass of a module that is not restarting.
  int forwardReadyMessages();
  // The restart or the reply has ended (or was dropped): the held clients
  // are read again.
  void releaseHeldClients();

  int moduleIndex_;
  SpirelPort* port_;  // not owned; both live for the process
  // The connected clients that have sent the module a packet, in the order
  // of their latest packets: the peer is the last.
  std::vector<CRouterPort*> senders_;
  // The clients held while the link restarts, and their manager.
  std::vector<CSocket*> held_;
  CSocketManager* heldBy_ = nullptr;
  MessageDump dump_;
};
