#include "RawSocket.h"

#include <sys/ioctl.h>

#include <cstdint>
#include <string>

#include "FatalReport.h"
#include "HexLines.h"
#include "SpiSocket.h"
#include "SpirelStreams.h"

namespace {
void dumpPacket(const char* operation, int moduleIndex, const char* data, int n) {
  if (!cpacket.good()) return;
  cpacket << "CRawSocket::" << operation << "(size=" << n << ") hwID=" << moduleIndex << std::endl;
  const std::string prefix =
      std::string("CRawSocket::") + operation + " hwId=" + std::to_string(moduleIndex);
  writeHexLines(cpacket, prefix.c_str(), reinterpret_cast<const uint8_t*>(data), n, 16, " 0x%02x");
}
}  // namespace

CRawSocket::CRawSocket(int fd) : CSocket(fd, "unknown") {
  capp << "CRawSocket::CRawSocket()" << std::endl;
}

CRawSocket::~CRawSocket() {
  capp << "CRawSocket::~CRawSocket()" << std::endl;
  if (module_ != nullptr) module_->releasePeer(this);
}

int CRawSocket::moduleIndex() const { return module_ != nullptr ? module_->moduleIndex() : -1; }

int CRawSocket::BytesAvailable() {
  CheckSocket();
  int available = 0;
  if (ioctl(sockfd, FIONREAD, &available) < 0) DIE_ERROR("ioctl failed");
  return available;
}

int CRawSocket::HandleInput(CSocketManager&) {
  int n = BytesAvailable();
  if (n > kReceiveSize) n = kReceiveSize;  // the rest waits for the next pass
  if (n > 0) n = Read(receive_, n);
  if (n <= 0) {
    capp << "CRawSocket::HandleInput() - Socket was closed" << std::endl;
    return 0;
  }
  dumpPacket("HandleInput", moduleIndex(), receive_, n);
  const size_t dropped =
      cutter_.add(reinterpret_cast<const uint8_t*>(receive_), static_cast<size_t>(n),
                  [this](const uint8_t* packet, int length) {
                    if (module_ != nullptr)
                      module_->send(reinterpret_cast<const char*>(packet), length);
                  });
  if (dropped > 0) {
    capp << "CRawSocket::HandleInput() - " << dropped
         << " bytes of a run without 0xFF longer than any packet dropped" << std::endl;
  }
  return 1;
}

int CRawSocket::send(const char* data, int n) {
  dumpPacket("send", moduleIndex(), data, n);
  return Write(data, n);
}

CRawSocketServer::CRawSocketServer(int port, SpiSocket* module)
    : CSocketServer(port, "Raw Socket Server"), module_(module) {
  capp << "CRawSocketServer::CRawSocketServer()" << std::endl;
}

CRawSocketServer::~CRawSocketServer() {
  capp << "CRawSocketServer::~CRawSocketServer()" << std::endl;
}

CSocket* CRawSocketServer::SpawnConnection(int fd) {
  capp << "CRawSocketServer::SpawnConnection()" << std::endl;
  CRawSocket* client = new CRawSocket(fd);
  client->setModuleSocket(module_);
  module_->setPeer(client);
  return client;
}
