/*
 * Turns received frames into decoded message bodies and writes the header, PATHs and numbers of
 * outgoing ones. On receive, the header check filters the frame by target and records the
 * addresses used for answering; the body behind it then goes to the decoder for its type. The
 * decoders read field by field through one bounds-checked reader and ask it for the verdict at the
 * end. On send, the header write clears the slot's frame first, so it must come before anything
 * else is appended.
 */
#include "QuilMessage.h"

#include <cstring>

#include "ErrorLog.h"
#include "QuilAddress.h"
#include "QuilErrors.h"
#include "QuilPort.h"
#include "QuilTransaction.h"

namespace {

// Frames from this zone are answered on every port (broadcast option).
constexpr uint8_t kBroadcastZone = 0x7D;

// Reads fields from a received body and never past its end. The first field
// that does not fit marks the reader failed, with the error to report.
class BodyReader {
 public:
  BodyReader(const uint8_t* body, uint16_t length) : pos_(body), end_(body + length) {}

  // take() has already moved pos_ past the field, so the bytes are read backwards from it. A
  // failed read yields 0, which looks like a real value until result() is asked.
  uint8_t u8() {
    if (!take(1)) return 0;
    return pos_[-1];
  }
  uint16_t u16() {
    if (!take(2)) return 0;
    // Low byte first: 34 12 gives 0x1234.
    return static_cast<uint16_t>(pos_[-2] | pos_[-1] << 8);
  }
  uint32_t u32() {
    if (!take(4)) return 0;
    // Each byte is widened before the shift, since a top byte of 0x80 or more shifted by 24 would
    // not fit an int.
    return static_cast<uint32_t>(pos_[-4]) | static_cast<uint32_t>(pos_[-3]) << 8 |
           static_cast<uint32_t>(pos_[-2]) << 16 | static_cast<uint32_t>(pos_[-1]) << 24;
  }
  // Reads a QuilPath, the wire form of a PATH: the count byte, then that many ids.
  void quilPath(PATH* out) {
    // Clearing first leaves an empty PATH whenever a later step fails.
    std::memset(out, 0, sizeof *out);
    uint8_t count = u8();
    if (failed()) return;
    // Checked before the ids are taken, so the copy below cannot run past levels.
    if (count > PATH_MAX_LEVELS) {
      error_ = QUILERR_PATH_TOO_LONG;
      return;
    }
    if (!take(count)) return;
    out->NumLevels = count;
    std::memcpy(out->levels, pos_ - count, count);
  }

  const uint8_t* position() const { return pos_; }
  uint16_t remaining() const { return static_cast<uint16_t>(end_ - pos_); }
  bool failed() const { return error_ != 0; }
  // Reports the first failure; 0 when every field was there.
  uint8_t result() const {
    if (!failed()) return 0;
    ERROR_LogError(error_);
    return QUIL_FAILED;
  }

 private:
  // Compares before moving, so pos_ never passes end_. Once an error is set, every later take
  // refuses, which keeps the first error as the one reported.
  bool take(uint16_t count) {
    if (failed()) return false;
    if (remaining() < count) {
      error_ = QUILERR_BODY_MALFORMED;
      return false;
    }
    pos_ += count;
    return true;
  }

  const uint8_t* pos_;
  const uint8_t* end_;
  uint8_t error_ = 0;
};

uint8_t malformed() {
  ERROR_LogError(QUILERR_BODY_MALFORMED);
  return QUIL_FAILED;
}

}  // namespace

uint8_t QUILMSG_DecodeSet(const uint8_t* body, uint16_t length, QuilSetBody* out) {
  BodyReader reader(body, length);
  reader.quilPath(&out->destination);
  reader.quilPath(&out->source);
  out->packetNumber = reader.u16();
  out->packetCount = reader.u16();
  out->segmentLength = reader.u16();
  if (reader.result() != QUIL_OK) return QUIL_FAILED;
  // Points into the received body without copying, so it is valid only as long as that body.
  out->data = reader.position();
  out->dataLength = reader.remaining();
  // The segment, and in the first packet perhaps a lead byte before it.
  if (out->dataLength < out->segmentLength) return malformed();
  // With a segment length of 8, 9 remaining bytes pass in packet 0 but are malformed in packet 1;
  // 10 fail in both.
  uint16_t extra = static_cast<uint16_t>(out->dataLength - out->segmentLength);
  if (extra > 1 || (extra == 1 && out->packetNumber != 0)) return malformed();
  return QUIL_OK;
}

uint8_t QUILMSG_DecodeGet(const uint8_t* body, uint16_t length, QuilGetBody* out) {
  BodyReader reader(body, length);
  reader.quilPath(&out->destination);
  reader.quilPath(&out->source);
  out->requestedType = reader.u8();
  out->argument = reader.u16();
  return reader.result();
}

uint8_t QUILMSG_DecodeAck(const uint8_t* body, uint16_t length, QuilAckBody* out) {
  BodyReader reader(body, length);
  out->kind = reader.u8();
  // Only the busy kind carries a delay; reading one for other kinds would fail their one-byte
  // bodies.
  out->delayMs = out->kind == QUILACK_BUSY ? reader.u32() : 0;
  return reader.result();
}

uint8_t QUILMSG_DecodeEvent(const uint8_t* body, uint16_t length, QuilEventBody* out) {
  BodyReader reader(body, length);
  reader.quilPath(&out->destination);
  reader.quilPath(&out->source);
  out->event.id = reader.u16();
  out->event.data1 = reader.u16();
  out->event.data2 = reader.u16();
  out->noAck = reader.u8();
  return reader.result();
}

uint8_t QUILMSG_DecodeRender(const uint8_t* body, uint16_t length, QuilRenderBody* out) {
  BodyReader reader(body, length);
  out->value = reader.u16();
  out->argument = reader.u16();
  out->renderType = reader.u8();
  return reader.result();
}

const uint8_t* QUILMSG_AcceptBody(const QuilPortRx* rx, uint16_t* length) {
  // A non-null result also proves the frame holds a whole header, so the length subtraction below
  // cannot wrap. On null, length is left untouched.
  const uint8_t* body = QUILMSG_ParseHeader(rx);
  if (body == nullptr) return nullptr;
  *length = static_cast<uint16_t>(rx->length - QUIL_FRAME_HEADER_SIZE);
  return body;
}

uint8_t QUILMSG_PutQuilPath(QuilTxFrame* frame, const PATH* path) {
  if (path->NumLevels > PATH_MAX_LEVELS) {
    ERROR_LogError(QUILERR_PATH_COPY);
    return QUIL_FAILED;
  }
  // If the ids then fail to fit, the count byte is already in the frame, so the frame must not be
  // sent.
  if (QUILFRAME_PutEscaped(frame, &path->NumLevels, 1) != QUIL_OK) return QUIL_FAILED;
  return QUILFRAME_PutEscaped(frame, path->levels, path->NumLevels);
}

uint8_t QUILMSG_PutU32(QuilTxFrame* frame, uint32_t value) {
  const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                            static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
  return QUILFRAME_PutEscaped(frame, bytes, 4);
}

uint8_t QUILMSG_WriteHeader(QuilTransaction* slot, uint8_t type, const QuilPathPair* pair) {
  QuilTxFrame* frame = &slot->frame;
  QUILFRAME_Clear(frame);
  const uint8_t header[QUIL_FRAME_HEADER_SIZE] = {
      QUIL_FRAME_START,     slot->target.controller, slot->target.zone, slot->target.keypad,
      slot->source.controller, slot->source.zone,   slot->source.keypad, type};
  for (uint8_t byte : header) {
    if (QUILFRAME_PutByte(frame, byte) != QUIL_OK) return QUIL_FAILED;
  }
  if (pair == nullptr) return QUIL_OK;
  // Destination before source, the order in which the decoders read them.
  if (QUILMSG_PutQuilPath(frame, pair->target) != QUIL_OK) return QUIL_FAILED;
  return QUILMSG_PutQuilPath(frame, pair->source);
}

const uint8_t* QUILMSG_ParseHeader(const QuilPortRx* rx) {
  if (rx->length < QUIL_FRAME_HEADER_SIZE) return nullptr;
  QuilAddress target = QUILMSG_FrameTarget(rx);
  QuilAddress source = QUILMSG_FrameSource(rx);
  if (!QUILADDR_IsForMe(&target)) return nullptr;
  // A frame to a special id is accepted too, but leaves the answer target and accepted address as
  // they were; only its source is recorded.
  if (!QUILADDR_IsSpecialId(&target)) {
    // Answers go back to the sender, under the address that was asked.
    QUILADDR_SetTarget(&source);
    if (source.zone == kBroadcastZone) QUILPORT_MarkBroadcast();
    QUILADDR_SetAcceptedTarget(&target);
  }
  QUILADDR_SetFrameSource(&source);
  return &rx->bytes[QUIL_FRAME_HEADER_SIZE];
}

QuilAddress QUILMSG_FrameTarget(const QuilPortRx* rx) {
  const uint8_t* bytes = &rx->bytes[QUIL_FRAME_TARGET];
  return QuilAddress{bytes[0], bytes[1], bytes[2]};
}

QuilAddress QUILMSG_FrameSource(const QuilPortRx* rx) {
  const uint8_t* bytes = &rx->bytes[QUIL_FRAME_SOURCE];
  return QuilAddress{bytes[0], bytes[1], bytes[2]};
}
