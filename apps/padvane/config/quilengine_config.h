// Bus engine build of padvane: one port (its link to strovel), mid-sized
// receive buffers for firmware chunks, and the ten object types of its own
// static object tree.
#pragma once

#define QUILENGINE_PORT_COUNT 1
#define QUILENGINE_RX_BUFFER_SIZE 512

// Size of the per-type handler table: every code at or above it is refused.
#define QUILENGINE_OBJECT_TYPE_COUNT 10

// Object types of this build: X(type, code, record) gives each type its
// code, used only by this build's records, and the handler record the code
// starts with. The engine makes the QuilObjectType enum of this list.
#define QUILENGINE_OBJECT_TYPES(X)                                      \
  X(QUILTYPE_Directory, 0, QuilDirectoryHandlers)                       \
  X(QUILTYPE_Array, 1, QuilArrayHandlers)                               \
  X(QUILTYPE_UInt8Param, 2, QuilUInt8ParamHandlers)                     \
  X(QUILTYPE_Const8, 3, QuilConst8Handlers)                             \
  X(QUILTYPE_Const16, 4, QuilConst16Handlers)                           \
  X(QUILTYPE_UInt16Param, 5, QuilUInt16ParamHandlers)                   \
  X(QUILTYPE_StringObj, 6, QuilStringObjHandlers)                       \
  X(QUILTYPE_SetFunct, 7, QuilSetFunctHandlers)                         \
  X(QUILTYPE_SetFunctObj, 8, QuilSetFunctObjHandlers)                   \
  X(QUILTYPE_SetFunctVariableSize, 9, QuilSetFunctVariableSizeHandlers)
