/*
 * Connects object reads and writes, and direct hardware calls, to functions the host supplies in
 * tables. The accessors that take a cursor pick a table entry, derive the row from the cursor's
 * PATH where the entry wants one, and pass on a value byte, a buffer or the cursor itself. The
 * hardware calls take the zone directly and need no cursor. The table pointers are shared state
 * that starts out null, and a missing table or entry normally yields the refusal value, so a host
 * may fill in just what it supports.
 */
#include "QuilHooks.h"

#include <cstring>

#include "QuilNet.h"
#include "QuilObject.h"

namespace {

// Only the pointers are kept, not copies: a table must stay alive while it is set, and a changed
// entry takes effect on the next call.
const QuilControllerHooks* controllerHooks;
const QuilAudioHooks* audioHooks;
const QuilSystemHooks* systemHooks;
const QuilInputHooks* inputHooks;
const QuilNetworkHooks* networkHooks;
const QuilHwOps* hwOps;

constexpr uint8_t kRefused = QUIL_FAILED;

// The audio table's slots in column order.
constexpr QuilHookRowSet QuilAudioHooks::*kAudioColumns[QUIL_AUDIO_HOOK_COUNT] = {
    &QuilAudioHooks::setVolume,     &QuilAudioHooks::setTrim,          &QuilAudioHooks::setBass,
    &QuilAudioHooks::setTreble,     &QuilAudioHooks::setBalance,       &QuilAudioHooks::setLoudness,
    &QuilAudioHooks::setSourceMap,  &QuilAudioHooks::setLed,           &QuilAudioHooks::setMute,
    &QuilAudioHooks::unused9,       &QuilAudioHooks::setOutputTrigger, &QuilAudioHooks::unused11,
    &QuilAudioHooks::setLineLevel,  &QuilAudioHooks::setColumn13,      &QuilAudioHooks::setAmpState,
};

// Where a get hook writes: the object's own value when it has one, so that
// the type's copy from there delivers it, else the caller's output.
uint8_t* getTarget(QuilHandler* cursor, uint8_t* out) {
  return cursor->data != nullptr ? cursor->data : out;
}

// Bytes that a set function may read from data: the object's buffer holds the
// whole value, received data only the segment.
uint16_t bytesAvailable(QuilHandler* cursor) {
  return cursor->data != nullptr ? QUILOBJ_Size(cursor) : cursor->segmentLength;
}

// Runs an entry of a table, or refuses when the table or the entry is missing.
template <class Fn, class... Args>
uint8_t callEntry(Fn entry, Args... args) {
  // The caller cannot tell a missing entry from one that itself returned the refusal value.
  return entry != nullptr ? entry(args...) : kRefused;
}

uint8_t callGet(QuilHookGetByte hook, QuilHandler* cursor, uint8_t* out) {
  return hook != nullptr ? hook(getTarget(cursor, out)) : kRefused;
}

uint8_t callSet(QuilHookSetByte hook, const uint8_t* data) {
  // Only the first byte is used, and neither DataOffset nor segmentLength is looked at, so data
  // must hold at least one byte.
  return hook != nullptr ? hook(data[0]) : kRefused;
}

uint8_t callRowGet(QuilHookRowGet hook, QuilHandler* cursor, uint8_t* out) {
  // The PATH's last id is the column and the one before it the row: a PATH ending in 2.4 calls the
  // hook for row 2.
  return hook != nullptr ? hook(QUILOBJ_RowOf(cursor), getTarget(cursor, out)) : kRefused;
}

uint8_t callRowSet(QuilHookRowSet hook, QuilHandler* cursor, const uint8_t* data) {
  return hook != nullptr ? hook(QUILOBJ_RowOf(cursor), data[0]) : kRefused;
}

// The first count written bytes, copied so the hook gets a buffer of its own.
template <uint16_t count>
uint8_t callSetBytes(QuilHookSetBytes hook, QuilHandler* cursor, const uint8_t* data) {
  if (hook == nullptr) return kRefused;
  // The value must arrive whole from offset 0, as nothing is gathered across calls. With count 4
  // and no object buffer, a 3-byte segment is refused, while of a 6-byte one the first 4 bytes are
  // used.
  if (cursor->DataOffset != 0 || bytesAvailable(cursor) < count) return kRefused;
  uint8_t bytes[count];
  std::memcpy(bytes, data, count);
  return hook(bytes);
}

}  // namespace

// Setting a table replaces the previous one, and null detaches it, after which its entries count
// as missing.
void QUILHOOK_SetControllerHooks(const QuilControllerHooks* table) { controllerHooks = table; }
void QUILHOOK_SetAudioHooks(const QuilAudioHooks* table) { audioHooks = table; }
void QUILHOOK_SetSystemHooks(const QuilSystemHooks* table) { systemHooks = table; }
void QUILHOOK_SetInputHooks(const QuilInputHooks* table) { inputHooks = table; }
void QUILHOOK_SetNetworkHooks(const QuilNetworkHooks* table) { networkHooks = table; }

// These fold a missing table and a missing entry into one null function pointer, so the helpers
// above need a single test.
#define CTL(entry) (controllerHooks != nullptr ? controllerHooks->entry : nullptr)
#define SYS(entry) (systemHooks != nullptr ? systemHooks->entry : nullptr)
#define INP(entry) (inputHooks != nullptr ? inputHooks->entry : nullptr)
#define NET(entry) (networkHooks != nullptr ? networkHooks->entry : nullptr)

uint8_t QUILHOOK_CtlGet0(QuilHandler* cursor, uint8_t* out) { return callGet(CTL(getControllerId), cursor, out); }

uint8_t QUILHOOK_CtlSet3(QuilHandler* cursor, const uint8_t* data) {
  // Unlike the single-byte setters, this entry receives the cursor and the unread data, so offset
  // and segment length are its own to check.
  return callEntry(CTL(addressAssignPass), cursor, data);
}

uint8_t QUILHOOK_CtlSet6(QuilHandler*, const uint8_t* data) {
  return callSet(CTL(setControllerSetting), data);
}
uint8_t QUILHOOK_CtlSet8(QuilHandler*, const uint8_t* data) { return callSet(CTL(setStatusLine), data); }
uint8_t QUILHOOK_CtlSet11(QuilHandler*, const uint8_t* data) {
  return callSet(CTL(setFirstBoardOutput), data);
}
uint8_t QUILHOOK_CtlSet12(QuilHandler*, const uint8_t* data) {
  return callSet(CTL(setSecondBoardOutput), data);
}
uint8_t QUILHOOK_CtlSet13(QuilHandler*, const uint8_t* data) { return callSet(CTL(assignPortAddress), data); }

uint8_t QUILHOOK_AudioSet(QuilHandler* cursor, const uint8_t* data) {
  uint8_t count = cursor->path.NumLevels;
  // levels[count - 1] needs at least one level and no more than the array holds. QUILOBJ_RowOf
  // copes with such PATHs itself, but this index would not.
  if (count == 0 || count > PATH_MAX_LEVELS) return kRefused;
  uint8_t entry = cursor->path.levels[count - 1];
  if (entry >= QUIL_AUDIO_HOOK_COUNT) return kRefused;
  // The last PATH id selects the slot through the member pointers, so their order defines the
  // columns. A PATH ending in 2.4 calls setBalance with row 2 and the first data byte.
  QuilHookRowSet hook = audioHooks != nullptr ? audioHooks->*kAudioColumns[entry] : nullptr;
  // The LED entry accepts by default.
  if (hook == nullptr) return entry == QUIL_AUDIO_HOOK_LED ? 0 : kRefused;
  return hook(QUILOBJ_RowOf(cursor), data[0]);
}

uint8_t QUILHOOK_SysGet0(QuilHandler* cursor, uint8_t* out) { return callRowGet(SYS(getSpeedIndex), cursor, out); }
uint8_t QUILHOOK_SysGet1(QuilHandler* cursor, uint8_t* out) {
  return callRowGet(SYS(getPortReadOnlyByte), cursor, out);
}
uint8_t QUILHOOK_SysGet4(QuilHandler* cursor, uint8_t* out) {
  return callRowGet(SYS(getPortWritableByte), cursor, out);
}
uint8_t QUILHOOK_SysSet5(QuilHandler* cursor, const uint8_t* data) {
  return callRowSet(SYS(setSpeedIndex), cursor, data);
}
uint8_t QUILHOOK_SysSet6(QuilHandler* cursor, const uint8_t* data) {
  return callRowSet(SYS(setPortWritableByte), cursor, data);
}

uint8_t QUILHOOK_SysGetPortName(QuilHandler* cursor, uint8_t* out) {
  // Keeps the name between calls, so that a read in several segments sees one consistent value.
  // The hook runs only at offset 0; later offsets are served from here without looking at the row,
  // so one port's read must be finished before another's begins.
  static uint8_t name[QUIL_PORT_NAME_SIZE];
  // The first test keeps the subtraction from going below zero. At 4 bytes before the end of the
  // buffer a length of 4 passes and 5 is refused.
  if (cursor->DataOffset >= QUIL_PORT_NAME_SIZE || cursor->length > QUIL_PORT_NAME_SIZE - cursor->DataOffset) {
    return kRefused;
  }
  if (cursor->DataOffset == 0) {
    QuilHookRowGet hook = SYS(getPortName);
    if (hook == nullptr) return kRefused;
    // Without this, a name shorter than the previous one would be followed by the old name's
    // leftover bytes.
    std::memset(name, 0, sizeof name);
    if (hook(QUILOBJ_RowOf(cursor), name) == kRefused) return kRefused;
  }
  // The copy goes to out even when the cursor has a data pointer, unlike the gets that use
  // getTarget.
  if (cursor->length > 0) std::memcpy(out, name + cursor->DataOffset, cursor->length);
  return 0;
}

uint8_t QUILHOOK_SysGetPortWord(QuilHandler* cursor, uint8_t* out) {
  // Fetched at offset 0 and kept, so that a read one byte at a time takes both halves from the
  // same word.
  static uint16_t word;
  if (cursor->DataOffset >= sizeof word) return kRefused;
  if (cursor->DataOffset == 0) {
    QuilHookRowGet16 hook = SYS(getPortWord);
    if (hook == nullptr || hook(QUILOBJ_RowOf(cursor), &word) == kRefused) return kRefused;
  }
  uint8_t bytes[sizeof word];
  std::memcpy(bytes, &word, sizeof word);
  // A one-byte read gets the byte at its offset in the machine's own byte order: on a
  // little-endian machine 0x1234 gives 0x34 at offset 0 and 0x12 at offset 1. Any other length
  // copies the whole word, so out needs room for two bytes.
  if (cursor->length == 1) {
    out[0] = bytes[cursor->DataOffset];
  } else {
    std::memcpy(out, bytes, sizeof bytes);
  }
  return 0;
}

uint8_t QUILHOOK_InpGet0(QuilHandler* cursor, uint8_t* out) { return callRowGet(INP(getState), cursor, out); }
uint8_t QUILHOOK_InpSet2(QuilHandler* cursor, const uint8_t* data) {
  return callRowSet(INP(setSensing), cursor, data);
}
uint8_t QUILHOOK_InpGet4(QuilHandler* cursor, uint8_t* out) { return callRowGet(INP(getColumn4), cursor, out); }
uint8_t QUILHOOK_InpSet5(QuilHandler* cursor, const uint8_t* data) {
  return callRowSet(INP(setColumn4), cursor, data);
}

uint8_t QUILHOOK_NetGet0(QuilHandler* cursor, uint8_t* out) { return callGet(NET(getParam0), cursor, out); }
uint8_t QUILHOOK_NetGet1(QuilHandler* cursor, uint8_t* out) { return callGet(NET(getParam1), cursor, out); }
uint8_t QUILHOOK_NetSet2(QuilHandler*, const uint8_t* data) { return callSet(NET(setParam0), data); }
uint8_t QUILHOOK_NetSet3(QuilHandler* cursor, const uint8_t* data) {
  return callSetBytes<4>(NET(setFourBytes), cursor, data);
}
// The kept address is dropped only when the hook answers QUIL_OK; after a refusal or any other
// answer it stays in use.
uint8_t QUILHOOK_NetSet4(QuilHandler* cursor, const uint8_t* data) {
  const uint8_t result = callSetBytes<6>(NET(setHardwareAddress), cursor, data);
  // The host changed the address: the one kept for reads is old.
  if (result == QUIL_OK) QUILNET_ForgetMacAddress();
  return result;
}

#define HW(entry) (hwOps != nullptr ? hwOps->entry : nullptr)

// The table is stored before its init entry runs and stays set even if init fails. A null table
// detaches the hardware, and this call then returns the refusal value.
uint8_t QUILHW_Init(const QuilHwOps* table, QuilHwSelectFn selectChip, QuilHwWriteFn writeRegister) {
  hwOps = table;
  return callEntry(HW(init), selectChip, writeRegister);
}

uint8_t QUILHW_SetVolume(uint8_t zone, uint8_t value) { return callEntry(HW(setVolume), zone, value); }
uint8_t QUILHW_SetTrim(uint8_t zone, uint8_t value) { return callEntry(HW(setTrim), zone, value); }
uint8_t QUILHW_SetBass(uint8_t zone, uint8_t value) { return callEntry(HW(setBass), zone, value); }
uint8_t QUILHW_SetTreble(uint8_t zone, uint8_t value) { return callEntry(HW(setTreble), zone, value); }
// callEntry takes its argument types from the call, so the int reaches the entry unnarrowed unless
// the entry's own parameter is smaller.
uint8_t QUILHW_SetLoudness(uint8_t zone, int value) { return callEntry(HW(setLoudness), zone, value); }
uint8_t QUILHW_SetBalance(uint8_t zone, uint8_t value) { return callEntry(HW(setBalance), zone, value); }
uint8_t QUILHW_SetSourceMap(uint8_t zone, uint8_t value) { return callEntry(HW(setSourceMap), zone, value); }
uint8_t QUILHW_Mute(uint8_t zone, int on) { return callEntry(HW(mute), zone, on); }
uint8_t QUILHW_Call11(uint8_t zone, uint8_t value) { return callEntry(HW(linkChips), zone, value); }
uint8_t QUILHW_Call12(uint8_t zone, int value) { return callEntry(HW(setLineLevelMode), zone, value); }
uint8_t QUILHW_SetAmpState(uint8_t zone, int value) { return callEntry(HW(setAmpState), zone, value); }
