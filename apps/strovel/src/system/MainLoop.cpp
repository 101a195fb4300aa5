#include "MainLoop.h"

#include "QuilPort.h"
#include "SocketManager.h"
#include "StateMachineMgr.h"
#include "Timer.h"

unsigned STROVEL_LoopPass(CSocketManager& manager, StateMachineMgr& registry, unsigned waitMs) {
  manager.Wait(waitMs);
  manager.Dispatch();
  TIMER_MainTimerUpdate();
  // Frames held back while a handler's send waited.
  QUILPORT_DispatchHeld();
  registry.processEvents();
  return registry.hasQueuedMessages() ? 0 : kLoopIdleWaitMs;
}
