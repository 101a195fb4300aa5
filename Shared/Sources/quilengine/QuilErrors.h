// Error codes that the bus engine reports through the host's ERROR_LogError.
// The numbers are what busmerl prints and padvane keeps; they never change.
// The software timers report through the same hook; their code is listed here
// so that every code a program can see has one name.
#pragma once

#include <cstdint>

#include "Timer.h"

enum QuilErrorCode : uint8_t {
  QUILERR_RX_OVERFLOW = 17,          // receive buffer full: frame dropped
  QUILERR_RX_CHECKSUM = 18,          // checksum mismatch at 0xF7: frame dropped
  QUILERR_PATH_TOO_LONG = 19,        // a PATH with more than 20 ids
  QUILERR_GET_RETRIES = 20,          // a GET's retries ran out
  QUILERR_ACK_RETRIES = 21,          // an acknowledged message's retries ran out
  QUILERR_SET_NO_OBJECT = 22,        // received SET for an absent object, no acknowledgement wanted
  QUILERR_SET_REFUSED = 23,          // the object refused a received SET
  QUILERR_SEND_TO_TARGET = 27,       // QUILSET_SendToTarget failed
  QUILERR_SET_SOURCE_ABSENT = 28,    // the object a SET is to send does not exist
  QUILERR_TX_FULL = 29,              // QUILFRAME_PutByte on a full frame
  QUILERR_RENDER_NO_SLOT = 31,       // RENDER without a free transaction slot
  QUILERR_GET_NOT_ANSWERED = 36,     // the answer to a GET was not sent
  QUILERR_OBJECT_READ = 39,          // an object read failed while sending
  QUILERR_TX_ESCAPE_FULL = 43,       // no room for the 0xF1 of an escape
  QUILERR_TX_DATA_FULL = 44,         // no room for an escaped data byte
  QUILERR_TX_RAW_FULL = 46,          // QUILFRAME_PutRaw on a full frame
  QUILERR_TIMER_NO_FREE_SLOT = TIMER_ERROR_NO_FREE_SLOT,  // every software timer taken
  QUILERR_OBJ_SET_BEYOND_SIZE = 52,  // object write at or beyond its size
  QUILERR_DISPLAY_SEND = 54,         // the display-text SET could not be sent
  QUILERR_LEAD_BYTE_REFUSED = 66,    // the object refused a received lead byte
  QUILERR_LEAD_BYTE_UNAVAILABLE = 67,  // the object has no lead byte to send
  QUILERR_PATH_COPY = 74,            // QUILPATH_Copy of a PATH over 20 ids
  QUILERR_EVENT_OBJECT_INVALID = 76,  // a received EVENT names an invalid object
  QUILERR_RX_SHORT_FRAME = 80,       // a checked frame too short for its header
  QUILERR_BODY_MALFORMED = 81,       // a received body shorter than its fields say, or inconsistent
};

// The name of a code without its prefix ("RX_OVERFLOW"), for readable
// diagnostics; "UNKNOWN" for a number the engine and timers never report.
const char* QUILERR_Name(uint8_t code);
