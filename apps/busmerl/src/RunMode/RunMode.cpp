/*
 * Turns alternate-source events into mute, volume and source calls for zone 0, with the values
 * read from the object tree through getValue. Data value 2 switches to the alternate source at
 * once, while 0 starts a timer that later calls RUNMODE_RestoreZone. Both paths change the source
 * through one shared function pointer; while it is null the source step is dropped, but mute and
 * volume still act.
 */
#include "RunMode.h"

#include <initializer_list>

#include "QuilHooks.h"
#include "QuilResult.h"
#include "Timer.h"

namespace {
RunModeSourceApplyFn gSourceApply = nullptr;

PATH makePath(std::initializer_list<uint8_t> ids) {
  PATH path{};
  for (uint8_t id : ids) path.levels[path.NumLevels++] = id;
  return path;
}

void applySource(uint8_t zone, uint8_t source) {
  if (gSourceApply) gSourceApply(zone, source);
}

// For every zone whose alternate source is enabled: unmute, silence, switch
// to the alternate source and take its volume. busmerl's tree has no
// alternate-source table, so a zone whose objects do not resolve is skipped.
void alternateSourceScan() {
  const uint8_t zone = 0;
  uint8_t enabled = 0, source = 0, volume = 0;
  // All three values are read before the first hardware call, so a failed read leaves the zone as
  // it was.
  if (!getValue(makePath({6, 1, 7, zone, 1, 0}), &enabled) || enabled == 0) return;
  if (!getValue(makePath({6, 1, 7, zone, 1, 2}), &source)) return;
  if (!getValue(makePath({6, 1, 7, zone, 1, 1}), &volume)) return;
  QUILHW_Mute(zone, 0);
  QUILHW_SetVolume(zone, 0);
  applySource(zone, source);
  QUILHW_SetVolume(zone, volume);
}
}  // namespace

void RUNMODE_SetSourceApply(RunModeSourceApplyFn fn) { gSourceApply = fn; }

bool getValue(const PATH& path, uint8_t* value) {
  QuilHandler cursor{};
  if (QUILOBJ_ParsePath(&cursor, &path) != QUIL_OK) return false;
  if (QUILOBJ_Resolve(&cursor) != QUILOBJ_FOUND) return false;
  // The caller provides room for one byte, so an object of another size is refused before the
  // read.
  if (QUILOBJ_Size(&cursor) != 1) return false;
  cursor.DataOffset = 0;
  cursor.length = 1;
  return QUILOBJ_Get(&cursor, value) == QUIL_OK;
}

void RUNMODE_RestoreZone(uint16_t) {
  const uint8_t zone = 0;
  uint8_t mute = 0, source = 0, volume = 0;
  // The source changes at volume 0. If the stored volume cannot be read, the zone stays silent.
  QUILHW_SetVolume(zone, 0);
  if (getValue(makePath({6, 1, 3, zone, 8}), &mute)) QUILHW_Mute(zone, mute);
  if (getValue(makePath({6, 1, 3, zone, 6}), &source)) applySource(zone, source);
  if (getValue(makePath({6, 1, 3, zone, 0}), &volume)) QUILHW_SetVolume(zone, volume);
}

uint8_t RUNMODE_EventHandler(QuilHandler*, const QuilEvent* event) {
  if (event->id != EVENT_ALTERNATE_SOURCE_SELECT) return 0;  // 341 and others: nothing
  if (event->data1 == 2) {
    alternateSourceScan();
  } else if (event->data1 == 0) {
    TIMER_RestartFunctTimer(RUNMODE_RESTORE_TICKS, RUNMODE_RestoreZone, 0);
  }
  return 0;
}
