/*
 * Backs the engine's own objects with a 16-bit allocation mask and two flag bytes shared by the
 * functions below. Opening the index object only offers a free index; the write that follows marks
 * it taken. The flags fall back to 0 through timer callbacks, while mask bits stay set until
 * QUILENGINE_ResetObjects.
 */
#include "QuilEngineObjects.h"

#include "QuilAddress.h"
#include "QuilDisplay.h"
#include "QuilNet.h"
#include "Timer.h"

namespace {

constexpr uint16_t kPresenceTicks = 400;
constexpr uint16_t kTestFlagTicks = 1000;
constexpr uint8_t kIndexCount = 16;
constexpr uint8_t kNoIndex = 255;

// Allocation mask of zone 0, the only zone that has one.
uint16_t allocationMask;
uint8_t presenceFlag;
uint8_t testFlag;

void clearPresence(uint16_t) { presenceFlag = 0; }
void clearTestFlag(uint16_t) { testFlag = 0; }

bool inZoneZero() { return QUILADDR_GetTargetZone() == 0; }

// A set bit means taken: mask 0x0005 has 0 and 2 taken, so this returns 1, and writing 1 makes the
// mask 0x0007.
uint8_t lowestFreeIndex() {
  for (uint8_t i = 0; i < kIndexCount; ++i) {
    if ((allocationMask & (1u << i)) == 0) return i;
  }
  return kNoIndex;
}

}  // namespace

void QUILENGINE_IndexOpen(QuilHandler* cursor) {
  if (cursor->data == nullptr) return;
  *cursor->data = inZoneZero() ? lowestFreeIndex() : kNoIndex;
}

uint8_t QUILENGINE_IndexSet(QuilHandler* cursor, const uint8_t* data) {
  // An empty write to an object without a byte carries no index, so it succeeds before data[0] is
  // read.
  if (cursor->data == nullptr && cursor->segmentLength == 0) return 0;
  uint8_t index = data[0];
  if (inZoneZero() && index < kIndexCount) allocationMask |= static_cast<uint16_t>(1u << index);
  return 0;
}

uint8_t QUILENGINE_ExecuteFilter(QuilHandler*, const QuilEvent* event) {
  return event->id == QUIL_EVENT_EXECUTE_OBJECT ? 0 : 1;
}

uint8_t QUILENGINE_PresenceGet(QuilHandler*, uint8_t* out) {
  // The flag is copied out before it is set, so the first read yields 0 and a second within 400
  // ticks yields 1. Reads that find it set leave the running timer alone.
  out[0] = presenceFlag;
  if (presenceFlag == 0) {
    presenceFlag = 1;
    TIMER_RestartFunctTimer(kPresenceTicks, clearPresence, 0);
  }
  return 0;
}

uint8_t QUILENGINE_PresenceSet(QuilHandler*, const uint8_t* data) {
  presenceFlag = data[0];
  if (presenceFlag != 0) {
    TIMER_RestartFunctTimer(kPresenceTicks, clearPresence, 0);
  } else {
    TIMER_ClearTimers(clearPresence);
  }
  return 0;
}

uint8_t QUILENGINE_TestFlagGet(QuilHandler*, uint8_t* out) {
  out[0] = testFlag;
  return 0;
}

uint8_t QUILENGINE_TestFlagSet(QuilHandler*, const uint8_t* data) {
  testFlag = data[0];
  if (testFlag == 1) TIMER_RestartFunctTimer(kTestFlagTicks, clearTestFlag, 0);
  return 0;
}

uint8_t QUILENGINE_NotifyGet(QuilHandler*, uint8_t* out) {
  out[0] = 0;
  return 0;
}

uint8_t QUILENGINE_NotifySet(QuilHandler*, const uint8_t*) { return QUIL_FAILED; }

void QUILENGINE_ResetObjects() {
  allocationMask = 0;
  presenceFlag = 0;
  testFlag = 0;
  TIMER_ClearTimers(clearPresence);
  TIMER_ClearTimers(clearTestFlag);
  QUILDISPLAY_ResetText();
  QUILNET_ForgetMacAddress();
}
