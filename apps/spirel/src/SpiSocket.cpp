/*
 * Carries a module's complete messages from the port to the peer and client packets to the port.
 * senders_ is ordered by latest packet, so its back is the peer; held_ lists the clients whose
 * reading is stopped. Both keep bare pointers, so a client that goes must leave both lists before
 * it is destroyed.
 */
#include "SpiSocket.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "SocketManager.h"
#include "dbstrm.h"

SpiSocket::SpiSocket(int moduleIndex, int fd, SpirelPort* port)
    : CSocket(fd, "unknown"), moduleIndex_(moduleIndex), port_(port) {
  cstrmbc << "SPI SOCKET " << moduleIndex_ << ": init" << std::endl;
}

int SpiSocket::HandleInput(CSocketManager&) {
  // The restart's steps take the link meanwhile.
  if (restarting()) return kServed;
  const int result = forwardReadyMessages();
  // receive can send a request word during the pass, so the wait for a reply is checked after it.
  if (!port_->awaitingReply()) releaseHeldClients();
  return result;
}

int SpiSocket::forwardReadyMessages() {
  for (int forwarded = 0; forwarded < kMessagesPerPass; ++forwarded) {
    int length = 0;
    const int result = port_->receive(length);
    if (result == MSG_TIMEOUT) {
      cstrmbc << "SpiSocket " << moduleIndex_ << ": rx TIMEOUT" << std::endl;
      return kModuleTimedOut;
    }
    if (result == SPI_RX_DEVICE_LOST) return kDeviceLost;
    // This includes an awaited reply whose next read is not due yet: the pass ends instead of
    // spinning.
    if (result != SPI_RX_MESSAGE_COMPLETE) return kServed;
    forwardMessage(length);
    // Clients held while the reply was awaited go first: the next message
    // is asked for in the next pass, after their packets, or a module that
    // keeps its line asserted would hold them for as long as it does.
    if (!held_.empty()) return kServed;
    if (port_->messageWaiting() != 1) return kServed;
  }
  return kServed;
}

void SpiSocket::forwardMessage(int length) {
  char message[SPI_PORT_RING_SIZE];
  const int n = port_->read(message);
  cstrmbc << "SpiSocket::HandleInput hwId " << moduleIndex_ << ": read " << length
          << " bytes:" << std::endl;
  char prefix[32];
  snprintf(prefix, sizeof prefix, "SpiSocket %d: ", moduleIndex_);
  dump_.write(cstrmbc, prefix, reinterpret_cast<const uint8_t*>(message), n, 16, "0x%02x ");
  // Without a peer the message is dropped, as read has already emptied the ring.
  if (CRouterPort* receiver = peer()) receiver->send(message, n);
  cstrmbc << "SpiSocket::HandleInput hwId " << moduleIndex_ << ": TX complete" << std::endl;
}

// The port's 1 covers packets it only buffered, so those give 0 here too.
int SpiSocket::send(const char* data, int n) { return port_->sendNBytes(data, n) == 1 ? 0 : 1; }

int SpiSocket::restart() { return port_->restartBridgeCo(); }

int SpiSocket::stepRestart() {
  const int result = port_->stepRestart();
  if (result != SPI_RESTART_UNDER_WAY) releaseHeldClients();
  return result;
}

void SpiSocket::powerDown() {
  // Both waits end before the release, so holdsClients() is already false when the clients are
  // read again.
  port_->abandonRestart();
  port_->abandonReply();
  releaseHeldClients();
}

long long SpiSocket::msUntilDue(long long most) const {
  // The loop ends spirel once the pass has ended: nothing to wait for.
  if (deviceLost()) return 0;
  // With most 20 and a step due in 5 ms this gives 5, which the loop passes to the next module as
  // its most.
  if (restarting()) return std::min(most, port_->msUntilRestartStep());
  if (port_->awaitingReply()) return std::min(most, port_->msUntilReplyRead());
  return most;
}

void SpiSocket::holdClient(CSocket* client, CSocketManager& manager) {
  manager.StopReading(client);
  held_.push_back(client);
  // One manager is kept for all held clients, so they must share it.
  heldBy_ = &manager;
}

void SpiSocket::releaseHeldClients() {
  for (CSocket* client : held_) heldBy_->ResumeReading(client);
  held_.clear();
}

void SpiSocket::removeHeldClient(CSocket* client) {
  held_.erase(std::remove(held_.begin(), held_.end(), client), held_.end());
}

CRouterPort* SpiSocket::peer() const { return senders_.empty() ? nullptr : senders_.back(); }

void SpiSocket::clientSent(CRouterPort* client) {
  if (peer() == client) return;
  // Removing first keeps each client listed once: after A, B, C, a packet from A gives B, C, A.
  removeClient(client);
  senders_.push_back(client);
}

void SpiSocket::removeClient(CRouterPort* client) {
  senders_.erase(std::remove(senders_.begin(), senders_.end(), client), senders_.end());
}
