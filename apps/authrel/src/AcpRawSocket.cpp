#include "AcpRawSocket.h"

#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>

#include "AcpDevice.h"
#include "AcpLog.h"

AcpRawSocketServer::AcpRawSocketServer() : CSocketServer(kAcpPort, "Acp Raw Socket Server") {
  cacp << "AcpRawSocketServer::AcpRawSocketServer()" << std::endl;
}

AcpRawSocketServer::~AcpRawSocketServer() {
  cacp << "AcpRawSocketServer::~AcpRawSocketServer()" << std::endl;
}

CSocket* AcpRawSocketServer::SpawnConnection(int newSockfd) {
  cacp << "AcpRawSocketServer::SpawnConnection()" << std::endl;
  return new AcpRawSocket(newSockfd);
}

AcpRawSocket::AcpRawSocket(int newSockfd) : CSocket(newSockfd, "unknown") {
  cacp << "AcpRawSocket::AcpRawSocket()" << std::endl;
  // A client that stops reading its replies must not stall the daemon: a
  // reply that cannot be written within this time fails, and the connection
  // is dropped.
  const timeval sendLimit = {kSendTimeLimitSeconds, 0};
  setsockopt(newSockfd, SOL_SOCKET, SO_SNDTIMEO, &sendLimit, sizeof sendLimit);
}

AcpRawSocket::~AcpRawSocket() { cacp << "AcpRawSocket::~AcpRawSocket()" << std::endl; }

int AcpRawSocket::HandleInput(CSocketManager&) {
  int available = BytesAvailable();
  if (available == 0) {
    cacp << "AcpRawSocket::HandleInput() - Socket was closed" << std::endl;
    return 0;
  }
  cacp << "AcpRawSocket::HandleInput(size=" << available << ")" << std::endl;
  uint8_t bytes[kAcpMaxFrame];
  while (available > 0) {
    const int got = Read(bytes, std::min<int>(available, sizeof bytes));
    if (got <= 0) break;  // reset by the peer: the next pass sees it closed
    for (int i = 0; i < got; ++i) {
      processByte(bytes[i]);
      // Part of a reply may have gone out: the stream cannot be trusted.
      if (GetStatus() != kStatusOk) return 0;
    }
    available -= got;
  }
  return 1;
}

void AcpRawSocket::processByte(uint8_t byte) {
  if (!framer_.take(byte)) return;
  cacp << "Process message" << std::endl;
  processAcpMessage(theAcpDevice, framer_.request(), *this);
}

void AcpRawSocket::send(const uint8_t* data, int length) {
  cacp << "AcpRawSocket::send(" << length << ")" << std::endl;
  Write(reinterpret_cast<const char*>(data), length);
}
