// Error codes that the bus engine reports through the host's ERROR_LogError.
// The numbers are what busmerl prints and padvane keeps; they never change.
#pragma once

#include <cstdint>

enum QuilErrorCode : uint8_t {
  QUILERR_RX_OVERFLOW = 17,          // receive buffer full: frame dropped
  QUILERR_RX_CHECKSUM = 18,          // checksum mismatch at 0xF7: frame dropped
  QUILERR_PATH_TOO_LONG = 19,        // a PATH with more than 20 ids
  QUILERR_TX_FULL = 29,              // QUILFRAME_PutByte on a full frame
  QUILERR_TX_ESCAPE_FULL = 43,       // no room for the 0xF1 of an escape
  QUILERR_TX_DATA_FULL = 44,         // no room for an escaped data byte
  QUILERR_TX_RAW_FULL = 46,          // QUILFRAME_PutRaw on a full frame
  QUILERR_OBJ_SET_BEYOND_SIZE = 52,  // object write at or beyond its size
  QUILERR_DISPLAY_SEND = 54,         // the display-text SET could not be sent
  QUILERR_PATH_COPY = 74,            // QUILPATH_Copy of a PATH over 20 ids
  QUILERR_RX_SHORT_FRAME = 80,       // a checked frame too short for its header
};
