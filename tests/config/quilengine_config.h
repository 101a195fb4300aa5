// Bus engine build of the unit tests: every object type, numbered unlike any
// program's build and with unused codes in between, so that nothing in the
// engine can lean on a particular numbering.
#pragma once

#define QUILENGINE_PORT_COUNT 3
#define QUILENGINE_RX_BUFFER_SIZE 300

// Size of the per-type handler table: every code at or above it is refused.
// Codes 1, 7 and 15 have no record.
#define QUILENGINE_OBJECT_TYPE_COUNT 16

// Object types of this build: X(type, code, record) gives each type its
// code, used only by this build's records, and the handler record the code
// starts with. The engine makes the QuilObjectType enum of this list.
#define QUILENGINE_OBJECT_TYPES(X)                                          \
  X(QUILTYPE_UInt32Param, 0, QuilUInt32ParamHandlers)                       \
  X(QUILTYPE_Directory, 2, QuilDirectoryHandlers)                           \
  X(QUILTYPE_Const8, 3, QuilConst8Handlers)                                 \
  X(QUILTYPE_Array, 4, QuilArrayHandlers)                                   \
  X(QUILTYPE_StringObj, 5, QuilStringObjHandlers)                           \
  X(QUILTYPE_UInt8Param, 6, QuilUInt8ParamHandlers)                         \
  X(QUILTYPE_UInt8ParamTblRowCached, 8, QuilUInt8ParamTblRowCachedHandlers) \
  X(QUILTYPE_UInt16Param, 9, QuilUInt16ParamHandlers)                       \
  X(QUILTYPE_UInt16ParamTableRow, 10, QuilUInt16ParamTableRowHandlers)      \
  X(QUILTYPE_SetFunct, 11, QuilSetFunctHandlers)                            \
  X(QUILTYPE_SetFunctObj, 12, QuilSetFunctObjHandlers)                      \
  X(QUILTYPE_SetFunctVariableSize, 13, QuilSetFunctVariableSizeHandlers)    \
  X(QUILTYPE_Const16, 14, QuilConst16Handlers)
