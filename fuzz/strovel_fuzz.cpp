// Arbitrary bytes from the two clients of strovel's Quil port: each chunk is
// written into one stream's connection and read by the QuilSocket's receive
// path, which traces it, relays whole frames for other devices and feeds
// strovel's engine build, whose object requests the tree adapter serves from
// a small tree (a test branch and strovel's descriptors under 6, with the
// list hooks installed). While a send waits, the engine polls the streams
// for real; the clock moves on with every idle round of the wait so that
// waits end, and frames held back meanwhile are dispatched after each chunk
// as strovel's main loop does.
//
// Input: chunks of {control, length, bytes}:
//   bit 0 of control picks the stream;
//   bit 1: the bytes are {target[3], source[3], type, body...} and go in as
//          one well-formed frame (escapes and checksum), else they go in raw;
//   bit 2: with bit 1, the frame goes to strovel's own address whatever the
//          target bytes say, so more inputs reach the tree;
//   bit 3: with bit 1, the body starts with one of the tree's paths, picked
//          by the first body byte, and goes on with the rest; for a SET an
//          empty source path and the fields of one whole segment holding the
//          rest come between, so that writes reach the objects.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <sstream>

#include "ControlInterfaces.h"
#include "ExtInterfaceObjects.h"
#include "ProjQuilVar.h"
#include "QVBranch.h"
#include "QVInteger.h"
#include "QVString.h"
#include "QVTree.h"
#include "QVTreePopulate.h"
#include "QuilFrame.h"
#include "QuilMessage.h"
#include "QuilPort.h"
#include "QuilSetup.h"
#include "QuilSocket.h"
#include "QuilTransaction.h"
#include "StrovelStreams.h"
#include "Timer.h"
#include "dbstrm.h"

namespace {

constexpr int kTicksPerPoll = 20;
constexpr uint8_t kStreamBit = 0x01;
constexpr uint8_t kFrameBit = 0x02;
constexpr uint8_t kToStrovelBit = 0x04;
constexpr uint8_t kKnownPathBit = 0x08;
constexpr uint8_t kSourceNumber = 1;
// {level count, levels...}: the objects of the small tree, some directories
// and a path one level too deep.
const uint8_t kKnownPaths[][8] = {
    {2, 2, 0},          {2, 2, 1},          {1, 6},
    {2, 6, 0},          {3, 6, 3, 1},       {4, 6, 3, 1, 0},
    {4, 6, 3, 1, 1},    {4, 6, 3, 5, 0},    {6, 6, 3, 5, 1, 15, 0},
    {6, 6, 3, 5, 1, 3, 0}, {6, 6, 3, 5, 2, 15, 0}, {6, 6, 3, 5, 2, 15, 1},
    {7, 6, 3, 5, 2, 15, 1, 0},
};
const uint8_t kStrovelAddress[3] = {0, 125, kSourceNumber};
constexpr size_t kHeaderFields = 7;  // target, source, type
constexpr int kDrainTicks = 400;

std::ostringstream& debugSink() {
  static std::ostringstream sink;
  return sink;
}

struct Stream {
  QuilSocket* socket;
  int peer;  // the client's end
};

// Made once: the tree, the debug output and both streams' connections.
struct Fixture {
  Stream streams[QuilSocket::kStreamCount];

  Fixture() {
    RegisterStandardDebugStreams();
    STROVEL_RegisterDebugStreams();
    RegisterDebugStream("fuzzsink", &debugSink());
    RedirectAllDebugStreams("Sfuzzsink");
    theQVTree.add(QVPath("2"), new QVBranch("test", 1), false);
    theQVTree.add(QVPath("2.0"), new QVInteger(7, "plain", 0, 1, 0, 10), false);
    theQVTree.add(QVPath("2.1"), new QVString("hello", "text", 0, 0, 40), false);
    theQVTree.add(QVPath("6"), new QVBranch("ExtInterface", 1), false);
    populateQVTree(theQVTree, &EXTINTERFACE_Root, QVPath("6"));
    STROVEL_InstallTreeHandlers(theQVTree);
    PROJQUILVAR_Register(kSourceNumber);
    QUILSOCKET_InitTable();
    for (int id = 0; id < QuilSocket::kStreamCount; ++id) {
      int fds[2];
      socketpair(AF_UNIX, SOCK_STREAM, 0, fds);
      streams[id] = {QUILSOCKET_Allocate(fds[0]), fds[1]};
    }
  }
  // The tree deletes only what is removed from it.
  ~Fixture() {
    for (Stream& stream : streams) {
      delete stream.socket;
      close(stream.peer);
    }
    theQVTree.remove(QVPath("2"));
    theQVTree.remove(QVPath("6"));
    UnregisterDebugStream("fuzzsink");
  }
};

void advanceClock() {
  for (int i = 0; i < kTicksPerPoll; ++i) TIMER_Tick();
}

bool anyAwaiting() {
  for (uint8_t i = 0; i < QUIL_XACT_COUNT; ++i) {
    if (QUILXACT_Slot(i)->awaitingAck) return true;
  }
  return false;
}

// What strovel sent and relayed is read away, so no write ever blocks.
void drain(const Fixture& fixture) {
  uint8_t buffer[4096];
  for (const Stream& stream : fixture.streams) {
    while (recv(stream.peer, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
    }
  }
}

// The chunk as the peer writes it: raw, or framed by the bus's rules.
size_t peerBytes(uint8_t control, const uint8_t* bytes, size_t count, QuilTxFrame& frame,
                 const uint8_t*& out) {
  out = bytes;
  if ((control & kFrameBit) == 0) return count;
  if (count < kHeaderFields) return 0;
  QUILFRAME_Clear(&frame);
  QUILFRAME_PutByte(&frame, QUIL_FRAME_START);
  for (size_t i = 0; i < kHeaderFields; ++i) {
    const bool target = i < sizeof kStrovelAddress && (control & kToStrovelBit) != 0;
    QUILFRAME_PutByte(&frame, target ? kStrovelAddress[i] : bytes[i]);
  }
  const uint8_t* body = bytes + kHeaderFields;
  size_t bodyLength = count - kHeaderFields;
  if ((control & kKnownPathBit) != 0 && bodyLength > 0) {
    const uint8_t* path = kKnownPaths[body[0] % (sizeof kKnownPaths / sizeof kKnownPaths[0])];
    if (QUILFRAME_PutEscaped(&frame, path, static_cast<uint16_t>(path[0] + 1)) != 0) return 0;
    ++body, --bodyLength;
    if (bytes[kHeaderFields - 1] == QUILMSG_SET) {
      // source path, packet number, packet count, segment length
      const uint8_t fields[] = {0, 0, 0, 1, 0, static_cast<uint8_t>(bodyLength), 0};
      if (QUILFRAME_PutEscaped(&frame, fields, sizeof fields) != 0) return 0;
    }
  }
  if (QUILFRAME_PutEscaped(&frame, body, static_cast<uint16_t>(bodyLength)) != 0 ||
      QUILFRAME_Finish(&frame) != 0) {
    return 0;
  }
  out = frame.bytes;
  return frame.length;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Fixture fixture;
  TIMER_Init();
  STROVEL_InitQuilEngine(kSourceNumber);
  for (uint8_t port = 0; port < QuilSocket::kStreamCount; ++port) {
    QUILPORT_SetSendFn(port, QUILSOCKET_SendData);
  }
  QUILXACT_SetIdleFn(advanceClock);
  debugSink().str("");
  while (size >= 2) {
    const uint8_t control = data[0];
    const Stream& stream = fixture.streams[control & kStreamBit];
    size_t length = data[1];
    data += 2, size -= 2;
    if (length > size) length = size;
    QuilTxFrame frame;
    const uint8_t* bytes;
    const size_t count = peerBytes(control, data, length, frame, bytes);
    data += length, size -= length;
    if (write(stream.peer, bytes, count) != static_cast<ssize_t>(count)) break;
    // As the select loop makes the socket read, until nothing is left.
    while (stream.socket->BytesAvailable() > 0) {
      stream.socket->ReadPending();
      drain(fixture);
    }
    // The main loop's turn: frames held back while a sender waited.
    QUILPORT_DispatchHeld();
    drain(fixture);
  }
  // Time-outs and retries of what is still open.
  for (int i = 0; i < kDrainTicks && anyAwaiting(); ++i) {
    TIMER_Tick();
    TIMER_MainTimerUpdate();
    QUILPORT_DispatchHeld();
    drain(fixture);
  }
  return 0;
}
