/*
 * Carries bytes between TCP clients and a module's SpiSocket. The server creates a CRawSocket for
 * each accepted connection and links it to the module. HandleInput reads what has arrived and
 * passes it through the cutter, and each complete packet is dumped and sent to the module. In the
 * other direction, send dumps a module message and writes it to the client.
 */
#include "RawSocket.h"

#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cstdint>
#include <string>

#include "FatalReport.h"
#include "HexLines.h"
#include "SpiSocket.h"
#include "SpirelStreams.h"

namespace {
void logSize(const char* operation, int moduleIndex, int n) {
  cpacket << "CRawSocket::" << operation << "(size=" << n << ") hwID=" << moduleIndex << std::endl;
}

std::string dumpPrefix(const char* operation, int moduleIndex) {
  return std::string("CRawSocket::") + operation + " hwId=" + std::to_string(moduleIndex);
}
}  // namespace

CRawSocket::CRawSocket(int fd) : CQueuedSocket(fd, "unknown", kOutputLimit) {
  capp << "CRawSocket::CRawSocket()" << std::endl;
  // The kernel would let a client that does not read hold megabytes of
  // module messages; its share is fixed, as is spirel's own.
  const int sendBuffer = kKernelSendBuffer;
  setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
}

// The module keeps plain pointers to its clients, so this one is taken off both of its lists
// before the object goes away.
CRawSocket::~CRawSocket() {
  capp << "CRawSocket::~CRawSocket()" << std::endl;
  if (module_ == nullptr) return;
  module_->removeClient(this);
  module_->removeHeldClient(this);
}

int CRawSocket::moduleIndex() const { return module_ != nullptr ? module_->moduleIndex() : -1; }

int CRawSocket::BytesAvailable() {
  CheckSocket();
  int available = 0;
  if (ioctl(sockfd, FIONREAD, &available) < 0) DIE_ERROR("ioctl failed");
  return available;
}

int CRawSocket::HandleInput(CSocketManager& manager) {
  if (givenUp()) {
    capp << "CRawSocket::HandleInput() - Socket was closed" << std::endl;
    return 0;
  }
  // While the module holds its clients, nothing is read here: the bytes stay in the kernel's
  // buffer, and 1 keeps the connection.
  if (module_ != nullptr && module_->holdsClients()) {
    module_->holdClient(this, manager);
    return 1;
  }
  int n = BytesAvailable();
  // With 5000 bytes waiting, three calls take 2048, 2048 and 904.
  if (n > kReceiveSize) n = kReceiveSize;  // the rest waits for the next pass
  if (n > 0) n = Read(receive_, n);
  // Having no bytes available counts as a closed connection, so this must be called only when the
  // socket has been found readable.
  if (n <= 0) {
    capp << "CRawSocket::HandleInput() - Socket was closed" << std::endl;
    return 0;
  }
  logSize("HandleInput", moduleIndex(), n);
  // Dumped packet by packet: a read may begin inside a packet, whose head
  // tells whether its value may be shown.
  const std::string prefix = dumpPrefix("HandleInput", moduleIndex());
  // The packet pointer leads into receive_ or the cutter's own buffer and holds only during the
  // callback. A packet left unfinished by this read reaches neither the dump nor the module until
  // its 0xFF arrives.
  const size_t dropped =
      cutter_.add(reinterpret_cast<const uint8_t*>(receive_), static_cast<size_t>(n),
                  [this, &prefix](const uint8_t* packet, int length) {
                    writePacketLines(cpacket, prefix.c_str(), packet, length, 16, " 0x%02x");
                    if (module_ == nullptr) return;
                    module_->clientSent(this);
                    module_->send(reinterpret_cast<const char*>(packet), length);
                  });
  if (dropped > 0) {
    capp << "CRawSocket::HandleInput() - " << dropped
         << " bytes of a run without 0xFF longer than any packet dropped" << std::endl;
  }
  return 1;
}

int CRawSocket::send(const char* data, int n) {
  logSize("send", moduleIndex(), n);
  sentDump_.write(cpacket, dumpPrefix("send", moduleIndex()).c_str(),
                  reinterpret_cast<const uint8_t*>(data), n, 16, " 0x%02x");
  return Write(data, n);
}

CRawSocketServer::CRawSocketServer(int port, SpiSocket* module)
    : CSocketServer(port, "Raw Socket Server"), module_(module) {
  capp << "CRawSocketServer::CRawSocketServer()" << std::endl;
  SetConnectionLimit(kMaxClients, capp);
}

CRawSocketServer::~CRawSocketServer() {
  capp << "CRawSocketServer::~CRawSocketServer()" << std::endl;
}

// The module is set before the client is returned, because without it HandleInput would dump
// packets but forward none.
CSocket* CRawSocketServer::SpawnConnection(int fd) {
  capp << "CRawSocketServer::SpawnConnection()" << std::endl;
  CRawSocket* client = new CRawSocket(fd);
  client->setModuleSocket(module_);
  return client;
}
