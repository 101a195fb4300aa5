// Value functions of the flag and list-browsing objects under 6 and the
// project hooks they call.
//
// A keypad browses a long list by naming itself the browsing keypad
// (6.3.5.1.15.0), reading the list size (6.3.5.2.15.0) and then asking for a
// window of the list (6.3.5.2.15.1). The functions here unpack the bus data
// and call the installed ProjQuilVarHooks; strovel's hooks are the
// PROJQUILVAR_ functions. 6.0 is a one-byte flag with a 4-second lease.
//
// Results follow the engine: 0 success, 255 refused.
#pragma once

#include <cstdint>

#include "QuilObject.h"

struct ProjQuilVarHooks {
  uint8_t (*clearFilters)();                                        // 0: filter command 0
  uint8_t (*filterCommand)(uint8_t command);                        // 1: any other command
  uint8_t (*setIndexFilter)(uint8_t instance, uint32_t value);      // 2
  uint8_t (*spare)();                                               // 3: no caller
  uint8_t (*getListSize)(uint8_t instance, uint32_t* size);         // 4
  uint8_t (*setListAndGo)(uint8_t instance, uint8_t screenId, uint8_t spare, uint32_t start,
                          uint32_t numItems, uint16_t item, uint8_t flag,
                          const uint8_t deviceId[3]);               // 5
};

// Until a table is installed every list object refuses.
void QUILVAR_SetHooks(const ProjQuilVarHooks* hooks);
const ProjQuilVarHooks* QUILVAR_GetHooks();

// 6.0: reading takes the flag for 4 seconds when it is free (and answers 0);
// writing stores the byte, a value other than 0 for 4 seconds.
uint8_t QUILVAR_GetFlag(QuilHandler* cursor, uint8_t* out);
uint8_t QUILVAR_SetFlag(QuilHandler* cursor, const uint8_t* data);
void QUILVAR_FlagTimeout(uint16_t arg);
// The flag free and no list size cached, as at start-up (the hooks stay).
void QUILVAR_Reset();
// 6.3.5.0: 0 clears the list filters.
uint8_t QUILVAR_SetFilterCmd(QuilHandler* cursor, const uint8_t* data);
// 6.3.5.1.n.0: a filter of instance n (the id before the last), 4 bytes.
uint8_t QUILVAR_SetIndexFilter(QuilHandler* cursor, const uint8_t* data);
// 6.3.5.2.15.1: the 16-byte window request.
uint8_t QUILVAR_SetListAndGo(QuilHandler* cursor, const uint8_t* data);
// The read side of 6.3.5.2.15.1: the list size through hook 4 at offset 0,
// the cached size elsewhere.
uint8_t QUILVAR_GetListSize(QuilHandler* cursor, uint8_t* out);

// A 32-bit value read from the bus: a read length of 1 asks the byte at
// DataOffset (least significant first), any other length the whole word from
// offset 0 into an output of at least 4 bytes. WordFits tells whether the
// cursor's window is one of these; ReadWord (only for such a window) writes
// it.
bool QUILVAR_WordFits(const QuilHandler* cursor);
void QUILVAR_ReadWord(const QuilHandler* cursor, uint32_t word, uint8_t* out);
