// Bus engine build of strovel: two ports (its two Quil socket streams) with
// short receive buffers. Its 23 type codes are all redirected to the variable
// tree at start-up; the static records below are what the tree's wrappers of
// engine objects use. Codes without a record here are variants that no
// object of this build carries.
#pragma once

#include <cstdint>

#define QUILENGINE_PORT_COUNT 2
#define QUILENGINE_RX_BUFFER_SIZE 100

// Message layer: transaction slots, the wait slots of senders waiting for a
// slot, the SET segment size, and the waits in 10 ms timer ticks (the idle
// wait counts rounds of a 1 ms sleep).
#define QUILENGINE_XACT_COUNT 10
#define QUILENGINE_WAIT_SLOT_COUNT 20
#define QUILENGINE_SEGMENT_SIZE 256
#define QUILENGINE_ACK_TIMEOUT_TICKS 50
#define QUILENGINE_GET_TIMEOUT_TICKS 50
#define QUILENGINE_SLOT_WAIT_TICKS 100
#define QUILENGINE_IDLE_WAIT_ROUNDS 1000

enum QuilObjectType : uint8_t {
  QUILTYPE_Directory = 0,
  QUILTYPE_Array = 1,
  QUILTYPE_StringObj = 4,
  QUILTYPE_SetFunct = 5,
  QUILTYPE_SetFunctObj = 7,
  QUILTYPE_SetFunctVariableSize = 8,
  QUILTYPE_Const8 = 9,
  QUILTYPE_UInt8Param = 13,
  QUILTYPE_UInt8ParamTblRowCached = 15,
  QUILTYPE_UInt16Param = 17,
  QUILTYPE_UInt16ParamTableRow = 20,
  QUILTYPE_UInt32Param = 21,
};

#define QUILENGINE_OBJECT_TYPE_COUNT 23

#define QUILENGINE_OBJECT_TYPES(X)                                      \
  X(QUILTYPE_Directory, QuilDirectoryHandlers)                          \
  X(QUILTYPE_Array, QuilArrayHandlers)                                  \
  X(QUILTYPE_StringObj, QuilStringObjHandlers)                          \
  X(QUILTYPE_SetFunct, QuilSetFunctHandlers)                            \
  X(QUILTYPE_SetFunctObj, QuilSetFunctObjHandlers)                      \
  X(QUILTYPE_SetFunctVariableSize, QuilSetFunctVariableSizeHandlers)    \
  X(QUILTYPE_Const8, QuilConst8Handlers)                                \
  X(QUILTYPE_UInt8Param, QuilUInt8ParamHandlers)                        \
  X(QUILTYPE_UInt8ParamTblRowCached, QuilUInt8ParamTblRowCachedHandlers) \
  X(QUILTYPE_UInt16Param, QuilUInt16ParamHandlers)                      \
  X(QUILTYPE_UInt16ParamTableRow, QuilUInt16ParamTableRowHandlers)      \
  X(QUILTYPE_UInt32Param, QuilUInt32ParamHandlers)
