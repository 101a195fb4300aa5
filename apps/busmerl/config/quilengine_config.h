// Bus engine build of busmerl: it owns the serial bus and relays between many
// ports, so it has the most ports and the largest receive buffers, and the
// twelve object types of its own static object tree.
#pragma once

#define QUILENGINE_PORT_COUNT 19
#define QUILENGINE_RX_BUFFER_SIZE 2048

// Size of the per-type handler table: every code at or above it is refused.
#define QUILENGINE_OBJECT_TYPE_COUNT 12

// Object types of this build: X(type, code, record) gives each type its
// code, used only by this build's records, and the handler record the code
// starts with. The engine makes the QuilObjectType enum of this list.
#define QUILENGINE_OBJECT_TYPES(X)                                          \
  X(QUILTYPE_Directory, 0, QuilDirectoryHandlers)                           \
  X(QUILTYPE_Array, 1, QuilArrayHandlers)                                   \
  X(QUILTYPE_UInt8Param, 2, QuilUInt8ParamHandlers)                         \
  X(QUILTYPE_UInt8ParamTblRowCached, 3, QuilUInt8ParamTblRowCachedHandlers) \
  X(QUILTYPE_UInt16Param, 4, QuilUInt16ParamHandlers)                       \
  X(QUILTYPE_UInt16ParamTableRow, 5, QuilUInt16ParamTableRowHandlers)       \
  X(QUILTYPE_Const8, 6, QuilConst8Handlers)                                 \
  X(QUILTYPE_StringObj, 7, QuilStringObjHandlers)                           \
  X(QUILTYPE_SetFunct, 8, QuilSetFunctHandlers)                             \
  X(QUILTYPE_SetFunctObj, 9, QuilSetFunctObjHandlers)                       \
  X(QUILTYPE_SetFunctVariableSize, 10, QuilSetFunctVariableSizeHandlers)    \
  X(QUILTYPE_UInt32Param, 11, QuilUInt32ParamHandlers)
