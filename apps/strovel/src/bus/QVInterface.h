// The bus object adapter: every engine object request of strovel's engine
// build is served from the variable tree, the bus path of an object being
// its tree path. Paths come from bus frames: a path the tree cannot hold
// (a level of 251 to 254, more than 20 levels, a level count that does not
// match the request) is refused before the tree sees it.
#pragma once

#include <cstdint>

#include "QuilObject.h"

// Installed for every object type of strovel's engine build.
extern const QuilObjectHandlers QVInterfaceHandlers;

// The record the engine's walk starts from: the tree's root directory.
const QuilObject* QVINTERFACE_Root();

void QVINTERFACE_Open(QuilHandler* cursor, uint16_t size);
// The tree's raw write of the cursor's segment; 0 changed, else 255. The
// variable's check comes first: a read-only variable, or an integer out of
// its range, is refused.
uint8_t QVINTERFACE_SetValue(QuilHandler* cursor, const uint8_t* data);
// length bytes from DataOffset into out; 255 when nothing was copied.
uint8_t QVINTERFACE_GetValue(QuilHandler* cursor, uint8_t* out);
// Adds value to an integer with the tree's validation; 0 changed, else 255.
uint8_t QVINTERFACE_SetInt(QuilHandler* cursor, int16_t value);
// The value's size; 255 for a path that names nothing. At DataOffset 0 the
// variable may first refresh a computed value.
uint16_t QVINTERFACE_GetSize(QuilHandler* cursor);
// The record of the child at the cursor's level: the directory or the leaf
// record, or null when the tree has no such child.
const QuilObject* QVINTERFACE_GetChild(QuilHandler* cursor, uint16_t* rowOut);
// The variable's answer as four little-endian bytes; the pointer stays valid
// until the next call of the same function.
const void* QVINTERFACE_GetMinValue(QuilHandler* cursor);
const void* QVINTERFACE_GetMaxValue(QuilHandler* cursor);
uint8_t QVINTERFACE_GetRenderType(QuilHandler* cursor);
// The display value, little-endian, in the cursor's length (at most 4) bytes.
uint8_t QVINTERFACE_GetDisplayValue(QuilHandler* cursor, uint8_t* out);
// Event delivery to a tree object: not served; the event is dropped with a
// log line.
uint8_t QVINTERFACE_Unsupported(QuilHandler* cursor, const QuilEvent* event);
int QVINTERFACE_Null(QuilHandler* cursor, int arg);
