#include "QuilPort.h"

#include <cstring>

#include "ErrorLog.h"
#include "QuilAddress.h"
#include "QuilErrors.h"
#include "QuilMessage.h"
#include "QuilTransaction.h"
#include "Timer.h"

namespace {

QuilPort ports[QUIL_PORT_COUNT];
QuilMsgHandlerFn msgHandlers[QUIL_MSG_TYPE_COUNT];
QuilDispatchHookFn dispatchHook;
uint8_t lastMsgType = 0xFF;
uint8_t dispatchingPort = QUILPORT_NO_RX_PORT;

int defaultBroadcastOption;
const void* broadcastOption = &defaultBroadcastOption;
uint8_t broadcastMark;

uint8_t defaultPacketHook(QuilPortRx*) { return QUILPORT_FRAME_PASSED; }
QuilPacketHookFn packetHook = defaultPacketHook;

// Frames held back while a sender waits, oldest first: each is its port,
// its decoded length (2 bytes) and its decoded bytes.
constexpr uint32_t kHeldRecordHeader = 3;
uint8_t held[QUIL_HELD_BYTES];
uint32_t heldStart;  // the oldest record
uint32_t heldEnd;    // behind the newest record
uint16_t heldCount;
bool drainingHeld;
// The receive context a held frame is dispatched from: the port's own may
// already be collecting the next frame.
QuilPortRx heldRx;
// Senders waiting in QUILPORT_PollAll, nested in each other.
uint8_t pollDepth;

constexpr uint32_t kPollRoom = kHeldRecordHeader + QUIL_RX_BUFFER_SIZE + QUIL_POLL_BYTES_MAX;

uint32_t heldRoom() {
  if (heldStart == heldEnd) heldStart = heldEnd = 0;
  if (QUIL_HELD_BYTES - heldEnd < kPollRoom && heldStart > 0) {
    std::memmove(held, held + heldStart, heldEnd - heldStart);
    heldEnd -= heldStart;
    heldStart = 0;
  }
  return QUIL_HELD_BYTES - heldEnd;
}

void dispatch(QuilPortRx* rx) {
  lastMsgType = rx->bytes[QUIL_FRAME_TYPE];
  // The frame's own context, for its handler and the dispatch hook: a
  // handler's send may poll and dispatch another frame inside this one,
  // which leaves this one's context as it was.
  QuilFrameScope frame;
  const uint8_t outerPort = dispatchingPort;
  dispatchingPort = rx->port;
  if (lastMsgType < QUIL_MSG_TYPE_COUNT && msgHandlers[lastMsgType] != nullptr) {
    msgHandlers[lastMsgType](rx);
  }
  dispatchingPort = outerPort;
  if (dispatchHook != nullptr) dispatchHook(rx->port);
}

// What a waiting sender may be waiting for: it is dispatched at once.
bool isAnswer(const QuilPortRx* rx) {
  uint8_t type = rx->bytes[QUIL_FRAME_TYPE];
  if (type == QUILMSG_ACK) return true;
  if (type != QUILMSG_SET) return false;
  const QuilAddress source = QUILMSG_FrameSource(rx);
  return QUILXACT_AwaitsGetFrom(&source);
}

// Whether a dispatch would do anything: a frame no handler takes, or that
// the receive filter refuses, needs no holding (unless a dispatch hook
// wants to see every frame).
bool worthHolding(const QuilPortRx* rx) {
  if (dispatchHook != nullptr) return true;
  uint8_t type = rx->bytes[QUIL_FRAME_TYPE];
  if (type >= QUIL_MSG_TYPE_COUNT || msgHandlers[type] == nullptr) return false;
  lastMsgType = type;
  const QuilAddress target = QUILMSG_FrameTarget(rx);
  // Only a check: the frame being handled keeps its context.
  QuilFrameScope trial(QuilFrameScope::kTrial);
  return QUILADDR_IsForMe(&target) != 0;
}

// Polls only start with room for a whole frame and a poll's bytes, so a
// frame to hold always fits.
void hold(const QuilPortRx* rx) {
  uint8_t* record = held + heldEnd;
  record[0] = rx->port;
  record[1] = static_cast<uint8_t>(rx->length & 0xFF);
  record[2] = static_cast<uint8_t>(rx->length >> 8);
  std::memcpy(record + kHeldRecordHeader, rx->bytes, rx->length);
  heldEnd += kHeldRecordHeader + rx->length;
  ++heldCount;
}

// The oldest held frame into heldRx; false when none is held.
bool takeHeld() {
  if (heldCount == 0) return false;
  const uint8_t* record = held + heldStart;
  heldRx.port = record[0];
  heldRx.length = static_cast<uint16_t>(record[1] | record[2] << 8);
  std::memcpy(heldRx.bytes, record + kHeldRecordHeader, heldRx.length);
  heldRx.last = &heldRx.bytes[heldRx.length - 1];
  heldRx.state = QUILRX_COMPLETE;
  heldStart += kHeldRecordHeader + heldRx.length;
  --heldCount;
  return true;
}

// Frames held while the handler of an earlier one waited go out now, once
// nobody waits any more. A held frame whose handler waits holds newer ones
// behind the rest.
void dispatchHeldFrames() {
  if (pollDepth != 0 || drainingHeld) return;
  drainingHeld = true;
  while (takeHeld()) dispatch(&heldRx);
  drainingHeld = false;
}

// The port's receive buffer as the scanner's store.
struct PortStore {
  uint8_t* bytes;
  bool room(const QuilRxScan& scan) const { return scan.length < QUIL_RX_BUFFER_SIZE; }
  bool roomForEnd() const { return true; }  // the checksum and 0xF7 are not stored
  void start() {}
  void raw(uint8_t) {}
  void decoded(uint16_t index, uint8_t byte) { bytes[index] = byte; }
  uint16_t plainRoom(const QuilRxScan& scan) const {
    return static_cast<uint16_t>(QUIL_RX_BUFFER_SIZE - scan.length);
  }
  uint8_t* plainAt(uint16_t index) { return bytes + index; }
};

// A checked frame: the packet hook, then dispatch, or held while a sender waits.
void frameReceived(QuilPortRx* rx) {
  rx->last = &rx->bytes[rx->length - 1];
  if (packetHook(rx) != QUILPORT_FRAME_PASSED) return;
  if (pollDepth == 0 || isAnswer(rx)) {
    dispatch(rx);
    dispatchHeldFrames();
  } else if (worthHolding(rx)) {
    hold(rx);
  }
}

// What ended a run: the frame is handed on, anything else reported.
void runEnded(QuilPortRx* rx, QuilScanEvent event) {
  switch (event) {
    case QUILSCAN_FRAME: frameReceived(rx); break;
    case QUILSCAN_BAD_CHECKSUM: ERROR_LogError(QUILERR_RX_CHECKSUM); break;
    case QUILSCAN_SHORT: ERROR_LogError(QUILERR_RX_SHORT_FRAME); break;
    case QUILSCAN_OVERFLOW: ERROR_LogError(QUILERR_RX_OVERFLOW); break;
    default: break;  // an empty run is ignored
  }
}

}  // namespace

void QUILPORT_Init(int) {
  for (uint8_t i = 0; i < QUIL_PORT_COUNT; ++i) {
    QuilPort& p = ports[i];
    p.rx.state = QUILRX_IDLE;
    p.rx.port = i;
    p.send = nullptr;
    std::memset(&p.cursor, 0, sizeof p.cursor);
    p.port = i;
  }
  for (auto& handler : msgHandlers) handler = nullptr;
  packetHook = defaultPacketHook;
  heldStart = heldEnd = 0;
  heldCount = 0;
}

uint8_t QUILPORT_SetSendFn(uint8_t port, QuilPortSendFn fn) {
  if (port >= QUIL_PORT_COUNT) return 0;
  ports[port].send = fn;
  return 1;
}

uint8_t QUILPORT_SetStreamSendFn(uint8_t port, QuilPortStreamSendFn fn) {
  if (port >= QUIL_PORT_COUNT) return 0;
  ports[port].streamSend = fn;
  return 1;
}

uint8_t QUILPORT_SetPollFn(uint8_t port, QuilPortPollFn fn) {
  if (port >= QUIL_PORT_COUNT) return 0;
  ports[port].poll = fn;
  return 1;
}

void QUILPORT_SetMsgHandler(uint8_t type, QuilMsgHandlerFn fn) {
  if (type < QUIL_MSG_TYPE_COUNT) msgHandlers[type] = fn;
}

void QUILPORT_SetPacketHook(QuilPacketHookFn fn) {
  packetHook = fn != nullptr ? fn : defaultPacketHook;
}

void QUILPORT_SetDispatchHook(QuilDispatchHookFn fn) { dispatchHook = fn; }

uint8_t QUILPORT_GetLastMsgType() { return lastMsgType; }

QuilPort* QUILPORT_Get(uint8_t port) { return port < QUIL_PORT_COUNT ? &ports[port] : nullptr; }

namespace {
// Takes bytes from next up to end into the port's receive context, up to the
// end of a run, which is then handed on or reported. Between the ends of runs
// the state stays in the scanner; it goes back to the port before anything is
// called that may receive on it again.
void receive(uint8_t port, const uint8_t*& next, const uint8_t* end) {
  // Frames held back are older than these bytes.
  if (heldCount != 0) dispatchHeldFrames();
  QuilPortRx* rx = &ports[port].rx;
  rx->port = port;
  PortStore store = {rx->bytes};
  QuilRxScanner<PortStore> scanner(*rx, store);
  const QuilScanEvent event =
      end - next == 1 ? scanner.take(*next++) : scanner.takeUntilEnd(next, end);
  scanner.save(*rx);
  runEnded(rx, event);
}
}  // namespace

void QUILPORT_RxBytes(uint8_t port, const uint8_t* bytes, uint16_t count) {
  if (port >= QUIL_PORT_COUNT) return;
  const uint8_t* next = bytes;
  while (next < bytes + count) receive(port, next, bytes + count);
}

void QUILPORT_RxByte(uint8_t port, uint8_t byte) {
  if (port >= QUIL_PORT_COUNT) return;
  const uint8_t* next = &byte;
  receive(port, next, next + 1);
}

uint8_t QUILPORT_SendFrame(const QuilTxFrame* frame, uint8_t port) {
  if (port >= QUIL_PORT_COUNT) return 0;
  if (ports[port].send == nullptr) return 1;
  return ports[port].send(port, frame->bytes, frame->length);
}

uint8_t QUILPORT_Forward(uint8_t port, const QuilPortRx* rx, QuilTransaction* xact) {
  if (port >= QUIL_PORT_COUNT) return 0;
  xact->port = port;
  xact->frame.length = 0;
  xact->frame.sum = 0;
  if (ports[port].streamSend == nullptr) return 1;
  return ports[port].streamSend(xact, rx->bytes, rx->length);
}

uint8_t QUILPORT_DispatchingPort() { return dispatchingPort; }

void QUILPORT_DispatchHeld() { dispatchHeldFrames(); }

uint16_t QUILPORT_HeldCount() { return heldCount; }

uint8_t QUILPORT_PollBlocked() {
  return pollDepth >= QUIL_POLL_DEPTH_MAX || heldRoom() < kPollRoom ? 1 : 0;
}

void QUILPORT_PollAll() {
  if (pollDepth >= QUIL_POLL_DEPTH_MAX) return;
  ++pollDepth;
  for (uint8_t i = 0; i < QUIL_PORT_COUNT; ++i) {
    if (ports[i].poll == nullptr) continue;
    if (heldRoom() < kPollRoom) break;
    ports[i].poll(i);
  }
  TIMER_MainTimerUpdate();
  --pollDepth;
}

void QUILPORT_SetBroadcast(const void* option) { broadcastOption = option; }

void QUILPORT_MarkBroadcast() {
  if (broadcastOption != nullptr) broadcastMark = 1;
}

uint8_t QUILPORT_TakeBroadcastMark() {
  uint8_t mark = broadcastMark;
  broadcastMark = 0;
  return mark;
}
