// The display-text sender sits on top of the SET module, so it lives apart
// from the display-text object.
#include "ErrorLog.h"
#include "QuilAddress.h"
#include "QuilDisplay.h"
#include "QuilErrors.h"
#include "QuilSet.h"
#include "QuilTransaction.h"

int QUILDISPLAY_SendText(const char* text, uint8_t kind, uint16_t argument) {
  QuilAddress target;
  // This fills a local copy, so QUILDISPLAY_SendTextTo gets an address of its own rather than a
  // pointer into the engine's state.
  QUILADDR_GetTarget(&target);
  return QUILDISPLAY_SendTextTo(text, kind, argument, &target);
}

int QUILDISPLAY_SendTextTo(const char* text, uint8_t kind, uint16_t argument,
                           const QuilAddress* target) {
  uint8_t block[QUIL_DISPLAY_BLOCK_SIZE];
  uint16_t length = QUILDISPLAY_BuildBlock(block, text, kind, argument);

  const PATH displayPath = {2, {1, 1}};
  QuilHandler cursor{};
  QUILOBJ_ParsePath(&cursor, &displayPath);
  int found = QUILOBJ_Resolve(&cursor);
  if (found != QUILOBJ_FOUND) return found;
  // The segment spans the whole block from offset 0, so the stored text length becomes the
  // block's: "AB" gives 6 bytes for kind 0x10 but 10 for kind 0x50.
  cursor.segmentLength = length;
  cursor.DataOffset = 0;
  if (QUILOBJ_Set(&cursor, block) == QUIL_FAILED) return QUIL_FAILED;

  // The pair names the object as source too, so the write above must come first.
  const QuilPathPair pair = {&displayPath, &displayPath};
  if (QUILSET_SendEx(&pair, nullptr, 0, target, QUIL_PORT_ALL, 1) == QUILSET_OK) return QUIL_OK;
  ERROR_LogError(QUILERR_DISPLAY_SEND);
  return QUIL_FAILED;
}
