/*
 * Sends an object's value by one of two paths. An object flagged QUILOBJ_FLAG_RENDER is read out
 * as text and handed to the display code; another of at most two bytes goes out as a number, in a
 * render message built in a transaction slot.
 */
#include "QuilRender.h"

#include "ErrorLog.h"
#include "QuilAddress.h"
#include "QuilDisplay.h"
#include "QuilErrors.h"
#include "QuilMessage.h"
#include "QuilTransaction.h"

namespace {

// The longest text a display block carries (bytes 3 to 253).
constexpr uint16_t kMaxText = QUIL_DISPLAY_BLOCK_SIZE - 4;

// The object's value as a text, read through the object so that a value
// without a terminating zero is never read past its size.
void readText(const QuilHandler* cursor, char* text) {
  // The copy takes the offset and length changes, so the caller's cursor keeps its own.
  QuilHandler reader = *cursor;
  uint16_t size = QUILOBJ_Size(&reader);
  uint16_t count = size < kMaxText ? size : kMaxText;
  for (uint16_t i = 0; i < count; ++i) {
    reader.DataOffset = i;
    reader.length = 1;
    uint8_t byte = 0;
    if (QUILOBJ_Get(&reader, &byte) != QUIL_OK || byte == 0) break;
    text[i] = static_cast<char>(byte);
  }
}

}  // namespace

uint8_t QUILRENDER_Send(uint16_t argument, uint16_t value, uint8_t renderType, uint8_t port) {
  QuilAddress target;
  QUILADDR_GetTarget(&target);
  uint8_t handshake = QUILXACT_IsHandshaked(port, &target);
  QuilTransaction* slot = QUILXACT_Acquire(&target, handshake);
  if (slot == nullptr) {
    ERROR_LogError(QUILERR_RENDER_NO_SLOT);
    return 1;
  }
  slot->port = port;
  slot->messageType = QUILMSG_RENDER;
  QuilTxFrame* frame = &slot->frame;
  // The value goes before the argument, the reverse of the parameter order; the first failing step
  // skips the rest and gives the slot back.
  if (QUILMSG_WriteHeader(slot, QUILMSG_RENDER, nullptr) != QUIL_OK ||
      QUILFRAME_PutU16(frame, value) != QUIL_OK || QUILFRAME_PutU16(frame, argument) != QUIL_OK ||
      QUILFRAME_PutEscaped(frame, &renderType, 1) != QUIL_OK || QUILFRAME_Finish(frame) != QUIL_OK ||
      QUILXACT_Send(slot) != QUILXACT_SENT) {
    QUILXACT_Release(slot);
    return QUIL_FAILED;
  }
  if (handshake) QUILXACT_ArmAckTimeout(slot, nullptr);
  return QUIL_OK;
}

int QUILRENDER_SendObject(QuilHandler* cursor, uint8_t kind, uint16_t argument) {
  if (QUILOBJ_Flags(cursor) & QUILOBJ_FLAG_RENDER) {
    // Zero-filled and one byte longer than kMaxText, so a text cut at the limit still ends in a
    // zero.
    char text[kMaxText + 1] = {};
    readText(cursor, text);
    return QUILDISPLAY_SendText(text, kind, argument);
  }
  if (QUILOBJ_Size(cursor) > 2) return 0;
  int16_t number = 0;
  // The cast keeps the bits, so -1 goes out as 0xFFFF; a failed read sends 255.
  uint16_t value = QUILOBJ_GetNumber(cursor, &number) == QUIL_OK ? static_cast<uint16_t>(number) : 255;
  return QUILRENDER_Send(argument, value, QUILOBJ_RenderType(cursor), QUIL_PORT_ALL);
}
