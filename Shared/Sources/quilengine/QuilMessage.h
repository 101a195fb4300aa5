// Message bodies: what follows the type byte of a SET, GET, ACK, EVENT and
// RENDER frame, and the header every outgoing message starts with.
//
//   SET    destination PATH, source PATH, u16 packet number, u16 packet count,
//          u16 segment length n, in the first packet the object's lead byte
//          (when it has one), n data bytes
//   GET    destination PATH, source PATH, u8 requested type, u16 argument
//   ACK    u8 kind; kind 11 adds a u32 delay in milliseconds
//   EVENT  destination PATH, source PATH, u16 id, u16 data 1, u16 data 2,
//          u8 no-acknowledge flag
//   RENDER u16 value, u16 argument, u8 render type
//
// A PATH is a count byte (0 to 20) and that many ids. Numbers are
// little-endian. The destination PATH names the object on the receiving
// device, the source PATH the object on the sending device.
//
// The decoders read only inside the body they are given. A body shorter than
// its fields reports error 81 (a PATH of more than 20 ids error 19) and
// yields 255; bytes after the fields of a fixed body are ignored.
#pragma once

#include <cstdint>

#include "PathRecord.h"
#include "QuilAddress.h"
#include "QuilFrame.h"
#include "QuilObject.h"

struct QuilPortRx;
struct QuilTransaction;

// ACK kinds: what the engine sends them for, and what the sender of the
// acknowledged message does with them.
enum QuilAckKind : uint8_t {
  QUILACK_PING = 0,          // (peers) answered with kind 1
  QUILACK_ALIVE = 1,         // answer to kind 0 and to a GET for type 2: ends the transaction
  QUILACK_SEGMENT = 2,       // a SET segment arrived: send the next one, or the SET is done
  QUILACK_DONE_3 = 3,        // (peers) ends the transaction
  QUILACK_DONE_4 = 4,        // (peers) ends the transaction
  QUILACK_DONE_5 = 5,        // (peers) ends the transaction
  QUILACK_EVENT = 6,         // an EVENT arrived
  QUILACK_RENDER = 7,        // a RENDER arrived
  QUILACK_HOLD = 8,          // (peers) the transaction stays, without a time-out
  QUILACK_NO_OBJECT = 9,     // the SET or EVENT named an absent object, or a GET answer failed
  QUILACK_NO_RESPONDER = 10, // a GET asked for a type nobody answers
  QUILACK_BUSY = 11,         // (peers) wait the carried delay, with the retries restored
};
constexpr uint8_t QUIL_ACK_KIND_COUNT = 12;

// A GET's requested types the engine answers.
constexpr uint8_t QUILGET_ANSWER_SET = 0;
constexpr uint8_t QUILGET_ANSWER_ACK = 2;
constexpr uint8_t QUIL_GET_TYPE_COUNT = 8;

struct QuilSetBody {
  PATH destination;
  PATH source;
  uint16_t packetNumber;
  uint16_t packetCount;
  uint16_t segmentLength;
  // Everything after the segment length: the lead byte (when the object has
  // one and this is packet 0) followed by the segment.
  const uint8_t* data;
  uint16_t dataLength;
};

struct QuilGetBody {
  PATH destination;
  PATH source;
  uint8_t requestedType;
  uint16_t argument;
};

struct QuilAckBody {
  uint8_t kind;
  uint32_t delayMs;  // kind 11 only
};

struct QuilEventBody {
  PATH destination;
  PATH source;
  QuilEvent event;
  uint8_t noAck;  // 1: the receiver sends no acknowledgement
};

struct QuilRenderBody {
  uint16_t value;
  uint16_t argument;
  uint8_t renderType;
};

// The SET decoder checks that the data hold the segment, with at most one
// byte more (a lead byte) in packet 0; whether that byte is there is up to
// the object and checked by the receiver.
uint8_t QUILMSG_DecodeSet(const uint8_t* body, uint16_t length, QuilSetBody* out);
uint8_t QUILMSG_DecodeGet(const uint8_t* body, uint16_t length, QuilGetBody* out);
uint8_t QUILMSG_DecodeAck(const uint8_t* body, uint16_t length, QuilAckBody* out);
uint8_t QUILMSG_DecodeEvent(const uint8_t* body, uint16_t length, QuilEventBody* out);
uint8_t QUILMSG_DecodeRender(const uint8_t* body, uint16_t length, QuilRenderBody* out);

// The body of a received frame that passed header acceptance (null when it
// did not): its start and length.
const uint8_t* QUILMSG_AcceptBody(const QuilPortRx* rx, uint16_t* length);

// Clears the slot's frame and writes 0xF0, the slot's target and source, the
// type and, when a pair is given, the destination and source PATH. 0, or 255
// when it does not fit or a PATH has more than 20 ids.
uint8_t QUILMSG_WriteHeader(QuilTransaction* slot, uint8_t type, const QuilPathPair* pair);
// Appends a PATH in its wire form, a QuilPath: the count byte, then the used
// ids, escaped like any body byte.
uint8_t QUILMSG_PutQuilPath(QuilTxFrame* frame, const PATH* path);
uint8_t QUILMSG_PutU32(QuilTxFrame* frame, uint32_t value);

// Header acceptance of a received frame (used by every message handler):
// runs the receive filter on the frame target; when accepted, answers go back
// to the frame's source and the addresses of the frame are remembered.
// Returns the body start, or null when the frame is not for this program.
const uint8_t* QUILMSG_ParseHeader(const QuilPortRx* rx);
// The target and the source address of a received frame, as it carries them.
QuilAddress QUILMSG_FrameTarget(const QuilPortRx* rx);
QuilAddress QUILMSG_FrameSource(const QuilPortRx* rx);
