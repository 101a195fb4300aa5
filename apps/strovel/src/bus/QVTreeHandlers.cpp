// strovel serves every engine object from its variable tree: all object
// types of its engine build go to the control interfaces' handler record,
// and the bus callbacks of the tree learn of failed transfers.
#include "ControlInterfaces.h"
#include "QVTree.h"
#include "QuilGet.h"
#include "QuilSet.h"

namespace {
void busTimeout(QuilHandler* cursor) { QVTree::onBusTimeout(cursor); }
void busInvalidate(QuilHandler* cursor) { QVTree::onBusInvalidate(cursor); }
}  // namespace

void STROVEL_InstallTreeHandlers(QVTree&) {
  // Walks start at the tree's root directory.
  QUILOBJ_SetRoot(QVINTERFACE_Root());
  for (unsigned type = 0; type < QUILENGINE_OBJECT_TYPE_COUNT; ++type) {
    QUILOBJ_SetTypeHandlers(static_cast<uint8_t>(type), &QVInterfaceHandlers);
  }
  // A GET whose retries ran out.
  QUILGET_SetFailedHook(busTimeout);
  // A SET whose retries ran out: the remote value is no longer known.
  QUILSET_SetFailedHook(busInvalidate);
  // A SET the device refused (acknowledgement of kind 9).
  QUILSET_SetRejectedHook(busTimeout);
}
