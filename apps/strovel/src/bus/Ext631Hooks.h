// The four objects 6.3.1.0 to 6.3.1.3 of strovel's descriptor tree hold no
// value of their own: their value functions forward to a record of six
// hooks, reached through a process-wide pointer. The record in force for
// the life of the program refuses everything (each entry returns 255); a
// hook returns 0 when it did its work and 255 when it refused.
//
// 6.3.1.0 and 6.3.1.1 are read through a cached word each (0 at start): a
// read at DataOffset 0 asks the hook to refresh the word, reads at other
// offsets are served from the word as it is.
#pragma once

#include <cstdint>

#include "QuilObject.h"

struct Ext631Hooks {
  uint8_t (*refreshWord0)(uint32_t* cachedWord);  // 0: read of 6.3.1.0 at DataOffset 0
  uint8_t (*writeWord0)(uint32_t value);          // 1: write of 6.3.1.0
  uint8_t (*refreshWord1)(uint32_t* cachedWord);  // 2: read of 6.3.1.1 at DataOffset 0
  uint8_t (*writeByte2)(uint8_t value);           // 3: write of 6.3.1.2
  uint8_t (*readByte2)(uint8_t* out);             // 4: read of 6.3.1.2
  uint8_t (*readByte3)(uint8_t* out);             // 5: read of 6.3.1.3
};

// The record that refuses everything.
extern const Ext631Hooks EXT631_DefaultHooks;

// Replaces the record in force; null puts the default back. An entry left
// null refuses like the default.
void EXT631_SetHooks(const Ext631Hooks* hooks);
// The default record in force and both cached words 0, as at start-up.
void EXT631_Reset();

// The value functions of the four records. Reads of the words answer one
// byte at DataOffset (least significant first) for a read of length 1, else
// the whole word in host order into four bytes; anything outside the word
// is refused.
uint8_t EXT631_ReadWord0(QuilHandler* cursor, uint8_t* out);
uint8_t EXT631_WriteWord0(QuilHandler* cursor, const uint8_t* data);
uint8_t EXT631_ReadWord1(QuilHandler* cursor, uint8_t* out);
uint8_t EXT631_ReadByte2(QuilHandler* cursor, uint8_t* out);
uint8_t EXT631_WriteByte2(QuilHandler* cursor, const uint8_t* data);
uint8_t EXT631_ReadByte3(QuilHandler* cursor, uint8_t* out);
