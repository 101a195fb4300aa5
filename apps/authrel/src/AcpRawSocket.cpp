#include "AcpRawSocket.h"

#include <algorithm>

#include "AcpDevice.h"
#include "AcpLog.h"

AcpRawSocketServer::AcpRawSocketServer(AcpTurns& turns)
    : CSocketServer(kAcpPort, "Acp Raw Socket Server"), turns_(turns) {
  cacp << "AcpRawSocketServer::AcpRawSocketServer()" << std::endl;
  SetConnectionLimit(kMaxClients, cacp);
}

AcpRawSocketServer::~AcpRawSocketServer() {
  cacp << "AcpRawSocketServer::~AcpRawSocketServer()" << std::endl;
}

CSocket* AcpRawSocketServer::SpawnConnection(int newSockfd) {
  cacp << "AcpRawSocketServer::SpawnConnection()" << std::endl;
  return new AcpRawSocket(newSockfd, turns_);
}

AcpRawSocket::AcpRawSocket(int newSockfd, AcpTurns& turns)
    : CQueuedSocket(newSockfd, "unknown", kOutputLimit), turns_(turns) {
  cacp << "AcpRawSocket::AcpRawSocket()" << std::endl;
}

AcpRawSocket::~AcpRawSocket() {
  cacp << "AcpRawSocket::~AcpRawSocket()" << std::endl;
  turns_.remove(this);
}

int AcpRawSocket::HandleInput(CSocketManager&) {
  if (givenUp()) {
    cacp << "AcpRawSocket::HandleInput() - Socket was closed" << std::endl;
    return 0;
  }
  // A full queue leaves the client's bytes in the kernel until one of its
  // requests has run.
  if (requests_.size() >= kMaxQueuedRequests) return 1;
  int available = BytesAvailable();
  if (available == 0) {
    cacp << "AcpRawSocket::HandleInput() - Socket was closed" << std::endl;
    return 0;
  }
  cacp << "AcpRawSocket::HandleInput(size=" << available << ")" << std::endl;
  while (available > 0 && requests_.size() < kMaxQueuedRequests) {
    // Never past the end of the request in progress, so that a full queue
    // leaves no byte read and unframed.
    uint8_t bytes[kAcpMaxFrame];
    const int got = Read(bytes, std::min(available, framer_.bytesWanted()));
    if (got <= 0) break;  // reset by the peer: the next pass sees it closed
    for (int i = 0; i < got; ++i) processByte(bytes[i]);
    available -= got;
  }
  return 1;
}

void AcpRawSocket::processByte(uint8_t byte) {
  if (!framer_.take(byte)) return;
  const uint8_t* request = framer_.request();
  requests_.emplace_back(request, request + framer_.requestLength());
  turns_.add(this);
}

void AcpRawSocket::serveNext() {
  if (!hasRequest()) return;
  const std::vector<uint8_t> request = std::move(requests_.front());
  requests_.pop_front();
  cacp << "Process message" << std::endl;
  processAcpMessage(theAcpDevice, request.data(), *this);
  // A client that does not take its replies gets no more of them.
  if (givenUp()) requests_.clear();
}

bool AcpRawSocket::hasRequest() const { return !requests_.empty() && !givenUp(); }

void AcpRawSocket::send(const uint8_t* data, int length) {
  cacp << "AcpRawSocket::send(" << length << ")" << std::endl;
  Write(reinterpret_cast<const char*>(data), length);
}
