/*
 * Starts each engine module once; QUILPORT_Init precedes QUILEVENT_Init because emptying the
 * message-type table later would drop its handler.
 */
#include "QuilEngine.h"

#include "QuilAck.h"
#include "QuilAnswerQueue.h"
#include "QuilEvents.h"
#include "QuilGet.h"
#include "QuilPort.h"
#include "QuilSet.h"
#include "QuilTransaction.h"

void QUILENGINE_Init(const void* broadcastOption) {
  QUILXACT_Init();
  QUILANSWER_Init();
  QUILPORT_Init();
  QUILPORT_SetBroadcast(broadcastOption);
  QUILSET_Init();
  QUILEVENT_Init();
  QUILACK_Init();
  QUILGET_Init();
}
