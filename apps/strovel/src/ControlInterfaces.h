// What strovel's variable tree expects of its control interfaces, which
// define all of it: the handler record that serves every engine object
// request from the tree by path, and the value functions of the flag and
// list objects of the descriptor tree under 6.
#pragma once

#include <cstdint>

#include "QuilObject.h"

// Installed for every object type of strovel's engine build.
extern const QuilObjectHandlers QVInterfaceHandlers;

// 6.0: a one-byte flag.
uint8_t QUILVAR_GetFlag(QuilHandler* cursor, uint8_t* out);
uint8_t QUILVAR_SetFlag(QuilHandler* cursor, const uint8_t* data);
// 6.3.5.0: writing 0 clears the list filters.
uint8_t QUILVAR_SetFilterCmd(QuilHandler* cursor, const uint8_t* data);
// 6.3.5.1.n.0: an index filter of instance n (the id before the last).
uint8_t QUILVAR_SetIndexFilter(QuilHandler* cursor, const uint8_t* data);
// 6.3.5.2.15.0: the size of the list being browsed.
uint8_t PROJQUILVAR_GetListSize(QuilHandler* cursor, uint8_t* out);
// 6.3.5.2.15.1: a 16-byte request for a window of the list.
uint8_t QUILVAR_SetListAndGo(QuilHandler* cursor, const uint8_t* data);
