// One slot of the engine's transaction table: every outgoing message is built
// and sent in one, and an acknowledged message holds its slot until the
// answer, its retries or a forced release end it. The table and its
// operations sit on top of this record; the port layer only forwards frames
// through a slot's frame buffer.
#pragma once

#include <cstdint>

#include "PathRecord.h"
#include "QuilAddress.h"
#include "QuilFrame.h"
#include "QuilHandler.h"

typedef void (*QuilXactTimeoutFn)(uint16_t slot);
typedef void (*QuilXactFailureFn)(QuilHandler* cursor);

constexpr uint8_t QUIL_XACT_FREE_TARGET = 254;  // first target byte of a free slot
constexpr uint8_t QUIL_PORT_ALL = 254;          // a slot port that sends on every port

struct QuilTransaction {
  QuilAddress target;             // the first byte is 254 while the slot is free
  QuilAddress source;             // the own address, or the address answered for
  QuilHandler cursor;             // object cursor of an object-backed send
  PATH destinationPath;           // repeated in every further segment
  uint8_t awaitingAck;            // 1 while waiting for an acknowledgement
  uint8_t requestedType;          // a GET's requested message type
  uint8_t retriesLeft;
  QuilTxFrame frame;
  uint8_t port;                   // 254 = every port
  QuilXactTimeoutFn timeoutFn;    // the armed time-out, null when none
  uint16_t totalLength;           // total length of the value
  uint8_t fromObject;             // 1: later segments come from the object
  QuilXactFailureFn failureHook;  // called when the retries run out
};
