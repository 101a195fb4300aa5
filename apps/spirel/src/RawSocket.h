// The TCP side of spirel's route: one CRawSocket per client of a module
// port. Client bytes are cut into packets at each 0xFF and written to the
// module; the module's messages come back through send.
//
// What one client may hold is bounded: a partly received packet (at most
// the largest packet of the module link) and the module messages it has not
// read yet (kOutputLimit, and kKernelSendBuffer in the kernel). A client that stops reading never
// holds up the daemon: past the bound it is disconnected, with a line on cerror. A module port
// takes kMaxClients clients at a time; a client that comes when they are all taken takes the place
// of the one idle longest, so idle clients never lock strovel's link out.
#pragma once

#include <cstddef>

#include "HexLines.h"
#include "PacketCutter.h"
#include "QueuedSocket.h"
#include "RouterPort.h"
#include "SocketServer.h"

class SpiSocket;

class CRawSocket : public CQueuedSocket, public CRouterPort {
 public:
  static constexpr int kReceiveSize = 2048;
  // Module messages waiting for the client; a module message is at most
  // the port's ring, so this holds many.
  static constexpr std::size_t kOutputLimit = 64 * 1024;
  // The socket's send buffer (the kernel doubles it for its bookkeeping).
  static constexpr int kKernelSendBuffer = 32 * 1024;

  explicit CRawSocket(int fd);
  // Stops the module's messages coming here.
  ~CRawSocket() override;

  // Forwards the client's packets; 0 when the client has closed or was
  // disconnected.
  int HandleInput(CSocketManager& manager) override;
  int BytesAvailable() override;
  // A module message to the client, sent or queued: 0, or 1 once the client
  // has been disconnected.
  int send(const char* data, int n) override;

  void setModuleSocket(SpiSocket* module) { module_ = module; }

 private:
  int moduleIndex() const;

  char receive_[kReceiveSize];
  PacketCutter cutter_;
  MessageDump sentDump_;
  SpiSocket* module_ = nullptr;  // not owned
};

// Listens on 9680 plus the module index; every client it accepts becomes a
// client of the module's SpiSocket.
class CRawSocketServer : public CSocketServer {
 public:
  static constexpr int kBasePort = 9680;
  // strovel is the one client; a few more leave room for a tool.
  static constexpr std::size_t kMaxClients = 4;

  CRawSocketServer(int port, SpiSocket* module);
  ~CRawSocketServer() override;
  CSocket* SpawnConnection(int fd) override;

 private:
  SpiSocket* module_;  // not owned
};
