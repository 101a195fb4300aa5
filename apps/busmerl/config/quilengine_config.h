// Bus engine build of busmerl: it owns the serial bus and relays between many
// ports, so it has the most ports and the largest receive buffers, and the
// twelve object types of its own static object tree.
#pragma once

#include <cstdint>

#define QUILENGINE_PORT_COUNT 19
#define QUILENGINE_RX_BUFFER_SIZE 2048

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

// Object type codes of this build. Only this build's records use them.
enum QuilObjectType : uint8_t {
  QUILTYPE_Directory = 0,
  QUILTYPE_Array = 1,
  QUILTYPE_UInt8Param = 2,
  QUILTYPE_UInt8ParamTblRowCached = 3,
  QUILTYPE_UInt16Param = 4,
  QUILTYPE_UInt16ParamTableRow = 5,
  QUILTYPE_Const8 = 6,
  QUILTYPE_StringObj = 7,
  QUILTYPE_SetFunct = 8,
  QUILTYPE_SetFunctObj = 9,
  QUILTYPE_SetFunctVariableSize = 10,
  QUILTYPE_UInt32Param = 11,
};

// Size of the per-type handler table: every code at or above it is refused.
#define QUILENGINE_OBJECT_TYPE_COUNT 12

// The handler record each code starts with.
#define QUILENGINE_OBJECT_TYPES(X)                                      \
  X(QUILTYPE_Directory, QuilDirectoryHandlers)                          \
  X(QUILTYPE_Array, QuilArrayHandlers)                                  \
  X(QUILTYPE_UInt8Param, QuilUInt8ParamHandlers)                        \
  X(QUILTYPE_UInt8ParamTblRowCached, QuilUInt8ParamTblRowCachedHandlers) \
  X(QUILTYPE_UInt16Param, QuilUInt16ParamHandlers)                      \
  X(QUILTYPE_UInt16ParamTableRow, QuilUInt16ParamTableRowHandlers)      \
  X(QUILTYPE_Const8, QuilConst8Handlers)                                \
  X(QUILTYPE_StringObj, QuilStringObjHandlers)                          \
  X(QUILTYPE_SetFunct, QuilSetFunctHandlers)                            \
  X(QUILTYPE_SetFunctObj, QuilSetFunctObjHandlers)                      \
  X(QUILTYPE_SetFunctVariableSize, QuilSetFunctVariableSizeHandlers)    \
  X(QUILTYPE_UInt32Param, QuilUInt32ParamHandlers)
