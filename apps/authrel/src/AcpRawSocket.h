// authrel's TCP side: the server on port 9690 and one socket per client,
// each with its own request framer, so requests of different clients never
// mix and a client's half request ends with its connection.
#pragma once

#include <cstdint>

#include "AcpCommands.h"
#include "AcpRequestFramer.h"
#include "Socket.h"
#include "SocketServer.h"

constexpr int kAcpPort = 9690;
constexpr int kSendTimeLimitSeconds = 2;

class AcpRawSocketServer : public CSocketServer {
 public:
  AcpRawSocketServer();
  ~AcpRawSocketServer() override;
  CSocket* SpawnConnection(int newSockfd) override;
};

class AcpRawSocket : public CSocket, public AcpReplyTarget {
 public:
  explicit AcpRawSocket(int newSockfd);
  ~AcpRawSocket() override;

  // Frames every byte the client sent; 0 when the client closed or a reply
  // could not be written.
  int HandleInput(CSocketManager& manager) override;
  // Runs a request once this byte completes it.
  void processByte(uint8_t byte);
  void send(const uint8_t* data, int length) override;

 private:
  AcpRequestFramer framer_;
};
