// authrel's TCP side: the server on port 9690 and one socket per client,
// each with its own request framer, so requests of different clients never
// mix and a client's half request ends with its connection.
//
// A client's complete requests wait in its own queue for their turn at the
// coprocessor (AcpTurns). What one client may hold is bounded: at most
// kMaxQueuedRequests requests (further bytes stay unread until one has run)
// and kOutputLimit bytes of replies it has not read; past that it is
// disconnected with a line on cerror. The port takes kMaxClients clients at
// a time; a client that comes when they are all taken takes the place of the
// one idle longest, so idle clients never lock strovel's link out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "AcpCommands.h"
#include "AcpRequestFramer.h"
#include "AcpTurns.h"
#include "QueuedSocket.h"
#include "SocketServer.h"

constexpr int kAcpPort = 9690;

class AcpRawSocketServer : public CSocketServer {
 public:
  // strovel is the one client; a few more leave room for a tool.
  static constexpr std::size_t kMaxClients = 4;

  explicit AcpRawSocketServer(AcpTurns& turns);
  ~AcpRawSocketServer() override;
  CSocket* SpawnConnection(int newSockfd) override;

 private:
  AcpTurns& turns_;
};

class AcpRawSocket : public CQueuedSocket, public AcpReplyTarget, public AcpRequestQueue {
 public:
  static constexpr std::size_t kMaxQueuedRequests = 4;
  // A few of the longest replies.
  static constexpr std::size_t kOutputLimit = 16 * 1024;

  AcpRawSocket(int newSockfd, AcpTurns& turns);
  ~AcpRawSocket() override;

  // Frames the client's bytes into its queue; 0 when the client closed or
  // was disconnected.
  int HandleInput(CSocketManager& manager) override;
  // Queues a request once this byte completes it.
  void processByte(uint8_t byte);
  void send(const uint8_t* data, int length) override;

  void serveNext() override;
  bool hasRequest() const override;
  std::size_t queuedRequests() const { return requests_.size(); }

 private:
  AcpRequestFramer framer_;
  std::deque<std::vector<uint8_t>> requests_;
  AcpTurns& turns_;
};
