// Run-mode events delivered to object 1.0 (= 2.0): device restart and the
// alternate-source selection with its later restore of zone 0.
#pragma once

#include <cstdint>

#include "PathRecord.h"
#include "QuilObject.h"

constexpr uint16_t EVENT_DEVICE_RESTART = 341;
constexpr uint16_t EVENT_ALTERNATE_SOURCE_SELECT = 356;
constexpr uint16_t RUNMODE_RESTORE_TICKS = 50;

// Always 0 (consumed).
uint8_t RUNMODE_EventHandler(QuilHandler* cursor, const QuilEvent* event);
// Reads a one-byte object of busmerl's tree by PATH. False when the PATH does
// not resolve or the value cannot be read: nothing is read through a cursor
// that did not resolve.
bool getValue(const PATH& path, uint8_t* value);
// Restores zone 0 from the zone table (the timer calls it).
void RUNMODE_RestoreZone(uint16_t unused = 0);

// What applies a source to the zone; none is installed in busmerl.
using RunModeSourceApplyFn = void (*)(uint8_t zone, uint8_t source);
void RUNMODE_SetSourceApply(RunModeSourceApplyFn fn);
