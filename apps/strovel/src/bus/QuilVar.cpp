/*
 * Serves bus reads and writes of the flag and the list-browsing objects. Writes are checked for
 * length, unpacked from least-significant-first bytes and passed to the installed hook table,
 * whose result goes back to the engine unchanged. The flag needs no hooks: it lives here, with a
 * timer that ends its lease. The list size is cached between reads so that a keypad can fetch it
 * byte by byte. Flag and cached size are single values shared by all callers.
 */
#include "QuilVar.h"

#include "Timer.h"

namespace {

// The flag's lease: 400 ticks of 10 ms.
constexpr uint16_t kFlagLeaseTicks = 400;

// Offsets in a window request.
constexpr unsigned kScreenId = 0;
constexpr unsigned kSpare = 1;
constexpr unsigned kStart = 2;
constexpr unsigned kNumItems = 6;
constexpr unsigned kItem = 10;
constexpr unsigned kDeviceId = 12;
// The fields fill the 16 bytes without a gap: ids in 0 and 1, start in 2 to 5, count in 6 to 9,
// item in 10 and 11, device id in 12 to 14, flag in 15.
constexpr unsigned kFlag = 15;

// Just the pointer is kept, so the table must outlive its use here.
const ProjQuilVarHooks* installedHooks;
uint8_t flag;
uint32_t cachedListSize;

// Bytes 0x10 0x27 with count 2 give 0x2710, or 10000. A count above 4 would shift past the 32-bit
// value.
uint32_t littleEndian(const uint8_t* bytes, unsigned count) {
  uint32_t value = 0;
  for (unsigned i = 0; i < count; ++i) value |= static_cast<uint32_t>(bytes[i]) << (8 * i);
  return value;
}

// A list object written or read before the hooks are installed refuses.
bool hooksInstalled() { return installedHooks != nullptr; }

}  // namespace

void QUILVAR_SetHooks(const ProjQuilVarHooks* hooks) { installedHooks = hooks; }
const ProjQuilVarHooks* QUILVAR_GetHooks() { return installedHooks; }

uint8_t QUILVAR_GetFlag(QuilHandler*, uint8_t* out) {
  *out = flag;
  // The answer was stored before the flag is taken, so the reader that gets 0 is the new holder. A
  // reader that gets another value does not extend the lease.
  if (flag == 0) {
    flag = 1;
    TIMER_RestartFunctTimer(kFlagLeaseTicks, QUILVAR_FlagTimeout, 0);
  }
  return QUIL_OK;
}

uint8_t QUILVAR_SetFlag(QuilHandler* cursor, const uint8_t* data) {
  if (cursor->segmentLength < 1) return QUIL_FAILED;
  flag = data[0];
  if (flag != 0) {
    TIMER_RestartFunctTimer(kFlagLeaseTicks, QUILVAR_FlagTimeout, 0);
  } else {
    // A released flag leaves no timeout pending.
    TIMER_ClearTimers(QUILVAR_FlagTimeout);
  }
  return QUIL_OK;
}

void QUILVAR_FlagTimeout(uint16_t) { flag = 0; }

void QUILVAR_Reset() {
  flag = 0;
  cachedListSize = 0;
  TIMER_ClearTimers(QUILVAR_FlagTimeout);
}

uint8_t QUILVAR_SetFilterCmd(QuilHandler* cursor, const uint8_t* data) {
  if (!hooksInstalled() || cursor->segmentLength < 1) return QUIL_FAILED;
  // Command 0 has its own hook and never reaches filterCommand.
  if (data[0] == 0) return installedHooks->clearFilters();
  return installedHooks->filterCommand(data[0]);
}

uint8_t QUILVAR_SetIndexFilter(QuilHandler* cursor, const uint8_t* data) {
  if (!hooksInstalled() || cursor->segmentLength < 4) return QUIL_FAILED;
  return installedHooks->setIndexFilter(QUILOBJ_RowOf(cursor), littleEndian(data, 4));
}

// The object keeps the whole request in its buffer, so data always holds
// the 16 bytes.
uint8_t QUILVAR_SetListAndGo(QuilHandler* cursor, const uint8_t* data) {
  if (!hooksInstalled()) return QUIL_FAILED;
  return installedHooks->setListAndGo(
      QUILOBJ_RowOf(cursor), data[kScreenId], data[kSpare], littleEndian(data + kStart, 4),
      littleEndian(data + kNumItems, 4), static_cast<uint16_t>(littleEndian(data + kItem, 2)),
      data[kFlag], data + kDeviceId);
}

uint8_t QUILVAR_GetListSize(QuilHandler* cursor, uint8_t* out) {
  if (!hooksInstalled() || !QUILVAR_WordFits(cursor)) return QUIL_FAILED;
  // The hook is asked at offset 0 and the later bytes come from the cache, so the four bytes of
  // one read belong to the same size even if the list changes meanwhile. Reading offset 1 first
  // gives a byte of the size cached before, or 0 after a reset.
  if (cursor->DataOffset == 0 &&
      installedHooks->getListSize(QUILOBJ_RowOf(cursor), &cachedListSize) == QUIL_FAILED) {
    return QUIL_FAILED;
  }
  QUILVAR_ReadWord(cursor, cachedListSize, out);
  return QUIL_OK;
}

// Accepted are length 1 at offsets 0 to 3 and length 4 or more at offset 0. Lengths 0, 2 and 3 are
// refused at every offset.
bool QUILVAR_WordFits(const QuilHandler* cursor) {
  if (cursor->length == 1) return cursor->DataOffset < sizeof(uint32_t);
  return cursor->DataOffset == 0 && cursor->length >= sizeof(uint32_t);
}

void QUILVAR_ReadWord(const QuilHandler* cursor, uint32_t word, uint8_t* out) {
  // For the word 0x00012345, offset 1 shifts by 8 and gives 0x23.
  if (cursor->length == 1) {
    *out = static_cast<uint8_t>(word >> (8 * cursor->DataOffset));
    return;
  }
  for (unsigned i = 0; i < sizeof word; ++i) out[i] = static_cast<uint8_t>(word >> (8 * i));
}
