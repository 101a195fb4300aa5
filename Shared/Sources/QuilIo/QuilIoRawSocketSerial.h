// The bus serial port as a socket of the select loop: every byte read goes to
// the engine port of its stream (1 or 2); frames the engine sends on that
// port are written to the tty.
#pragma once

#include <cstdint>

#include "QuilIoRxBuffer.h"
#include "Socket.h"

class CSocketManager;
struct QuilTransaction;

// Decides whether a frame may be sent; called with the bytes that follow the
// frame's start byte. Only a result whose low 8 bits are 1 allows the send.
typedef int (*QuilSendGateFn)(const uint8_t* afterStart);
// Takes each byte read from the tty.
typedef void (*QuilSerialRxByteFn)(uint8_t port, uint8_t byte);
// Takes the bytes read from the tty a block at a time (QUILPORT_RxBytes, the
// default).
typedef void (*QuilSerialRxBytesFn)(uint8_t port, const uint8_t* bytes, uint16_t count);
typedef uint8_t (*QuilSerialStreamSendFn)(QuilTransaction* xact, const uint8_t* decoded,
                                          uint16_t count);

// How long a write may wait for room on the tty, in total.
constexpr int QUILIO_SERIAL_ROOM_WAIT_MS = 3000;

class CQuilIoRawSocketSerial : public CSocket, public IDataSink {
 public:
  CQuilIoRawSocketSerial(uint8_t streamId, int ttyFd, CSocketManager* manager, int waitForRoom);

  // Hands pending bytes to the engine, at most one read buffer a pass; the
  // port is never removed.
  int HandleInput(CSocketManager& manager) override;
  // The bytes left from the last read, or when none are left what is
  // pending (at most one buffer), to the engine.
  void ReadPending();
  // Writes a frame to the tty: 1 when every byte went out, 0 when the gate
  // refused it or the write failed (the short-write line on standard error).
  uint8_t QuilSend(const uint8_t* bytes, uint16_t length);
  // Timing request to the bus line discipline (kind 2: the controller's own).
  void SetTiming(int kind, const uint8_t address[3]);
  void SetGate(QuilSendGateFn gate) { gate_ = gate; }
  // Who takes the bytes read: a block receiver, or one that takes them one
  // by one.
  void SetRxBytesFn(QuilSerialRxBytesFn fn) {
    rxBytes_ = fn;
    rxByte_ = nullptr;
  }
  void SetRxByteFn(QuilSerialRxByteFn fn) {
    rxByte_ = fn;
    rxBytes_ = nullptr;
  }
  uint8_t StreamId() const { return streamId_; }

  // Binds the adapter to engine port streamId (1 or 2; anything else is a
  // broken invariant): its send and stream-send functions.
  static void registerStream(uint8_t streamId, CQuilIoRawSocketSerial* adapter);
  // The adapter of an engine port, null when none.
  static CQuilIoRawSocketSerial* adapterOf(uint8_t port);
  // Forgets every registered adapter (tests).
  static void clearStreams();

 private:
  uint8_t writeAll(const uint8_t* bytes, uint16_t length);
  // Until the tty takes data again, at the latest by the deadline (process
  // milliseconds); false when it reports something else.
  bool waitForRoom(long long deadline);
  // The bytes read to the engine's receiver.
  void handOver();

  QuilIoRxBuffer rx_;
  uint8_t streamId_;
  int waitForRoom_;
  QuilSerialRxBytesFn rxBytes_;
  QuilSerialRxByteFn rxByte_ = nullptr;
  QuilSendGateFn gate_;
  QuilSerialStreamSendFn streamSend_ = nullptr;
};

// The pre-send filter: 1 without a gate or for a buffer that does not begin
// with 0xF0; else the gate's answer for the bytes after the 0xF0.
int QUILIORAWSOCKETSERIAL_MaySend(QuilSendGateFn gate, const uint8_t* bytes, uint16_t length);
// Poll function of the serial ports: the port's adapter reads what is
// pending, so frames on the bus keep moving while a sender waits.
void QUILIORAWSOCKETSERIAL_Poll(uint8_t port);
// Send function of the serial ports: 0 when the port has no adapter, else
// the adapter's QuilSend result.
uint8_t QUILIORAWSOCKETSERIAL_SendData(uint8_t port, const uint8_t* bytes, uint16_t length);
// Re-frames a decoded frame into the slot's frame buffer and sends it on the
// port. A frame that does not fit the 511-byte buffer is dropped (0) with a
// line on cerror.
uint8_t QUILIORAWSOCKETSERIAL_SendFrame(QuilTransaction* xact, const uint8_t* decoded,
                                        uint16_t count, uint8_t port);
uint8_t QUILIORAWSOCKETSERIAL_1_SendFrame(QuilTransaction* xact, const uint8_t* decoded,
                                          uint16_t count);
uint8_t QUILIORAWSOCKETSERIAL_2_SendFrame(QuilTransaction* xact, const uint8_t* decoded,
                                          uint16_t count);
