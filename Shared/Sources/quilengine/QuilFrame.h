// Quil frames on the wire: 0xF0, target (3 bytes), source (3 bytes), message
// type, escaped body, 7-bit checksum, 0xF7. In the body every 0xF0, 0xF1 and
// 0xF7 goes out as 0xF1 and the byte's bitwise inverse. The checksum is the
// 8-bit sum of every byte from the 0xF0 through the last body byte as sent,
// plus their count, modulo 128.
//
// All functions return 0 on success and 255 on failure, after reporting an
// error code through ERROR_LogError.
#pragma once

#include <cstdint>

#include "QuilResult.h"

constexpr uint8_t QUIL_FRAME_START = 0xF0;
constexpr uint8_t QUIL_FRAME_ESCAPE = 0xF1;
constexpr uint8_t QUIL_FRAME_END = 0xF7;

// Frame positions of the decoded header.
constexpr uint16_t QUIL_FRAME_TARGET = 1;
constexpr uint16_t QUIL_FRAME_SOURCE = 4;
constexpr uint16_t QUIL_FRAME_TYPE = 7;
constexpr uint16_t QUIL_FRAME_HEADER_SIZE = 8;  // 0xF0 through the type byte

// Capacity of a transmit frame, 0xF0 through 0xF7.
constexpr uint16_t QUIL_TX_FRAME_SIZE = 511;

// Message types (the type byte). 0 to 7 can be dispatched.
enum QuilMsgType : uint8_t {
  QUILMSG_SET = 0,
  QUILMSG_GET = 1,
  QUILMSG_ACK = 2,
  QUILMSG_EVENT = 5,
  QUILMSG_RENDER = 6,
};
constexpr uint8_t QUIL_MSG_TYPE_COUNT = 8;

struct QuilTxFrame {
  uint16_t length;   // bytes written so far
  uint8_t sum;       // running sum of the checksummed bytes (wraps at 256)
  uint8_t complete;  // 1 once the checksum and end byte are appended
  uint8_t bytes[QUIL_TX_FRAME_SIZE];
};

uint8_t QUILFRAME_Clear(QuilTxFrame* frame);
// Appends one byte and adds it to the sum.
uint8_t QUILFRAME_PutByte(QuilTxFrame* frame, uint8_t byte);
// Appends one byte outside the sum.
uint8_t QUILFRAME_PutRaw(QuilTxFrame* frame, uint8_t byte);
// Appends count bytes, escaping 0xF0, 0xF1 and 0xF7; stops at the first
// byte that does not fit.
uint8_t QUILFRAME_PutEscaped(QuilTxFrame* frame, const uint8_t* bytes, uint16_t count);
// The two bytes of value, low byte first, escaped.
uint8_t QUILFRAME_PutU16(QuilTxFrame* frame, uint16_t value);
// Appends the checksum and 0xF7 and marks the frame complete.
uint8_t QUILFRAME_Finish(QuilTxFrame* frame);

// Rebuilds a sendable frame from a decoded one (0xF0 through the last body
// byte, as a port's receive context holds it). Every byte after the 0xF0 goes
// through escaping, the header included. The complete flag is left alone.
uint8_t QUILPORT_Reframe(QuilTxFrame* frame, const uint8_t* decoded, uint16_t count);
