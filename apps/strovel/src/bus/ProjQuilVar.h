// strovel's list-browsing hooks: which keypad browses, the size of its list,
// and the window request that ends as a StreamerSagGo message to that
// keypad's UI machine. Log lines go to "csag".
#pragma once

#include <cstdint>

#include "QuilObject.h"
#include "StreamerEvent.h"

// The Streamer's message to a keypad's UI: show a window of the list.
// d1 = screenId << 16 | item (bit 31 set by the request's flag 0xFF),
// d2 = start << 16 | numItems.
constexpr int PROJQUILVAR_STREAMER_SAG_GO = StreamerEvent::StreamerSagGo;

// Stores the id (the Streamer's source number) and installs strovel's hooks.
void PROJQUILVAR_Register(int id);
// The keypad whose UI browses now.
void PROJQUILVAR_SetCurrentKeypad(const uint8_t address[3]);
void PROJQUILVAR_GetCurrentKeypad(uint8_t address[3]);

uint8_t PROJQUILVAR_ClearFilters();
// Instance 15 names the browsing keypad: controller, zone, keypad in bits
// 16-23, 8-15 and 0-7 of value.
uint8_t PROJQUILVAR_SetIndexFilter(uint8_t instance, uint32_t value);
// The get function of 6.3.5.2.15.0: at offset 0 reads totalChoices of the
// browsing keypad (6.3.7.7.c.z.k.0) into the cached size; answers the cached
// size whole or the byte at the offset. Each read allows one window request.
uint8_t PROJQUILVAR_GetListSize(QuilHandler* cursor, uint8_t* out);
// A window request: refused without a size read since the last request, for
// an instance other than 15, and for a start or item count over 0xFFFF.
uint8_t PROJQUILVAR_SetListAndGo(uint8_t instance, uint8_t screenId, uint8_t spare,
                                 uint32_t start, uint32_t numItems, uint16_t item, uint8_t flag,
                                 const uint8_t deviceId[3]);
