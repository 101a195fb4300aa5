/*
 * Lets a bus device browse a keypad's list in three steps that share file-level state. An index
 * filter for instance 15 stores the keypad's address, a size read looks up that keypad's
 * totalChoices in the tree and opens a one-shot gate, and a window request passes the gate and is
 * posted to the keypad's state machine. The order matters: the address must be set before the size
 * is read, and each window request needs a size read before it.
 */
#include "ProjQuilVar.h"

#include "Msg.h"
#include "QVTree.h"
#include "QuilVar.h"
#include "StateMachineMgr.h"
#include "StrovelStreams.h"

namespace {

// The only list instance strovel serves.
constexpr uint8_t kListInstance = 15;
constexpr uint32_t kMaxWindowValue = 0xFFFF;
constexpr uint8_t kFlagHighBit = 0xFF;

int listVariableId;
uint8_t currentKeypad[3];
// Set by a size read, used up by one window request.
bool listSizeRead;
uint32_t listSize;

uint8_t refuseCommand(uint8_t) { return QUIL_FAILED; }
uint8_t refuse() { return QUIL_FAILED; }
uint8_t refuseListSize(uint8_t, uint32_t*) { return QUIL_FAILED; }

// Filled by position, so the order must follow ProjQuilVarHooks. Operations that strovel does not
// offer get a refusing function instead of a null entry.
const ProjQuilVarHooks kStrovelHooks = {
    PROJQUILVAR_ClearFilters, refuseCommand,  PROJQUILVAR_SetIndexFilter,
    refuse,                   refuseListSize, PROJQUILVAR_SetListAndGo,
};

// totalChoices of the browsing keypad; 0 when its address has a byte the
// tree cannot hold or the keypad publishes no list.
uint32_t readTotalChoices() {
  // For keypad 1, 2, 3 the finished path is 6.3.7.7.1.2.3.0. Each level is checked before it is
  // pushed because the address bytes come from the bus and may exceed PATH_LEVEL_MAX.
  QVPath path("6.3.7.7");
  for (uint8_t level : currentKeypad) {
    if (level > PATH_LEVEL_MAX) {
      csag << "PROJQUILVAR_GetListSize: no list for keypad level " << static_cast<unsigned>(level)
           << std::endl;
      return 0;
    }
    path.pushLevel(level);
  }
  path.pushLevel(0);
  int value = 0;
  if (!theQVTree.exists(path) || theQVTree.get(path, value) != QV_OK) return 0;
  return static_cast<uint32_t>(value);
}

}  // namespace

void PROJQUILVAR_Register(int id) {
  listVariableId = id;
  QUILVAR_SetHooks(&kStrovelHooks);
}

void PROJQUILVAR_SetCurrentKeypad(const uint8_t address[3]) {
  for (int i = 0; i < 3; ++i) currentKeypad[i] = address[i];
}

void PROJQUILVAR_GetCurrentKeypad(uint8_t address[3]) {
  for (int i = 0; i < 3; ++i) address[i] = currentKeypad[i];
}

uint8_t PROJQUILVAR_ClearFilters() {
  csag << "PROJQUILVAR_ClearFilters" << std::endl;
  return QUIL_OK;
}

uint8_t PROJQUILVAR_SetIndexFilter(uint8_t instance, uint32_t value) {
  csag << "PROJQUILVAR_SetIndexFilter" << std::endl;
  // Other instances change nothing but are still answered with QUIL_OK.
  if (instance == kListInstance) {
    // A value of 0x00010203 gives controller 1, zone 2, keypad 3; bits 24 to 31 are dropped by the
    // casts.
    const uint8_t address[3] = {static_cast<uint8_t>(value >> 16),
                                static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
    PROJQUILVAR_SetCurrentKeypad(address);
  }
  return QUIL_OK;
}

uint8_t PROJQUILVAR_GetListSize(QuilHandler* cursor, uint8_t* out) {
  // Set before any check, so a read that is refused below also allows one window request.
  listSizeRead = true;
  const unsigned instance = QUILOBJ_RowOf(cursor);
  csag << "PROJQUILVAR_GetListSize: inst-" << instance
       << " pHandler->DataOffset: " << cursor->DataOffset << std::endl;
  if (instance != kListInstance) {
    csag << " unsupported type" << std::endl;
    return QUIL_FAILED;
  }
  if (!QUILVAR_WordFits(cursor)) return QUIL_FAILED;
  // The tree is asked at offset 0 only; later offsets use the stored size, so a size fetched byte
  // by byte stays consistent even if the list changes meanwhile.
  if (cursor->DataOffset == 0) {
    csag << "PROJQUILVAR_GetListSize: inst-" << instance << " post(StreamerEvent_GetSize)"
         << std::endl;
    listSize = readTotalChoices();
    csag << "List Size = " << listSize << std::endl;
  }
  QUILVAR_ReadWord(cursor, listSize, out);
  return QUIL_OK;
}

uint8_t PROJQUILVAR_SetListAndGo(uint8_t instance, uint8_t screenId, uint8_t, uint32_t start,
                                 uint32_t numItems, uint16_t item, uint8_t flag,
                                 const uint8_t deviceId[3]) {
  csag << "PROJQUILVAR_SetListAndGo(instance=" << static_cast<unsigned>(instance)
       << ", post(HSMEvent_StreamerSagGo))" << std::endl;
  if (!listSizeRead) {
    csag << "PROJQUILVAR_SetListAndGo - redundant request" << std::endl;
    return QUIL_FAILED;
  }
  // Used up before the remaining checks, so a request refused below also needs a new size read
  // before the next try.
  listSizeRead = false;
  if (instance != kListInstance) {
    csag << "PROJQUILVAR_SetListAndGo unsupported type" << std::endl;
    return QUIL_FAILED;
  }
  csag << " screenId=" << static_cast<unsigned>(screenId) << ", start=" << start
       << ", numItems=" << numItems << ", deviceId=" << static_cast<unsigned>(deviceId[0])
       << ":" << static_cast<unsigned>(deviceId[1]) << ":"
       << static_cast<unsigned>(deviceId[2]) << std::endl;
  // Both travel in 16 bits of d2; a request from the bus may carry more.
  if (start > kMaxWindowValue || numItems > kMaxWindowValue) {
    csag << "PROJQUILVAR_SetListAndGo - start or nItems too large: " << start << ", "
         << numItems << std::endl;
    return QUIL_FAILED;
  }
  // Screen 2 with item 5 gives 0x00020005, or 0x80020005 when the flag is 0xFF. The screen takes
  // bits 16 to 23, so bit 31 is free for the flag.
  uint32_t d1 = static_cast<uint32_t>(screenId) << 16 | item;
  if (flag == kFlagHighBit) d1 |= 0x80000000u;
  // Start 10 with 5 items gives 0x000A0005; the limit check above keeps numItems out of the
  // start's half.
  const uint32_t d2 = start << 16 | numItems;
  // The receiver is the keypad stored by the index filter; deviceId from the request is only
  // logged.
  StateMachine* machine =
      theStateMachineMgr().get(currentKeypad[0], currentKeypad[1], currentKeypad[2]);
  // An unknown keypad gives the registry's error machine.
  if (machine->status() == 0) {
    machine->post(Msg(PROJQUILVAR_STREAMER_SAG_GO, static_cast<int>(d1), static_cast<int>(d2)));
  }
  // Also reached when the machine's status is not 0: the message is then not posted, yet the
  // request counts as done.
  return QUIL_OK;
}
