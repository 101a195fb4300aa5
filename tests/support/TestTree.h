// A small object tree with one object of every type, for the object-layer
// tests and the fuzz target. Values live in plain statics that tests inspect
// and reset.
#pragma once

#include <cstdint>
#include <vector>

#include "QuilObject.h"

namespace testtree {

// root (Directory, ids 0..13)
//   0 Directory (ids 0..3)
//     0.0 StringObj, read-only, max 11: "Orvalin-N6"
//     0.1 Const8, read-only: 20
//     0.2 UInt8Param whose get function always refuses
//     0.3 StringObj, max 5
//   1 UInt8Param 10..200, value u8
//   2 Array, rows 0..2 -> row Directory (ids 0..1)
//     2.r.0 UInt8ParamTblRowCached 0..50, column column8
//     2.r.1 UInt16ParamTableRow 0..1000, column column16
//   3 UInt16Param 100..60000, value u16
//   4 UInt32Param 0..4000000000, value u32
//   5 SetFunct, 8-byte buffer
//   6 UInt8Param taking the remaining PATH ids as parameters
//   7 SetFunctObj, 4-byte buffer
//   8 SetFunctVariableSize, 16-byte buffer, size = variableSize
//   9 Const16 {0x34, 0x12}
//   10 absent (null), 11 absent (the null object)
//   12 a record with a type code that has no handlers in the test build
//   13 a record with a type code above the build's last
const QuilObject* root();

struct Values {
  uint8_t u8;
  uint8_t column8[3];
  uint16_t column16[3];
  uint16_t u16;
  uint32_t u32;
  char shortText[6];
  uint8_t funct[8];
  uint8_t functObj[4];
  uint8_t variable[16];
  uint16_t variableSize;
};
Values& values();

// Calls of the set functions: the row of the cursor (the PATH id before the
// last) and the first data byte.
struct SetCall {
  uint8_t row;
  uint8_t firstByte;
  const uint8_t* data;
};
std::vector<SetCall>& setCalls();
// Result the set functions answer (0 by default).
uint8_t& setResult();
// Events that reached the leaf event function, the directory filter or the
// construct handler.
std::vector<uint16_t>& events();

// Start values, empty call records.
void reset();

}  // namespace testtree
