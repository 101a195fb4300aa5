// Objects whose behaviour lives in the engine itself; a program's tree names
// these functions in its records.
#pragma once

#include <cstdint>

#include "QuilObject.h"

// Index allocation (a one-byte SetFunct with a buffer): opening writes the
// lowest free index 0..15 of zone 0 into the object's byte, or 255 when all
// are taken or the next target's zone is not 0; writing v <= 15 in zone 0
// takes index v.
void QUILENGINE_IndexOpen(QuilHandler* cursor);
uint8_t QUILENGINE_IndexSet(QuilHandler* cursor, const uint8_t* data);

// Event function that consumes EXECUTE_OBJECT (178) and passes on the rest.
uint8_t QUILENGINE_ExecuteFilter(QuilHandler* cursor, const QuilEvent* event);

// Presence flag (a UInt8Param without a value pointer): a read yields the
// flag and, when it was 0, sets it for 400 ticks; a write stores the byte,
// restarting those 400 ticks for non-zero and cancelling them for 0.
uint8_t QUILENGINE_PresenceGet(QuilHandler* cursor, uint8_t* out);
uint8_t QUILENGINE_PresenceSet(QuilHandler* cursor, const uint8_t* data);

// Test flag: a read yields it; a write stores it, and a 1 clears itself
// again after 1000 ticks.
uint8_t QUILENGINE_TestFlagGet(QuilHandler* cursor, uint8_t* out);
uint8_t QUILENGINE_TestFlagSet(QuilHandler* cursor, const uint8_t* data);

// A notification object that nothing registers for: reads 0, refuses writes.
uint8_t QUILENGINE_NotifyGet(QuilHandler* cursor, uint8_t* out);
uint8_t QUILENGINE_NotifySet(QuilHandler* cursor, const uint8_t* data);

// Back to the start-up state: flags, allocation mask and display length 0,
// flag timers cancelled, no hardware address kept.
void QUILENGINE_ResetObjects();
