#include "QuilSetup.h"

#include <string>

#include "ControlInterfaces.h"
#include "QVIoQuil.h"
#include "QVTree.h"
#include "QuilEngine.h"
#include "QuilEvents.h"
#include "QuilPort.h"
#include "QuilSocket.h"
#include "QuilTransaction.h"
#include "ShownFrame.h"
#include "dbstrm.h"

namespace {

// A bus write to a secret of the tree shows in the packet dumps as a read of
// it would: as the mask.
std::string shownBusWrite(const PATH& destination, const std::string& value) {
  QVPath path;
  if (!QVPath::fromRecord(destination, destination.NumLevels, path)) return value;
  return theQVTree.shownValue(path, value);
}
}  // namespace

void STROVEL_InstallHooks() {
  QVTree_InstallHooks({STROVEL_InstallTreeHandlers});
  PACKETDUMP_InstallHooks({shownBusWrite});
}

void STROVEL_InitQuilEngine(uint8_t sourceNumber) {
  QUILADDR_SetFilterHook(STROVEL_AcceptAddress);
  QUILENGINE_Init(nullptr);  // replies go out on the stream of the request
  // Keypads and the updater share this loop: a sender never waits in it for
  // a peer that does not acknowledge.
  QUILXACT_SetSlotWait(QUILXACT_NEVER_WAIT);
  // strovel's tree has no objects for events: keypads send them to paths
  // such as 1.0, which must reach the event hook rather than be refused as
  // absent objects.
  QUILEVENT_SetObjectRouting(0);
  QUILADDR_Reset();
  const QuilAddress own = {0, STROVEL_QUIL_ZONE, sourceNumber};
  QUILADDR_SetOwnAddress(&own);
  for (uint8_t port = 0; port < QuilSocket::kStreamCount; ++port) {
    QUILPORT_SetPollFn(port, QUILSOCKET_Poll);
  }
}

void STROVEL_InitBusIo() {
  const bool queued = true;
  const bool answerGets = true;
  QVIo_create()->Configure(queued, answerGets);
}

uint8_t STROVEL_AcceptAddress(const QuilAddress* target, uint8_t) {
  return target->zone == QUILADDR_GetOwnZone() && target->keypad == QUILADDR_GetOwnKeypad() ? 1
                                                                                           : 0;
}
