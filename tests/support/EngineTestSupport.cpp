/*
 * Feeds bytes into a port, records the frames that reach the message handlers, and resets the
 * engine's global state between tests. The handlers are plain functions, so recordFrame and the
 * tests share one list through dispatchedFrames. Call recordAllMessageTypes before feed, or
 * nothing is recorded; resetEngine empties the list.
 */
#include "EngineTestSupport.h"

#include "QuilAnswerQueue.h"
#include "QuilEngineObjects.h"
#include "QuilHooks.h"
#include "QuilObject.h"
#include "QuilPort.h"
#include "QuilTransaction.h"
#include "RecordingErrorLog.h"
#include "Timer.h"

void feed(uint8_t port, const Bytes& bytes) {
  for (uint8_t byte : bytes) QUILPORT_RxByte(port, byte);
}

std::vector<DispatchedFrame>& dispatchedFrames() {
  static std::vector<DispatchedFrame> frames;
  return frames;
}

namespace {
void recordFrame(QuilPortRx* rx) {
  const uint8_t* first = rx->bytes;
  // last points at the final byte itself, hence the + 1: with last at index 8 the copy holds 9
  // bytes. The copy stays intact whatever the port later does with its buffer.
  dispatchedFrames().push_back({rx->port, Bytes(first, rx->last + 1)});
}
}  // namespace

void recordAllMessageTypes() {
  for (uint8_t type = 0; type < QUIL_MSG_TYPE_COUNT; ++type) QUILPORT_SetMsgHandler(type, recordFrame);
}

void resetEngine() {
  TIMER_Init();
  QUILPORT_Init();
  QUILPORT_SetDispatchHook(nullptr);
  for (uint8_t port = 0; port < QUIL_PORT_COUNT; ++port) {
    QUILPORT_SetStreamSendFn(port, nullptr);
    QUILPORT_SetPollFn(port, nullptr);
  }
  // Static, so the address handed over stays valid after this function returns.
  static int broadcastOn;
  QUILPORT_SetBroadcast(&broadcastOn);
  QUILPORT_TakeBroadcastMark();
  QUILADDR_SetFilterHook(nullptr);
  QUILADDR_SetEventFilterHook(nullptr);
  QUILADDR_SetAckHook(nullptr);
  QUILADDR_Reset();
  QUILXACT_SetRetries(5);
  QUILXACT_SetSlotWait(QUILXACT_WAIT_IN_PLACE);
  QUILXACT_InstallHooks(QuilXactHooks{});
  QUILANSWER_Clear();
  QUILHOOK_SetControllerHooks(nullptr);
  QUILHOOK_SetAudioHooks(nullptr);
  QUILHOOK_SetSystemHooks(nullptr);
  QUILHOOK_SetInputHooks(nullptr);
  QUILHOOK_SetNetworkHooks(nullptr);
  QUILHW_Init(nullptr, nullptr, nullptr);
  QUILOBJ_SetRoot(nullptr);
  QUILOBJ_SetObjectEventHandler(nullptr);
  QUILOBJ_SetPostSetHook(nullptr);
  QUILOBJ_SetPostAdjustHook(nullptr);
  for (uint8_t type = 0; type < QUILENGINE_OBJECT_TYPE_COUNT; ++type) QUILOBJ_SetTypeHandlers(type, nullptr);
  QUILENGINE_ResetObjects();
  dispatchedFrames().clear();
  recordErrorCodes();
}
