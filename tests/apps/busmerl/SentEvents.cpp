/*
 * Holds the event list the tests share and the recorder that appends to it.
 */
#include "SentEvents.h"

Events gEvents;

void recordEvent(uint16_t id, uint16_t data1, uint16_t data2) { gEvents.push_back({id, data1, data2}); }
