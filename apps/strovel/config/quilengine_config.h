// Bus engine build of strovel: two ports (its two Quil socket streams) with
// short receive buffers. Its 23 type codes are all redirected to the variable
// tree at start-up; the static records below are what the tree's wrappers of
// engine objects use. Codes without a record here are variants that no
// object of this build carries.
#pragma once

#define QUILENGINE_PORT_COUNT 2
#define QUILENGINE_RX_BUFFER_SIZE 100

// Size of the per-type handler table: every code at or above it is refused.
#define QUILENGINE_OBJECT_TYPE_COUNT 23

// Object types of this build: X(type, code, record) gives each type its
// code, used only by this build's records, and the handler record the code
// starts with. The engine makes the QuilObjectType enum of this list.
#define QUILENGINE_OBJECT_TYPES(X)                                           \
  X(QUILTYPE_Directory, 0, QuilDirectoryHandlers)                            \
  X(QUILTYPE_Array, 1, QuilArrayHandlers)                                    \
  X(QUILTYPE_StringObj, 4, QuilStringObjHandlers)                            \
  X(QUILTYPE_SetFunct, 5, QuilSetFunctHandlers)                              \
  X(QUILTYPE_SetFunctObj, 7, QuilSetFunctObjHandlers)                        \
  X(QUILTYPE_SetFunctVariableSize, 8, QuilSetFunctVariableSizeHandlers)      \
  X(QUILTYPE_Const8, 9, QuilConst8Handlers)                                  \
  X(QUILTYPE_UInt8Param, 13, QuilUInt8ParamHandlers)                         \
  X(QUILTYPE_UInt8ParamTblRowCached, 15, QuilUInt8ParamTblRowCachedHandlers) \
  X(QUILTYPE_UInt16Param, 17, QuilUInt16ParamHandlers)                       \
  X(QUILTYPE_UInt16ParamTableRow, 20, QuilUInt16ParamTableRowHandlers)       \
  X(QUILTYPE_UInt32Param, 21, QuilUInt32ParamHandlers)
