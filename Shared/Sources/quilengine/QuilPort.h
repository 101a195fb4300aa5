// Engine ports: the per-port receive state machine that rebuilds frames from
// a byte stream, the port table through which bytes enter and frames leave
// the engine, the message-type handler table and the dispatch hooks.
//
// The sizes come from the program's quilengine_config.h: the number of ports
// and the receive buffer of each port.
#pragma once

#include <cstdint>

#include "QuilFrame.h"
#include "QuilHandler.h"
#include "quilengine_config.h"

struct QuilTransaction;

constexpr uint8_t QUIL_PORT_COUNT = QUILENGINE_PORT_COUNT;
constexpr uint16_t QUIL_RX_BUFFER_SIZE = QUILENGINE_RX_BUFFER_SIZE;

// A port's poll function hands the engine at most this many bytes per call.
constexpr uint16_t QUIL_POLL_BYTES_MAX = 512;
// Frames held back while a sender waits (see QUILPORT_PollAll): room for a
// few of the largest frames, and for many short ones.
constexpr uint32_t QUIL_HELD_BYTES =
    8u * QUIL_RX_BUFFER_SIZE < 4096u ? 4096u : 8u * QUIL_RX_BUFFER_SIZE;
// Waiting senders nested in each other's polls: a sender waiting deeper
// than this waits without polling.
constexpr uint8_t QUIL_POLL_DEPTH_MAX = 4;

// Receive context of one port: the scan state (QuilFrame.h) and the decoded
// frame. A handler finds the decoded frame at bytes[0] (0xF0), the target at
// bytes[1..3], the source at bytes[4..6], the type at bytes[7] and the body
// from bytes[8] up to and including *last; length is the number of decoded
// bytes.
struct QuilPortRx : QuilRxScan {
  uint8_t port;  // the port this context belongs to
  uint8_t bytes[QUIL_RX_BUFFER_SIZE];
  const uint8_t* last;  // the last stored byte, set when a frame completes
};

// Results of a port's send and stream-send functions.
constexpr uint8_t QUILPORT_SENT = 1;
constexpr uint8_t QUILPORT_NOT_SENT = 0;

// Sends a finished frame; QUILPORT_SENT when sent.
typedef uint8_t (*QuilPortSendFn)(uint8_t port, const uint8_t* bytes, uint16_t length);
// Forwards a decoded frame through a transaction slot (re-frames and sends
// it); QUILPORT_SENT when sent.
typedef uint8_t (*QuilPortStreamSendFn)(QuilTransaction* xact, const uint8_t* decoded,
                                        uint16_t length);
typedef void (*QuilPortPollFn)(uint8_t port);
// Handles one received frame of its message type.
typedef void (*QuilMsgHandlerFn)(QuilPortRx* rx);
// Sees every checked frame before dispatch; QUILPORT_FRAME_CONSUMED keeps it
// from dispatch.
typedef uint8_t (*QuilPacketHookFn)(QuilPortRx* rx);
constexpr uint8_t QUILPORT_FRAME_PASSED = 0;
constexpr uint8_t QUILPORT_FRAME_CONSUMED = 1;
// Runs after every dispatch.
typedef void (*QuilDispatchHookFn)(uint8_t port);

struct QuilPort {
  QuilPortRx rx;
  QuilPortSendFn send;
  QuilPortStreamSendFn streamSend;
  QuilPortPollFn poll;
  uint8_t port;
  QuilHandler cursor;  // used by the SET and EVENT receivers for this port's frames
};

// Every port idle with no send function and a cleared cursor; all message
// handlers cleared; the default packet hook. Stream-send and poll functions
// are kept.
void QUILPORT_Init(int unused = 0);

// 1 when stored, 0 for a port that does not exist.
uint8_t QUILPORT_SetSendFn(uint8_t port, QuilPortSendFn fn);
uint8_t QUILPORT_SetStreamSendFn(uint8_t port, QuilPortStreamSendFn fn);
uint8_t QUILPORT_SetPollFn(uint8_t port, QuilPortPollFn fn);
// Ignored for a type above 7.
void QUILPORT_SetMsgHandler(uint8_t type, QuilMsgHandlerFn fn);
// Null restores the default, which consumes nothing.
void QUILPORT_SetPacketHook(QuilPacketHookFn fn);
void QUILPORT_SetDispatchHook(QuilDispatchHookFn fn);
// Type byte of the frame being (or last) dispatched; 0xFF before the first.
uint8_t QUILPORT_GetLastMsgType();
// The port whose received frame is being dispatched, QUILPORT_NO_RX_PORT
// outside a dispatch (an event delivered locally, for one).
constexpr uint8_t QUILPORT_NO_RX_PORT = 254;
uint8_t QUILPORT_DispatchingPort();

// The port record, null for a port that does not exist.
QuilPort* QUILPORT_Get(uint8_t port);

// The way bytes enter the engine: each port's reader hands over every
// received byte, in order, a block at a time or one by one. A frame is
// checked and handed on (packet hook, dispatch) at its 0xF7, before the
// bytes behind it are taken; a handler may poll the ports (a sender that
// waits), so a reader that can be polled hands over blocks that end at an
// 0xF7 and keeps its place behind the block it handed over (QuilIoRxBuffer).
void QUILPORT_RxBytes(uint8_t port, const uint8_t* bytes, uint16_t count);
void QUILPORT_RxByte(uint8_t port, uint8_t byte);
// Dispatches, in the order they came, the frames held back while senders
// waited. The engine does so itself after the frame whose handler waited;
// a program's main loop calls it once a pass for waits that began elsewhere
// (its timers and its own sends).
void QUILPORT_DispatchHeld();
// Frames held back and not yet dispatched.
uint16_t QUILPORT_HeldCount();
// 1 when a waiting sender's poll would not read the ports: the held frames
// leave no room, or the waits are nested too deep. Nothing can arrive then.
uint8_t QUILPORT_PollBlocked();

// Hands a finished frame to the port's send function and returns its result;
// 1 without sending when the port has none; 0 for a port that does not exist.
uint8_t QUILPORT_SendFrame(const QuilTxFrame* frame, uint8_t port);
// Forwards a received frame to another port through the slot's frame buffer:
// the port's stream-send function's result, 1 when it has none, 0 for a port
// that does not exist.
uint8_t QUILPORT_Forward(uint8_t port, const QuilPortRx* rx, QuilTransaction* xact);
// Calls every port's poll function in port order, then runs the due software
// timers. Senders that wait call it between their 1 ms sleeps.
//
// While a sender waits, only the frames it may be waiting for are dispatched
// at once: acknowledgements, and a SET from a device whose GET is awaited.
// Every other frame that the program would take is held back and dispatched
// after the frame whose handler waited (QUILPORT_DispatchHeld), so a burst of
// requests is answered one after the other instead of each answer's wait
// nesting the next. The ports are not polled while the held frames leave no
// room for what a poll may bring: the bytes wait in the reader. Waits nested
// deeper than QUIL_POLL_DEPTH_MAX only sleep.
void QUILPORT_PollAll();

// The broadcast option: while on (a non-null pointer, the default), a frame
// accepted from zone 0x7D marks the next transaction send for every port.
void QUILPORT_SetBroadcast(const void* option);
// Marks the next transaction send for every port when the broadcast option is
// on: the header parser calls it for a frame accepted from the broadcast zone.
void QUILPORT_MarkBroadcast();
// Returns the every-port mark left by the header parser and clears it.
uint8_t QUILPORT_TakeBroadcastMark();
