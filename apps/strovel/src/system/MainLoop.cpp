#include "MainLoop.h"

#include "QuilPort.h"
#include "QuilSocket.h"
#include "SocketManager.h"
#include "StateMachineMgr.h"
#include "Timer.h"

namespace {

// Rounds of the machines one pass runs at most: enough for a key's message to
// travel from the system machine through a keypad's machine to the task
// processor and back, few enough that machines that keep posting to each
// other cannot keep the pass from the sockets.
constexpr int kMachineRoundsPerPass = 8;

// The held frames and every machine's queue, again while a machine was posted
// a message after its turn, so that what a message leads to (a keypad's
// display) goes out in this pass instead of after the next wait.
void runMachinesUntilIdle(StateMachineMgr& registry) {
  for (int round = 0; round < kMachineRoundsPerPass; ++round) {
    // Frames held back while a handler's send waited.
    QUILPORT_DispatchHeld();
    registry.processEvents();
    if (!registry.hasQueuedMessages()) return;
  }
}

}  // namespace

unsigned STROVEL_LoopPass(CSocketManager& manager, StateMachineMgr& registry, unsigned waitMs) {
  manager.Wait(waitMs);
  {
    // What the pass sends to a Quil peer leaves in one write at its end: a
    // key's acknowledgement together with the display it leads to.
    const QuilSendBatch batch;
    manager.Dispatch();
    TIMER_MainTimerUpdate();
    runMachinesUntilIdle(registry);
  }
  return registry.hasQueuedMessages() ? 0 : kLoopIdleWaitMs;
}
