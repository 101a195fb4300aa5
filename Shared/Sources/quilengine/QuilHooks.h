// The host's collaborator tables. The engine never calls a program directly:
// objects of the controller's tree forward their reads and writes to hook
// tables that the program installs, and the audio hardware is driven through
// a table of hardware operations. Every hook returns 0 when it did its work
// and 255 when it refused; until a program installs a table, the engine's
// defaults refuse everything (except the LED entry of the audio table, which
// accepts). An empty (null) entry of an installed table behaves as the
// default entry. Installed tables must live for the process.
//
// A hook that serves a row-indexed object receives the row (the PATH id
// before the last) first; a set passes the new value byte, a get a pointer
// where the hook writes the value.
#pragma once

#include <cstdint>

#include "QuilHandler.h"

typedef uint8_t (*QuilHookGetByte)(uint8_t* out);
typedef uint8_t (*QuilHookSetByte)(uint8_t value);
typedef uint8_t (*QuilHookCursorSet)(QuilHandler* cursor, const uint8_t* data);
typedef uint8_t (*QuilHookSetBytes)(const uint8_t* bytes);
typedef uint8_t (*QuilHookRowGet)(uint8_t row, uint8_t* out);
typedef uint8_t (*QuilHookRowGet16)(uint8_t row, uint16_t* out);
typedef uint8_t (*QuilHookRowSet)(uint8_t row, uint8_t value);

// Controller hooks: objects below 6.1.1. The fields keep the table's slot
// order; slots that no object calls are named unused.
struct QuilControllerHooks {
  QuilHookGetByte getControllerId;      // 0: read of 6.1.1.6
  QuilHookSetByte unused1;              // 1
  QuilHookSetByte unused2;              // 2
  QuilHookCursorSet addressAssignPass;  // 3: write of 6.1.1.2, the cursor and the data
  QuilHookSetByte unused4;              // 4
  QuilHookSetByte unused5;              // 5
  QuilHookSetByte setControllerSetting;  // 6: write of 6.1.1.5 (0..11)
  QuilHookSetByte unused7;              // 7
  QuilHookSetByte setStatusLine;        // 8: write of 6.1.1.8
  QuilHookSetByte unused9;              // 9
  QuilHookSetByte unused10;             // 10
  QuilHookSetByte setFirstBoardOutput;  // 11: write of 6.1.1.10, a board output
  QuilHookSetByte setSecondBoardOutput;  // 12: write of 6.1.1.11, a board output
  QuilHookSetByte assignPortAddress;    // 13: write of 6.1.1.12, the port (0..8)
};

// Audio hooks: row = zone; the slot is the column of 6.1.3.zone.column.
struct QuilAudioHooks {
  QuilHookRowSet setVolume;        // 0
  QuilHookRowSet setTrim;          // 1
  QuilHookRowSet setBass;          // 2
  QuilHookRowSet setTreble;        // 3
  QuilHookRowSet setBalance;       // 4
  QuilHookRowSet setLoudness;      // 5
  QuilHookRowSet setSourceMap;     // 6
  QuilHookRowSet setLed;           // 7: accepts by default
  QuilHookRowSet setMute;          // 8
  QuilHookRowSet unused9;          // 9: no column
  QuilHookRowSet setOutputTrigger; // 10
  QuilHookRowSet unused11;         // 11: no column
  QuilHookRowSet setLineLevel;     // 12
  QuilHookRowSet setColumn13;      // 13
  QuilHookRowSet setAmpState;      // 14
};
constexpr uint8_t QUIL_AUDIO_HOOK_COUNT = 15;
constexpr uint8_t QUIL_AUDIO_HOOK_LED = 7;
static_assert(sizeof(QuilAudioHooks) == QUIL_AUDIO_HOOK_COUNT * sizeof(QuilHookRowSet),
              "one audio slot per column");

// System hooks: row = port, objects 6.6.0.port.column.
struct QuilSystemHooks {
  QuilHookRowGet getSpeedIndex;  // 0: read of column 3
  QuilHookRowGet getPortReadOnlyByte;  // 1: read of column 1, which has no write
  QuilHookRowGet16 getPortWord;  // 2: read of column 4 (u16)
  QuilHookRowGet getPortName;    // 3: read of column 0, the name text into 37 bytes
  QuilHookRowGet getPortWritableByte;  // 4: read of column 2
  QuilHookRowSet setSpeedIndex;  // 5: write of column 3
  QuilHookRowSet setPortWritableByte;  // 6: write of column 2
  QuilHookRowSet unused7;        // 7
  QuilHookRowSet unused8;        // 8
};

// Input hooks: row = input, objects 6.3.4.input.column.
struct QuilInputHooks {
  QuilHookRowGet getState;     // 0: read of column 0
  QuilHookRowSet unused1;      // 1
  QuilHookRowSet setSensing;   // 2: write of column 2
  QuilHookRowSet unused3;      // 3
  QuilHookRowGet getColumn4;   // 4: read of column 4
  QuilHookRowSet setColumn4;   // 5: write of column 4
  QuilHookRowSet unused6;      // 6
  QuilHookRowSet unused7;      // 7
};

// Network hooks: objects 6.6.1.1.x.
struct QuilNetworkHooks {
  QuilHookGetByte getParam0;          // 0: read of 6.6.1.1.0
  QuilHookGetByte getParam1;          // 1: read of 6.6.1.1.1
  QuilHookSetByte setParam0;          // 2: write of 6.6.1.1.0
  QuilHookSetBytes setFourBytes;      // 3: write of 6.6.1.1.3, the 4 written bytes
  QuilHookSetBytes setHardwareAddress;  // 4: write of 6.6.1.1.2, the first 6 written bytes
};

// Install a host table (null restores the defaults).
void QUILHOOK_SetControllerHooks(const QuilControllerHooks* table);
void QUILHOOK_SetAudioHooks(const QuilAudioHooks* table);
void QUILHOOK_SetSystemHooks(const QuilSystemHooks* table);
void QUILHOOK_SetInputHooks(const QuilInputHooks* table);
void QUILHOOK_SetNetworkHooks(const QuilNetworkHooks* table);

// Object functions that forward an access to one hook entry; the controller
// tree's records name them as their get and set functions. A get writes the
// hook's value into the cursor's data pointer when the object has a value
// (the type then copies it from there), else into out.
uint8_t QUILHOOK_CtlGet0(QuilHandler* cursor, uint8_t* out);
uint8_t QUILHOOK_CtlSet3(QuilHandler* cursor, const uint8_t* data);
uint8_t QUILHOOK_CtlSet6(QuilHandler* cursor, const uint8_t* data);
uint8_t QUILHOOK_CtlSet8(QuilHandler* cursor, const uint8_t* data);
uint8_t QUILHOOK_CtlSet11(QuilHandler* cursor, const uint8_t* data);
uint8_t QUILHOOK_CtlSet12(QuilHandler* cursor, const uint8_t* data);
uint8_t QUILHOOK_CtlSet13(QuilHandler* cursor, const uint8_t* data);
// The audio entry of the object's column (its last PATH id), with the row.
uint8_t QUILHOOK_AudioSet(QuilHandler* cursor, const uint8_t* data);
uint8_t QUILHOOK_SysGet0(QuilHandler* cursor, uint8_t* out);
uint8_t QUILHOOK_SysGet1(QuilHandler* cursor, uint8_t* out);
uint8_t QUILHOOK_SysGet4(QuilHandler* cursor, uint8_t* out);
uint8_t QUILHOOK_SysSet5(QuilHandler* cursor, const uint8_t* data);
uint8_t QUILHOOK_SysSet6(QuilHandler* cursor, const uint8_t* data);
// The port name (6.6.0.port.0, 37 bytes): a read at offset 0 asks system
// entry 3 for the text; every read copies its window from that text.
uint8_t QUILHOOK_SysGetPortName(QuilHandler* cursor, uint8_t* out);
// The port word (6.6.0.port.4): a read at offset 0 asks system entry 2; a
// one-byte read yields the byte at DataOffset, any other the whole u16.
uint8_t QUILHOOK_SysGetPortWord(QuilHandler* cursor, uint8_t* out);
uint8_t QUILHOOK_InpGet0(QuilHandler* cursor, uint8_t* out);
uint8_t QUILHOOK_InpSet2(QuilHandler* cursor, const uint8_t* data);
uint8_t QUILHOOK_InpGet4(QuilHandler* cursor, uint8_t* out);
uint8_t QUILHOOK_InpSet5(QuilHandler* cursor, const uint8_t* data);
uint8_t QUILHOOK_NetGet0(QuilHandler* cursor, uint8_t* out);
uint8_t QUILHOOK_NetGet1(QuilHandler* cursor, uint8_t* out);
uint8_t QUILHOOK_NetSet2(QuilHandler* cursor, const uint8_t* data);
uint8_t QUILHOOK_NetSet3(QuilHandler* cursor, const uint8_t* data);
uint8_t QUILHOOK_NetSet4(QuilHandler* cursor, const uint8_t* data);

constexpr uint16_t QUIL_PORT_NAME_SIZE = 37;

// The hardware operations of the audio hardware. The zone comes first; entry
// 0 receives the host's chip select and register write, handed through
// unchanged.
typedef void (*QuilHwSelectFn)(uint8_t chip);
typedef uint8_t (*QuilHwWriteFn)(uint8_t reg, uint8_t value);
struct QuilHwOps {
  uint8_t (*init)(QuilHwSelectFn selectChip, QuilHwWriteFn writeRegister);  // 0
  uint8_t (*setVolume)(uint8_t zone, uint8_t value);      // 1
  uint8_t (*getVolume)(uint8_t zone, uint8_t* out);       // 2, no caller
  uint8_t (*setTrim)(uint8_t zone, uint8_t value);        // 3
  uint8_t (*setBass)(uint8_t zone, uint8_t value);        // 4
  uint8_t (*setTreble)(uint8_t zone, uint8_t value);      // 5
  uint8_t (*setLoudness)(uint8_t zone, int value);        // 6
  uint8_t (*setBalance)(uint8_t zone, uint8_t value);     // 7
  uint8_t (*setSourceMap)(uint8_t zone, uint8_t value);   // 8
  uint8_t (*mute)(uint8_t zone, int on);                  // 9
  uint8_t (*restore)();                                   // 10, no caller
  uint8_t (*linkChips)(uint8_t zone, uint8_t value);      // 11: QUILHW_Call11
  uint8_t (*setLineLevelMode)(uint8_t zone, int value);   // 12: QUILHW_Call12
  uint8_t (*setAmpState)(uint8_t zone, int value);        // 13
};

// Keeps the table and runs its entry 0 with (a, b); returns that result.
// Every call answers 255 while no table or entry is there.
uint8_t QUILHW_Init(const QuilHwOps* table, QuilHwSelectFn selectChip, QuilHwWriteFn writeRegister);
uint8_t QUILHW_SetVolume(uint8_t zone, uint8_t value);
uint8_t QUILHW_SetTrim(uint8_t zone, uint8_t value);
uint8_t QUILHW_SetBass(uint8_t zone, uint8_t value);
uint8_t QUILHW_SetTreble(uint8_t zone, uint8_t value);
uint8_t QUILHW_SetLoudness(uint8_t zone, int value);
uint8_t QUILHW_SetBalance(uint8_t zone, uint8_t value);
uint8_t QUILHW_SetSourceMap(uint8_t zone, uint8_t value);
uint8_t QUILHW_Mute(uint8_t zone, int on);
uint8_t QUILHW_Call11(uint8_t zone, uint8_t value);
uint8_t QUILHW_Call12(uint8_t zone, int value);
uint8_t QUILHW_SetAmpState(uint8_t zone, int value);
