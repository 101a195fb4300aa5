#include "QuilPort.h"

#include <cstring>

#include "ErrorLog.h"
#include "QuilErrors.h"
#include "QuilTransaction.h"
#include "Timer.h"

namespace {

QuilPort ports[QUIL_PORT_COUNT];
QuilMsgHandlerFn msgHandlers[QUIL_MSG_TYPE_COUNT];
QuilDispatchHookFn dispatchHook;
uint8_t lastMsgType = 0xFF;

uint8_t defaultPacketHook(QuilPortRx*) { return 0; }
QuilPacketHookFn packetHook = defaultPacketHook;

// Ends the frame in progress; the port ignores everything up to the next 0xF0.
void dropFrame(QuilPortRx* rx, uint8_t errorCode) {
  rx->state = QUILRX_IDLE;
  ERROR_LogError(errorCode);
}

void dispatch(QuilPortRx* rx) {
  lastMsgType = rx->bytes[QUIL_FRAME_TYPE];
  if (lastMsgType < QUIL_MSG_TYPE_COUNT && msgHandlers[lastMsgType] != nullptr) {
    msgHandlers[lastMsgType](rx);
  }
  if (dispatchHook != nullptr) dispatchHook(rx->port);
}

// 0xF7: the held byte is the checksum of everything before it.
void endFrame(QuilPortRx* rx) {
  if (rx->state != QUILRX_RECEIVING) return;
  uint8_t expected = static_cast<uint8_t>((rx->sum + (rx->rawCount & 0xFF)) & 0x7F);
  // The checksum is never escaped, so a held byte that came out of an escape
  // pair cannot be one. After a mismatch the port waits for the next 0xF0:
  // a later 0xF7 must not check a longer run of bytes again.
  if (rx->escape || expected != rx->held) {
    dropFrame(rx, QUILERR_RX_CHECKSUM);
    return;
  }
  // Handlers and the packet hook read the whole header.
  if (rx->length < QUIL_FRAME_HEADER_SIZE) {
    dropFrame(rx, QUILERR_RX_SHORT_FRAME);
    return;
  }
  rx->last = &rx->bytes[rx->length - 1];
  rx->state = QUILRX_COMPLETE;
  if (packetHook(rx) != 0) return;
  dispatch(rx);
}

void dataByte(QuilPortRx* rx, uint8_t byte) {
  if (rx->state == QUILRX_START_SEEN) {
    rx->sum = 0;
    rx->length = 0;
    rx->rawCount = 0;
    rx->state = QUILRX_RECEIVING;
  } else if (rx->state != QUILRX_RECEIVING) {
    return;
  }
  if (rx->length >= QUIL_RX_BUFFER_SIZE) {
    dropFrame(rx, QUILERR_RX_OVERFLOW);
    return;
  }
  if (rx->held == QUIL_FRAME_ESCAPE && !rx->escape) {
    // The 0xF1 is dropped and the byte decoded; the correction keeps the sum
    // over the bytes as sent while the decoded byte is stored.
    uint8_t decoded = static_cast<uint8_t>(~byte);
    rx->sum = static_cast<uint8_t>(rx->sum + byte - decoded);
    byte = decoded;
    rx->escape = 1;
  } else {
    rx->bytes[rx->length++] = rx->held;
    rx->escape = 0;
  }
  rx->rawCount++;
  rx->sum = static_cast<uint8_t>(rx->sum + rx->held);
  rx->held = byte;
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

void QUILPORT_RxByte(uint8_t port, uint8_t byte) {
  if (port >= QUIL_PORT_COUNT) return;
  QuilPortRx* rx = &ports[port].rx;
  rx->port = port;
  switch (byte) {
    case QUIL_FRAME_START:
      // A frame in progress is dropped without a report.
      rx->state = QUILRX_START_SEEN;
      rx->held = QUIL_FRAME_START;
      rx->escape = 0;
      break;
    case QUIL_FRAME_END:
      endFrame(rx);
      break;
    default:
      dataByte(rx, byte);
      break;
  }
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

void QUILPORT_PollAll() {
  for (uint8_t i = 0; i < QUIL_PORT_COUNT; ++i) {
    if (ports[i].poll != nullptr) ports[i].poll(i);
  }
  TIMER_MainTimerUpdate();
}
