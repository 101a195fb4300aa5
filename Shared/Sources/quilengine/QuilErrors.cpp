/*
 * Turns an error number into a fixed text through one switch; the strings are literals, so callers
 * may keep the pointer and must not free it.
 */
#include "QuilErrors.h"

const char* QUILERR_Name(uint8_t code) {
  // The enum's underlying type is uint8_t, so the cast is defined for every code, listed or not.
  // Without a default label, a compiler that checks enum switches can point out an enumerator
  // lacking a case.
  switch (static_cast<QuilErrorCode>(code)) {
    case QUILERR_RX_OVERFLOW:
      return "RX_OVERFLOW";
    case QUILERR_RX_CHECKSUM:
      return "RX_CHECKSUM";
    case QUILERR_PATH_TOO_LONG:
      return "PATH_TOO_LONG";
    case QUILERR_GET_RETRIES:
      return "GET_RETRIES";
    case QUILERR_ACK_RETRIES:
      return "ACK_RETRIES";
    case QUILERR_SET_NO_OBJECT:
      return "SET_NO_OBJECT";
    case QUILERR_SET_REFUSED:
      return "SET_REFUSED";
    case QUILERR_SEND_TO_TARGET:
      return "SEND_TO_TARGET";
    case QUILERR_SET_SOURCE_ABSENT:
      return "SET_SOURCE_ABSENT";
    case QUILERR_TX_FULL:
      return "TX_FULL";
    case QUILERR_RENDER_NO_SLOT:
      return "RENDER_NO_SLOT";
    case QUILERR_GET_NOT_ANSWERED:
      return "GET_NOT_ANSWERED";
    case QUILERR_OBJECT_READ:
      return "OBJECT_READ";
    case QUILERR_TX_ESCAPE_FULL:
      return "TX_ESCAPE_FULL";
    case QUILERR_TX_DATA_FULL:
      return "TX_DATA_FULL";
    case QUILERR_TX_RAW_FULL:
      return "TX_RAW_FULL";
    // This number comes from Timer.h; were it to equal another listed code, the duplicate case
    // label would not compile.
    case QUILERR_TIMER_NO_FREE_SLOT:
      return "TIMER_NO_FREE_SLOT";
    case QUILERR_OBJ_SET_BEYOND_SIZE:
      return "OBJ_SET_BEYOND_SIZE";
    case QUILERR_DISPLAY_SEND:
      return "DISPLAY_SEND";
    case QUILERR_LEAD_BYTE_REFUSED:
      return "LEAD_BYTE_REFUSED";
    case QUILERR_LEAD_BYTE_UNAVAILABLE:
      return "LEAD_BYTE_UNAVAILABLE";
    case QUILERR_PATH_COPY:
      return "PATH_COPY";
    case QUILERR_EVENT_OBJECT_INVALID:
      return "EVENT_OBJECT_INVALID";
    case QUILERR_RX_SHORT_FRAME:
      return "RX_SHORT_FRAME";
    case QUILERR_BODY_MALFORMED:
      return "BODY_MALFORMED";
  }
  // Reached when no case matched, so the result is never null.
  return "UNKNOWN";
}
