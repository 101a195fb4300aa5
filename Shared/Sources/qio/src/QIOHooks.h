// What the text command server asks of the program that runs it.
#pragma once

#include <cstdint>

#include "QuilAddress.h"

// Delivers a bus event that a text client injects as if device had sent it:
// device becomes the bus engine's current message source (until the engine
// accepts the next frame) and the event record {id, data1, data2} goes to the
// program's local event entry. 0 when a machine took the event.
int QIO_LocalEvent(const QuilAddress& device, uint16_t id, uint16_t data1, uint16_t data2);
