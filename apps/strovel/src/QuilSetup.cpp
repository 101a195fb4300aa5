/*
 * Prepares strovel's bus side: installs the address filter, starts the engine, sets this source's
 * own address and gives each socket stream port the same poll function.
 */
#include "QuilSetup.h"

#include "QVIoQuil.h"
#include "QuilEngine.h"
#include "QuilPort.h"
#include "QuilSocket.h"
#include "QuilTransaction.h"

void STROVEL_InitQuilEngine(uint8_t sourceNumber) {
  QUILADDR_SetFilterHook(STROVEL_AcceptAddress);
  QUILENGINE_Init(nullptr);  // replies go out on the stream of the request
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

// Reads the own address at call time, so the hook can be installed before that address is set.
uint8_t STROVEL_AcceptAddress(const QuilAddress* target, uint8_t) {
  return target->zone == QUILADDR_GetOwnZone() && target->keypad == QUILADDR_GetOwnKeypad() ? 1
                                                                                           : 0;
}
