// Bus engine build of the unit tests: every object type, numbered unlike any
// program's build and with unused codes in between, so that nothing in the
// engine can lean on a particular numbering.
#pragma once

#include <cstdint>

#define QUILENGINE_PORT_COUNT 3
#define QUILENGINE_RX_BUFFER_SIZE 300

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
  QUILTYPE_UInt32Param = 0,
  QUILTYPE_Directory = 2,
  QUILTYPE_Const8 = 3,
  QUILTYPE_Array = 4,
  QUILTYPE_StringObj = 5,
  QUILTYPE_UInt8Param = 6,
  QUILTYPE_UInt8ParamTblRowCached = 8,
  QUILTYPE_UInt16Param = 9,
  QUILTYPE_UInt16ParamTableRow = 10,
  QUILTYPE_SetFunct = 11,
  QUILTYPE_SetFunctObj = 12,
  QUILTYPE_SetFunctVariableSize = 13,
  QUILTYPE_Const16 = 14,
};

// Codes 1, 7 and 15 have no record.
#define QUILENGINE_OBJECT_TYPE_COUNT 16

#define QUILENGINE_OBJECT_TYPES(X)                                      \
  X(QUILTYPE_UInt32Param, QuilUInt32ParamHandlers)                      \
  X(QUILTYPE_Directory, QuilDirectoryHandlers)                          \
  X(QUILTYPE_Const8, QuilConst8Handlers)                                \
  X(QUILTYPE_Array, QuilArrayHandlers)                                  \
  X(QUILTYPE_StringObj, QuilStringObjHandlers)                          \
  X(QUILTYPE_UInt8Param, QuilUInt8ParamHandlers)                        \
  X(QUILTYPE_UInt8ParamTblRowCached, QuilUInt8ParamTblRowCachedHandlers) \
  X(QUILTYPE_UInt16Param, QuilUInt16ParamHandlers)                      \
  X(QUILTYPE_UInt16ParamTableRow, QuilUInt16ParamTableRowHandlers)      \
  X(QUILTYPE_SetFunct, QuilSetFunctHandlers)                            \
  X(QUILTYPE_SetFunctObj, QuilSetFunctObjHandlers)                      \
  X(QUILTYPE_SetFunctVariableSize, QuilSetFunctVariableSizeHandlers)    \
  X(QUILTYPE_Const16, QuilConst16Handlers)
