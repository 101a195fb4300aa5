// The TCP side of spirel's route: one CRawSocket per client of a module
// port. Client bytes are cut into packets at each 0xFF and written to the
// module; the module's messages come back through send.
#pragma once

#include "PacketCutter.h"
#include "RouterPort.h"
#include "Socket.h"
#include "SocketServer.h"

class SpiSocket;

class CRawSocket : public CSocket, public CRouterPort {
 public:
  static constexpr int kReceiveSize = 2048;

  explicit CRawSocket(int fd);
  // Stops the module's messages coming here.
  ~CRawSocket() override;

  // Forwards the client's packets; 0 when the client has closed.
  int HandleInput(CSocketManager& manager) override;
  int BytesAvailable() override;
  // A module message to the client: 0 when written.
  int send(const char* data, int n) override;

  void setModuleSocket(SpiSocket* module) { module_ = module; }

 private:
  int moduleIndex() const;

  char receive_[kReceiveSize];
  PacketCutter cutter_;
  SpiSocket* module_ = nullptr;  // not owned
};

// Listens on 9680 plus the module index; every client it accepts becomes
// the module's peer.
class CRawSocketServer : public CSocketServer {
 public:
  static constexpr int kBasePort = 9680;

  CRawSocketServer(int port, SpiSocket* module);
  ~CRawSocketServer() override;
  CSocket* SpawnConnection(int fd) override;

 private:
  SpiSocket* module_;  // not owned
};
