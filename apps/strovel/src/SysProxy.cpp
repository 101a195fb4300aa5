/*
 * Feeds start-up modes and bus events into the system state machine. At START the top handler
 * picks the first state from the start-up mode; later it turns the access-point event into a
 * set-up step, which works only because the running state passes that event up. The engine's
 * callbacks are plain functions and reach the machine through one shared pointer, so events
 * arriving before SYSPROXY_SetInstance are dropped.
 */
#include "SysProxy.h"

#include "QuilPort.h"
#include "StreamerEvent.h"
#include "StreamerTask.h"

namespace {

// Borrowed: nothing here deletes the machine, so the pointer must be cleared before the machine is
// destroyed.
CSysProxy* instance = nullptr;

constexpr uint8_t kPeripheralKeypad = 112;

}  // namespace

CSysProxy* theSysProxy() { return instance; }
void SYSPROXY_SetInstance(CSysProxy* proxy) { instance = proxy; }

CSysProxy::CSysProxy(int srcNumber, int hwId, const StartupConfig& config)
    : StrovelSysProxy(srcNumber, hwId, config),
      accessPointSetup("accessPointSetup", &running, &CSysProxy::accessPointSetupHndlr),
      networkModeSetup("networkModeSetup", &running, &CSysProxy::networkModeSetupHndlr),
      partyJoin("partyJoin", &running, &CSysProxy::partyJoinHndlr),
      partyLeave("partyLeave", &running, &CSysProxy::partyLeaveHndlr),
      partyTimer("partyTimer"),
      exitTimer("exitTimer") {}

CSysProxy::~CSysProxy() = default;

const Msg* CSysProxy::topHndlr(const Msg* msg) {
  if (msg->event == Msg::START) {
    // Nobody waits on a one-shot run: it never hangs on a module that does
    // not answer.
    if (SYSPROXY_IsOneShot(startupConfig_))
      SYSPROXY_SetupServices().exitOnTaskTimeOut(kExitModuleTimedOut);
    switch (startupConfig_.mode) {
      case StartupFactoryInit: STATE_START(&factoryInit); break;
      case StartupSetNetworkMode: STATE_START(&networkModeSetup); break;
      case StartupAccessPointStep: {
        // The state is started before the step is posted, so that accessPointSetup is there to
        // receive it.
        STATE_START(&accessPointSetup);
        Msg step(StreamerEvent::AccessPointStep, startupConfig_.step, 0);
        step.sData = "onStart";
        post(step);
        break;
      }
      // Normal operation and the pre-update and post-update runs all begin in startup.
      default: STATE_START(&startup); break;
    }
    return msg;
  }
  if (msg->event == kAccessPointEvent) {
    // The hook may be unset, and then the module counts as wired: the step carries 1, against 3
    // for a wireless module.
    const bool wireless =
        SYSPROXY_Services().isWirelessModule != nullptr && SYSPROXY_Services().isWirelessModule();
    const Msg step(StreamerEvent::AccessPointStep,
                   wireless ? kAccessPointWireless : kAccessPointWired, 0);
    STATE_TRANSITION(&accessPointSetup);
    post(step);
    return nullptr;
  }
  return StrovelSysProxy::topHndlr(msg);
}

const Msg* CSysProxy::startupHndlr(const Msg* msg) {
  // The leave-party task is queued before the base handler sees the ready event.
  if (msg->event == StreamerEvent::StreamerReady && SYSPROXY_Services().queueTask != nullptr) {
    // A party the device was in before it restarted is over.
    SYSPROXY_Services().queueTask(*this, StreamerTaskType::WhaLeaveParty, 0, 0);
  }
  return StrovelSysProxy::startupHndlr(msg);
}

// The running state ends every event it gets; the access-point key is the
// top state's, which leaves running for the set-up.
const Msg* CSysProxy::runningHndlr(const Msg* msg) {
  if (msg->event == kAccessPointEvent) return msg;
  return StrovelSysProxy::runningHndlr(msg);
}

// The party states belong to their own mode; until they are built, what
// reaches them goes to running.
const Msg* CSysProxy::partyJoinHndlr(const Msg* msg) { return msg; }
const Msg* CSysProxy::partyLeaveHndlr(const Msg* msg) { return msg; }

// ---- engine entry points -------------------------------------------------------

uint8_t isAddressedToThisSource(const QuilAddress* target, uint8_t) {
  return target->zone == QUILADDR_GetOwnZone() && target->keypad == QUILADDR_GetOwnKeypad() ? 1 : 0;
}

uint8_t quilRxAddressFilter(const QuilAddress* target, uint8_t msgType) {
  // These frames pass whatever their zone; the other ones must match both own zone and own keypad.
  if (QUILADDR_IsSpecialFrame() || target->keypad == kPeripheralKeypad) return 1;
  return isAddressedToThisSource(target, msgType);
}

void quilEventCallback(QuilHandler*, const QuilPathPair*, const QuilEvent* event,
                       const QuilAddress* source) {
  if (instance == nullptr) return;
  const QuilEventRecord record = {event->id, event->data1, static_cast<int16_t>(event->data2)};
  instance->eventHandler(record, QUILPORT_DispatchingPort(), *source);
}

int SYSPROXY_LocalEvent(const QuilAddress& device, uint16_t id, uint16_t data1, uint16_t data2) {
  // Answers 1 when there is no machine to take the event.
  if (instance == nullptr) return 1;
  // localEventHandler gets no address argument, so the device is set as the frame source before
  // the call.
  QUILADDR_SetFrameSource(&device);
  // data2 becomes signed: 65535 arrives as -1.
  const QuilEventRecord record = {id, data1, static_cast<int16_t>(data2)};
  return instance->localEventHandler(record);
}
