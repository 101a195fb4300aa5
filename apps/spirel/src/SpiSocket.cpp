#include "SpiSocket.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "dbstrm.h"

SpiSocket::SpiSocket(int moduleIndex, int fd, SpirelPort* port)
    : CSocket(fd, "unknown"), moduleIndex_(moduleIndex), port_(port) {
  cstrmbc << "SPI SOCKET " << moduleIndex_ << ": init" << std::endl;
}

int SpiSocket::HandleInput(CSocketManager&) {
  for (int forwarded = 0; forwarded < kMessagesPerPass; ++forwarded) {
    int length = 0;
    const int result = port_->receive(length);
    if (result == MSG_TIMEOUT) {
      cstrmbc << "SpiSocket " << moduleIndex_ << ": rx TIMEOUT" << std::endl;
      return kModuleTimedOut;
    }
    if (result != SPI_RX_MESSAGE_COMPLETE) return kServed;
    forwardMessage(length);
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
  if (CRouterPort* receiver = peer()) receiver->send(message, n);
  cstrmbc << "SpiSocket::HandleInput hwId " << moduleIndex_ << ": TX complete" << std::endl;
}

int SpiSocket::send(const char* data, int n) { return port_->sendNBytes(data, n) == 1 ? 0 : 1; }

int SpiSocket::restart() { return port_->restartBridgeCo(); }

CRouterPort* SpiSocket::peer() const { return senders_.empty() ? nullptr : senders_.back(); }

void SpiSocket::clientSent(CRouterPort* client) {
  if (peer() == client) return;
  removeClient(client);
  senders_.push_back(client);
}

void SpiSocket::removeClient(CRouterPort* client) {
  senders_.erase(std::remove(senders_.begin(), senders_.end(), client), senders_.end());
}
