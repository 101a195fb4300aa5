// The Quil port: a TCP server for programs that exchange raw bus frames with
// this one (the bus controller daemon, the keypad updater). Each of at most
// two clients holds one stream id, 0 or 1 in the order they connect, and each
// stream id is the engine port of the same number: received bytes go to that
// port's receiver, frames the engine sends on that port go to the client.
//
// Whole frames addressed to neither this program nor a special address it
// takes are relayed unchanged to the other stream, so that a connected
// program reaches the bus through the controller daemon and back.
//
// Every frame is traced on "cpkt", SET frames also as a hex dump on
// "cpktascii"; both show a secret the frame carries as its mask (ShownFrame).
//
// While a QuilSendBatch lives, the frames sent on a stream are gathered and
// leave in one write when it ends: a key's acknowledgement and the display
// frames it leads to cross the link together, instead of waking the peer
// once per frame.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "QuilFrame.h"
#include "QuilFrameTap.h"
#include "QuilIoRxBuffer.h"
#include "Socket.h"
#include "SocketServer.h"

class CSocketManager;

class QuilSocketServer : public CSocketServer {
 public:
  // Listens on port (0: an ephemeral one) of the loopback address and
  // clears the stream table.
  explicit QuilSocketServer(int port);
  ~QuilSocketServer() override;
  // Sets SO_KEEPALIVE and allocates the lowest free stream; a third client
  // gets a socket with status 3, which the server then closes.
  CSocket* SpawnConnection(int fd) override;
};

class QuilSocket : public CSocket {
 public:
  static constexpr int kStreamCount = 2;
  static constexpr int kRefusedStream = 0xFF;
  // Status of a socket refused for want of a free stream.
  static constexpr int kStatusRefused = 3;
  // Bytes of one frame that the trace collects.
  static constexpr int kTraceCapacity = 2048;

  QuilSocket(int fd, int streamId);
  ~QuilSocket() override;

  // 0 when the peer closed the connection; else hands over the bytes left
  // from the last read, or makes one read of at most one buffer (no size
  // query first), so a peer that never stops sending leaves the other
  // sockets their turn.
  int HandleInput(CSocketManager& manager) override;
  // The same for the engine's poll while a sender waits: the bytes left, or
  // one read of what is waiting. Each byte is traced, may complete a frame
  // to relay, and goes to the engine receiver of this stream, a block at a
  // time.
  void ReadPending();
  // Traces the frame as sent ("tx") and writes it, or gathers it while the
  // socket holds its output.
  void Send(const char* frame, int length);
  // Writes the gathered frames, in the order they were sent, in one write.
  void SendGathered();
  // From HoldOutput on, frames are gathered; ReleaseOutput writes them and
  // sends at once again.
  void HoldOutput() override { holding_ = true; }
  void ReleaseOutput() override;

  // The socket of stream 0 or 1, null while no client holds it. Any other
  // id is a broken invariant.
  static QuilSocket* get(int streamId);

  int streamId() const { return streamId_; }
  void refuse() { status_ = kStatusRefused; }

 private:
  // Hands the bytes read to the trace, the relay and the engine.
  void handOver();
  // Whether whole frames are wanted: for the traces while one is on, for
  // the relay while a client holds the other stream.
  bool wantsFrames() const;
  void DumpFrame(const uint8_t* frame, int length, bool tx) const;
  // A whole received frame that is not for this program goes unchanged to
  // the other stream when a client holds it.
  void Relay();

  int streamId_;
  // The position in the last read lives here: the engine may poll this
  // socket from inside the handling of one of its frames.
  QuilIoRxBuffer rx_;
  QuilFrameTap<kTraceCapacity> frames_;
  // Whether frames are gathered, and those not written yet.
  bool holding_ = false;
  std::string gathered_;
};

// Holds what is sent on both streams while it lives: each stream's frames
// leave in one write when it ends. A program's loop makes one around each
// pass. A client that connects meanwhile is written at once.
class QuilSendBatch {
 public:
  QuilSendBatch();
  ~QuilSendBatch();
  QuilSendBatch(const QuilSendBatch&) = delete;
  QuilSendBatch& operator=(const QuilSendBatch&) = delete;
};

// One stream: the socket that holds it (null while free) and its id.
struct QuilSocketEntry {
  QuilSocket* p_;
  int id;
};

// The stream table: entries 0, 1 and 0xFF, all free.
void QUILSOCKET_InitTable();
// The socket for an accepted descriptor on the lowest free stream, or on
// 0xFF (refused) when both are taken.
QuilSocket* QUILSOCKET_Allocate(int fd);
void QUILSOCKET_Deallocate(int streamId);
// Engine send function of ports 0 and 1: QUILPORT_NOT_SENT when no client
// holds the stream; else the frame is written and the result is QUILPORT_SENT,
// even when the write failed.
uint8_t QUILSOCKET_SendData(uint8_t port, const uint8_t* frame, uint16_t length);
// Engine poll function of ports 0 and 1: writes what the stream gathered (a
// sender that polls waits for an answer to it), then receives what is
// waiting.
void QUILSOCKET_Poll(uint8_t port);
// Writes what each stream gathered, for a program that ends in the middle of
// a pass.
void QUILSOCKET_SendGathered();

// One frame of length bytes as its "cpkt" line (without the stream prefix
// and the end of line), bounded by the frame whatever its content.
std::string QUILSOCKET_FormatFrame(const uint8_t* frame, int length);
