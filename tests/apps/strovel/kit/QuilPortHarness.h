// strovel's Quil port as its peers see it: the engine set up for strovel
// (source number 1, own address 0:125:1), a real QuilSocketServer on an
// ephemeral port of 127.0.0.1 in a select loop of its own, and clients that
// connect to it over TCP and exchange raw frames.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "WireTestKit.h"

class CSocket;
class CSocketManager;

constexpr QuilAddress kStrovel = {0, 125, 1};
constexpr QuilAddress kKeypad = {0, 3, 5};
constexpr QuilAddress kPadvane = {0, 0, 127};

class QuilPortHarness {
 public:
  QuilPortHarness();
  ~QuilPortHarness();
  QuilPortHarness(const QuilPortHarness&) = delete;
  QuilPortHarness& operator=(const QuilPortHarness&) = delete;

  // The address the server listens on, as dotted text.
  const std::string& listenAddress() const { return listenAddress_; }
  // A client connected and accepted by the server.
  int connect();
  // Registers a socket of the test's with the loop (which owns it from now
  // on): a pass serves it before the clients that connect after it.
  void addSocket(CSocket* socket);
  // Runs the select loop until the condition holds (or 2 s passed).
  bool pumpUntil(const std::function<bool()>& condition);
  // One pass of the select loop, waiting at most 20 ms.
  void pump();
  // Writes the bytes from a client and runs the loop until the server has
  // read them all.
  void send(int client, const Bytes& bytes);
  // The next whole frame (0xF0 to 0xF7) a client receives; empty when none
  // arrives within the time.
  Bytes readFrame(int client, int timeoutMs = 2000);
  // Whether the server closed the connection of the client.
  bool closedByServer(int client);
  void closeClient(int client);

 private:
  CSocketManager* manager_;
  int port_;
  std::string listenAddress_;
  std::vector<int> clients_;
};
