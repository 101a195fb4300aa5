/*
 * Answers reads and writes of four objects by forwarding them to the hook record that activeHooks
 * points at. The word reads share one helper and keep a cached word each between calls, while the
 * byte reads and both writes go straight to their hook. Each path checks the request's size and
 * the hook pointer before it calls, so a null entry ends in QUIL_FAILED.
 */
#include "Ext631Hooks.h"

#include <cstring>

#include "QuilResult.h"
#include "QuilVar.h"

namespace {
uint8_t refuseWordRead(uint32_t*) { return QUIL_FAILED; }
uint8_t refuseWordWrite(uint32_t) { return QUIL_FAILED; }
uint8_t refuseByteWrite(uint8_t) { return QUIL_FAILED; }
uint8_t refuseByteRead(uint8_t*) { return QUIL_FAILED; }

const Ext631Hooks* activeHooks = &EXT631_DefaultHooks;
uint32_t cachedWord0 = 0;
uint32_t cachedWord1 = 0;

// A read of a cached word. The request comes from a bus frame: a window
// outside the word or an output shorter than the word is refused.
uint8_t readCachedWord(QuilHandler* cursor, uint8_t* out, uint32_t& cached,
                       uint8_t (*refresh)(uint32_t*)) {
  if (!QUILVAR_WordFits(cursor)) return QUIL_FAILED;
  // The hook fills the cached word in place, so a reader that fetches byte by byte must start at
  // offset 0. With 0x11223344 cached there, offset 0 gives 0x44 and offset 1 then gives 0x33
  // without another hook call.
  if (cursor->DataOffset == 0 && (refresh == nullptr || refresh(&cached) == QUIL_FAILED)) return QUIL_FAILED;
  QUILVAR_ReadWord(cursor, cached, out);
  return 0;
}

uint8_t readByte(QuilHandler* cursor, uint8_t* out, uint8_t (*hook)(uint8_t*)) {
  // A length of 0 leaves no room for the byte the hook would store.
  if (cursor->length == 0 || hook == nullptr) return QUIL_FAILED;
  return hook(out);
}
}  // namespace

// Entries match the struct by position: refuseWordRead stands at 0 and 2, refuseByteRead at 4 and
// 5.
const Ext631Hooks EXT631_DefaultHooks = {refuseWordRead,  refuseWordWrite, refuseWordRead,
                                         refuseByteWrite, refuseByteRead,  refuseByteRead};

void EXT631_SetHooks(const Ext631Hooks* hooks) {
  // The pointer is kept, not the record's contents, so the caller's record must outlive its time
  // in force.
  activeHooks = hooks != nullptr ? hooks : &EXT631_DefaultHooks;
}

void EXT631_Reset() {
  activeHooks = &EXT631_DefaultHooks;
  cachedWord0 = 0;
  cachedWord1 = 0;
}

uint8_t EXT631_ReadWord0(QuilHandler* cursor, uint8_t* out) {
  return readCachedWord(cursor, out, cachedWord0, activeHooks->refreshWord0);
}

uint8_t EXT631_WriteWord0(QuilHandler* cursor, const uint8_t* data) {
  if (cursor->segmentLength < sizeof(uint32_t) || activeHooks->writeWord0 == nullptr) return QUIL_FAILED;
  uint32_t value;
  // Copied bytewise because data need not be aligned for a uint32_t; the length check above keeps
  // the copy inside the segment.
  std::memcpy(&value, data, sizeof(value));
  return activeHooks->writeWord0(value);
}

uint8_t EXT631_ReadWord1(QuilHandler* cursor, uint8_t* out) {
  return readCachedWord(cursor, out, cachedWord1, activeHooks->refreshWord1);
}

uint8_t EXT631_ReadByte2(QuilHandler* cursor, uint8_t* out) {
  return readByte(cursor, out, activeHooks->readByte2);
}

uint8_t EXT631_WriteByte2(QuilHandler* cursor, const uint8_t* data) {
  if (cursor->segmentLength < 1 || activeHooks->writeByte2 == nullptr) return QUIL_FAILED;
  return activeHooks->writeByte2(data[0]);
}

uint8_t EXT631_ReadByte3(QuilHandler* cursor, uint8_t* out) {
  return readByte(cursor, out, activeHooks->readByte3);
}
