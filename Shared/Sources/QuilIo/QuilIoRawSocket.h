// The TCP link to strovel's Quil port: raw bus frames in both directions.
// busmerl and padvane use it as engine port 0; each engine port bound to a
// link sends and polls on its own.
#pragma once

#include <cstdint>
#include <string>

#include "PacketTrace.h"
#include "QuilIoRxBuffer.h"
#include "SocketClient.h"

class CSocketManager;

constexpr int SOCKET_PORT_QUIL_RAW = 9650;

// Takes each received byte: the engine's byte receiver and its port.
typedef void (*QuilIoRxByteFn)(uint8_t port, uint8_t byte);
// Takes the received bytes a block at a time (QUILPORT_RxBytes, the default).
typedef void (*QuilIoRxBytesFn)(uint8_t port, const uint8_t* bytes, uint16_t count);

class QuilIoRawSocket : public CSocketClient {
 public:
  // Connects (blocking); a connection that cannot be made is a broken
  // invariant: the process ends.
  QuilIoRawSocket(const std::string& host, int port, const std::string& name);
  ~QuilIoRawSocket() override;

  // Hands pending bytes to the engine, one read of at most one buffer a
  // pass (no size query first), so a peer that never stops sending leaves
  // the other sockets and the timers their turn; what is left, or comes in
  // meanwhile, the next wait reports at once. The peer closing the link ends
  // the process.
  int HandleInput(CSocketManager& manager) override;
  // Traces the bytes left from the last read and hands them to the engine;
  // when none are left, reads what is pending (at most one buffer) first.
  void ReadPending();
  // Who takes the received bytes, and as which port: a block receiver, or
  // one that takes them one by one.
  void SetRxBytesFn(QuilIoRxBytesFn fn, uint8_t port);
  void SetRxByteFn(QuilIoRxByteFn fn, uint8_t port);

 private:
  void handOver();

  QuilIoRxBuffer rx_;
  PacketTraceAssembler trace_;
  QuilIoRxBytesFn rxBytes_;
  QuilIoRxByteFn rxByte_ = nullptr;
  uint8_t rxPort_ = 0;
};

// Creates the link to ipAddr:9650 and keeps it as the process's link.
QuilIoRawSocket* QuilIoRawSocket_Create(const char* ipAddr);
// The process's link, null before QuilIoRawSocket_Create or
// QuilIoRawSocket_Bind.
QuilIoRawSocket* QuilIoRawSocket_Get();
// Makes link the process's link and engine port `port`'s: the port sends and
// polls on it, and its received bytes go to the engine's receiver of that
// port. A link made elsewhere (a test's, a fuzz target's) works as the
// created one does.
void QuilIoRawSocket_Bind(QuilIoRawSocket* link, uint8_t port);

// A port's send: the frame on the link bound to that port; 1 when every byte
// was written, 0 when the write failed or the port has no link.
uint8_t QUILIORAWSOCKET_0_SendData(uint8_t port, const uint8_t* bytes, uint16_t length);
// A port's poll: reads what is pending on the link bound to that port.
void QUILIORAWSOCKET_0_Poll(uint8_t port);
