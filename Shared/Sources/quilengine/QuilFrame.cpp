/*
 * Builds transmit frames in a fixed buffer. Clearing comes first, finishing last, and in between
 * bytes pass through up to three layers: escaping, the running sum and one shared bounds check. A
 * failed append takes nothing back, so bytes already written stay until the frame is cleared
 * again.
 */
#include "QuilFrame.h"

#include "ErrorLog.h"
#include "QuilErrors.h"

namespace {

bool needsEscape(uint8_t byte) {
  return byte == QUIL_FRAME_START || byte == QUIL_FRAME_ESCAPE || byte == QUIL_FRAME_END;
}

// Appends one byte while there is room, else reports fullError.
uint8_t append(QuilTxFrame* frame, uint8_t byte, uint8_t fullError) {
  if (frame->length >= QUIL_TX_FRAME_SIZE) {
    ERROR_LogError(fullError);
    return QUIL_FAILED;
  }
  frame->bytes[frame->length++] = byte;
  return QUIL_OK;
}

// The checksum and end byte, over the bytes written so far.
uint8_t appendTrailer(QuilTxFrame* frame) {
  // length still counts only the bytes before the checksum here. For 0xF0 0x01 the sum is 0xF1,
  // plus 2 gives 0xF3, and 0x73 is sent. Masking to 7 bits also means the checksum never needs
  // escaping.
  frame->sum = static_cast<uint8_t>(frame->sum + frame->length);
  if (QUILFRAME_PutRaw(frame, frame->sum & 0x7F) != QUIL_OK) return QUIL_FAILED;
  return QUILFRAME_PutRaw(frame, QUIL_FRAME_END);
}

}  // namespace

uint8_t QUILFRAME_Clear(QuilTxFrame* frame) {
  frame->length = 0;
  frame->sum = 0;
  frame->complete = 0;
  return 0;
}

uint8_t QUILFRAME_PutByte(QuilTxFrame* frame, uint8_t byte) {
  if (append(frame, byte, QUILERR_TX_FULL) != QUIL_OK) return QUIL_FAILED;
  frame->sum = static_cast<uint8_t>(frame->sum + byte);
  return QUIL_OK;
}

uint8_t QUILFRAME_PutRaw(QuilTxFrame* frame, uint8_t byte) { return append(frame, byte, QUILERR_TX_RAW_FULL); }

uint8_t QUILFRAME_PutEscaped(QuilTxFrame* frame, const uint8_t* bytes, uint16_t count) {
  for (uint16_t i = 0; i < count; ++i) {
    uint8_t byte = bytes[i];
    if (needsEscape(byte)) {
      if (QUILFRAME_PutByte(frame, QUIL_FRAME_ESCAPE) != QUIL_OK) {
        ERROR_LogError(QUILERR_TX_ESCAPE_FULL);
        return QUIL_FAILED;
      }
      // Both bytes of the pair enter the sum: 0xF7 goes out as 0xF1 0x08.
      byte = static_cast<uint8_t>(~byte);
    }
    if (QUILFRAME_PutByte(frame, byte) != QUIL_OK) {
      ERROR_LogError(QUILERR_TX_DATA_FULL);
      return QUIL_FAILED;
    }
  }
  return QUIL_OK;
}

uint8_t QUILFRAME_PutU16(QuilTxFrame* frame, uint16_t value) {
  const uint8_t bytes[2] = {static_cast<uint8_t>(value & 0xFF), static_cast<uint8_t>(value >> 8)};
  return QUILFRAME_PutEscaped(frame, bytes, 2);
}

uint8_t QUILFRAME_Finish(QuilTxFrame* frame) {
  if (appendTrailer(frame) != QUIL_OK) return QUIL_FAILED;
  frame->complete = 1;
  return QUIL_OK;
}

uint8_t QUILPORT_Reframe(QuilTxFrame* frame, const uint8_t* decoded, uint16_t count) {
  // Clearing before the count check leaves an empty frame even on failure. complete stays 0
  // afterwards, because the trailer is appended without QUILFRAME_Finish.
  QUILFRAME_Clear(frame);
  if (count == 0) return QUIL_FAILED;
  if (QUILFRAME_PutByte(frame, decoded[0]) != QUIL_OK) return QUIL_FAILED;
  if (QUILFRAME_PutEscaped(frame, decoded + 1, static_cast<uint16_t>(count - 1)) != QUIL_OK) return QUIL_FAILED;
  return appendTrailer(frame);
}
