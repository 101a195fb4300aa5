// Bus engine build of padvane: one port (its link to strovel), mid-sized
// receive buffers for firmware chunks, and the ten object types of its own
// static object tree.
#pragma once

#include <cstdint>

#define QUILENGINE_PORT_COUNT 1
#define QUILENGINE_RX_BUFFER_SIZE 512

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
  QUILTYPE_UInt8Param = 2,
  QUILTYPE_Const8 = 3,
  QUILTYPE_Const16 = 4,
  QUILTYPE_UInt16Param = 5,
  QUILTYPE_StringObj = 6,
  QUILTYPE_SetFunct = 7,
  QUILTYPE_SetFunctObj = 8,
  QUILTYPE_SetFunctVariableSize = 9,
};

#define QUILENGINE_OBJECT_TYPE_COUNT 10

#define QUILENGINE_OBJECT_TYPES(X)                                   \
  X(QUILTYPE_Directory, QuilDirectoryHandlers)                       \
  X(QUILTYPE_Array, QuilArrayHandlers)                               \
  X(QUILTYPE_UInt8Param, QuilUInt8ParamHandlers)                     \
  X(QUILTYPE_Const8, QuilConst8Handlers)                             \
  X(QUILTYPE_Const16, QuilConst16Handlers)                           \
  X(QUILTYPE_UInt16Param, QuilUInt16ParamHandlers)                   \
  X(QUILTYPE_StringObj, QuilStringObjHandlers)                       \
  X(QUILTYPE_SetFunct, QuilSetFunctHandlers)                         \
  X(QUILTYPE_SetFunctObj, QuilSetFunctObjHandlers)                   \
  X(QUILTYPE_SetFunctVariableSize, QuilSetFunctVariableSizeHandlers)
