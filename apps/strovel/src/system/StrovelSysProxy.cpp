/*
 * Runs strovel's system machine from construction until the Streamer is ready, and takes in the
 * bus events. eventHandler turns each bus record into a Msg, works out which keypad it speaks for
 * and lets routeToKeypad give it to that keypad's machine, creating one through the installed
 * services if allowed; what no keypad takes is posted to this machine. There the state handlers
 * see it from the current state upwards, returning null to consume it or the message to pass it to
 * the parent, with topHndlr last. init must run before events arrive, since it registers and
 * starts the machine and adds the variables that the handlers write.
 */
#include "StrovelSysProxy.h"

#include <csignal>
#include <cstdlib>
#include <iostream>

#include "QVInteger.h"
#include "QVTree.h"
#include "QuilEvents.h"
#include "QuilPort.h"
#include "QuilSocket.h"
#include "StateMachineMgr.h"
#include "Streamer.h"
#include "StreamerEvent.h"
#include "StreamerUtil.h"
#include "StrovelCodes.h"
#include "UI.h"
#include "dbstrm.h"

namespace {

// The bus events the machine itself acts on.
enum BusEvent : int {
  KeyRemoteRelease = 191,
  KeyRemoteHold = 192,
  Echo = 480,
  LanguageChange = 485,
  DeviceNameChanged = 506,
  VolumeSyncAnswer = 507,
};

// An event at most this id from the controller's keypad 127 carries the
// keypad it speaks for in its data words.
constexpr int kMaxRewrittenEvent = 99;

// The variables the top state writes.
const QVPath kStatusPath("11.0");
// Added and watched by init rather than set by the top state: a touch of it reports a change that
// has to be saved.
const QVPath kNvWritePath("11.2");
const QVPath kLanguagePath("11.7.0");
const QVPath kShuffleTextPath("6.3.0.9");
const QVPath kRepeatTextPath("6.3.0.18");
const QVPath kModuleDeviceNamePath("6.3.7.9.1");

// The recording stand-in of the UI machines.
class RecordingUi : public StateMachine {
 public:
  explicit RecordingUi(const std::string& name) : StateMachine(name, &RecordingUi::topHndlr, 0) {}

 private:
  // Returning null for every message, the negative ids it does not log included, leaves nothing
  // unhandled.
  const Msg* topHndlr(const Msg* msg) {
    if (msg->event >= 0) {
      DEBUG_TO(cui) << name() << ": event " << msg->event << " d1 " << msg->d1 << " d2 " << msg->d2
                    << std::endl;
    }
    return nullptr;
  }
};

SysProxyServices defaultServices() {
  return {SYSPROXY_CreateRecordingUi, nullptr, nullptr, nullptr};
}

// A function-local static is built on first use, so the services are valid even if asked for while
// other globals are still being constructed.
SysProxyServices& services() {
  static SysProxyServices installed = defaultServices();
  return installed;
}

}  // namespace

// Registers the machine before starting it, so that the next event from the same address finds it
// instead of creating a second one. The port is not used.
StateMachine* SYSPROXY_CreateRecordingUi(StrovelSysProxy&, const std::string& name,
                                         const QuilAddress& address, int) {
  StateMachine* ui = new RecordingUi(name);
  theStateMachineMgr().add(address.controller, address.zone, address.keypad, ui);
  ui->init();
  ui->start();
  return ui;
}

// Hands back a copy of the old table, so a caller can restore it by installing that copy again.
// The new one is assigned in place: a reference from SYSPROXY_Services shows it at once.
SysProxyServices SYSPROXY_InstallServices(const SysProxyServices& replacement) {
  SysProxyServices before = services();
  services() = replacement;
  return before;
}

const SysProxyServices& SYSPROXY_Services() { return services(); }

// The keypad byte alone decides for 81 to 107, 129 to 137, 112 and 113; only keypads up to 79 also
// need controller and zone to be at most 111. So 120:0:81 passes and 120:0:79 does not, while the
// controller's own 0:0:127 fails every test and its events stay with the system machine.
bool SYSPROXY_IsUiKeypad(const QuilAddress& a) {
  if (a.keypad >= 81 && a.keypad <= 107) return true;
  if (a.keypad >= 129 && a.keypad <= 137) return true;
  if (a.controller <= 111 && a.zone <= 111 && a.keypad <= 79) return true;
  return a.keypad == 112 || a.keypad == 113;
}

// ---- construction ---------------------------------------------------------

StrovelSysProxy::StrovelSysProxy(int srcNumber, int hwId, const StartupConfig& config)
    : StateMachine("sys", kRegistryA, kRegistryB, kRegistryC, &StrovelSysProxy::topHndlr, 0),
      factoryInit("factoryInit", &top, &StrovelSysProxy::factoryInitHndlr),
      startup("startup", &top, &StrovelSysProxy::startupHndlr),
      running("running", &top, &StrovelSysProxy::runningHndlr),
      loading("loading", &running, &StrovelSysProxy::loadingHndlr),
      restoring("restoring", &loading, &StrovelSysProxy::restoringHndlr),
      siriusxmSvrErr("siriusxmSvrErr", &restoring, &StrovelSysProxy::siriusxmSvrErrHndlr),
      restoringFailed("restoringFailed", &running, &StrovelSysProxy::restoringFailedHndlr),
      inactivityTimeout("inactivityTimeout", &running, &StrovelSysProxy::inactivityTimeoutHndlr),
      errorMessage("errorMessage", &running, &StrovelSysProxy::errorMessageHndlr),
      srcNumber_(srcNumber),
      hwId_(hwId),
      sessionName_(registryName()),
      display_(SYSPROXY_MakeDisplay(srcNumber)),
      delayedWrite("delayedWrite"),
      delayedWriteLimit("delayedWriteLimit"),
      restoreTimer("restoreTimer"),
      siriusxmSvrErrTimer("siriusxmSvrErrTimer"),
      saveFavTimer("saveFavTimer"),
      stoppedTimer("stoppedTimer"),
      moduleWdTimer("moduleWdTimer"),
      pushContentExpiredTimer("pushContentExpiredTimer"),
      volumeSyncTimer("volumeSyncTimer"),
      startupConfig_(config),
      nvTreeDirtyFlag_(*this) {
  running.setQuiet(StreamerEvent::TotalPlayTimeChange, true);
}

// The tree, and a test's Streamer, may outlive the machine: its observers
// and its session must not stay behind.
StrovelSysProxy::~StrovelSysProxy() {
  // The Streamer is looked up, not assumed, because it may never have existed or may already be
  // gone.
  if (Streamer* streamer = STREAMER_Find()) streamer->removeClientSession(session_);
  unsubscribeLanguage();
  if (theQVTree.exists(kNvWritePath)) theQVTree.unsubscribe(kNvWritePath, nvTreeDirtyFlag_);
}

std::string StrovelSysProxy::registryName() { return SystemMachineAddress::registryName(); }

// The variables are added after start, which works because the START branch of topHndlr only picks
// a state. 11.0 must exist before StreamerReady is handled, and 11.2 is added before it is
// subscribed to.
void StrovelSysProxy::init() {
  StateMachine::init();
  joinStreamer();
  theStateMachineMgr().add(kRegistryA, kRegistryB, kRegistryC, this);
  start();
  const bool persist = false;
  theQVTree.add(kStatusPath, new QVInteger(kStatusStarting, "status", 0, 4, 0, 0x7fffffff),
                persist);
  theQVTree.add(kNvWritePath, new QVInteger(0, "nvWrite", 0, 4, 0, 0x7fffffff), persist);
  const bool block = false;
  theQVTree.subscribe(kNvWritePath, nvTreeDirtyFlag_, block);
}

void StrovelSysProxy::joinStreamer() {
  Streamer* streamer = STREAMER_Find();
  if (streamer == nullptr) return;
  streamer->add(&mainMenu_, 1);
  // The system's session is a client's like a keypad's: its copies of the
  // module's lists follow what the module plays.
  streamer->addClientSession(session_);
}

void StrovelSysProxy::openTopLevel(StreamSession& session) {
  if (Streamer* streamer = STREAMER_Find()) streamer->openTopLevel(session);
}

std::string StrovelSysProxy::info() { return "SysProxy: No info available."; }

// SIGPIPE is ignored first because the final send may hit a peer that has closed its connection;
// the signal's default action would end the process before the send is done and without the wanted
// status.
void StrovelSysProxy::terminate(int status) {
  std::signal(SIGPIPE, SIG_IGN);
  // The program may end in the middle of a loop pass: what the pass sent to
  // the Quil peers goes out first.
  QUILSOCKET_SendGathered();
  std::exit(status);
}

std::string StrovelSysProxy::ratingToString(int rating) {
  switch (rating) {
    case 0: return "UNKNOWN";
    case 1: return "LIKE";
    case 2: return "DISLIKE";
    default: return "?";
  }
}

void StrovelSysProxy::event(const QuilAddress& address, int id, int d1, int d2) {
  DEBUG_TO(cui) << "StrovelSysProxy::event:" << id << " d1:" << d1 << " d2:" << d2 << std::endl;
  // The record takes d2 before d1, and each is cut to 16 bits: -1 goes out as 65535.
  const QuilEvent record = {static_cast<uint16_t>(id), static_cast<uint16_t>(d2),
                            static_cast<uint16_t>(d1)};
  const bool wantsAck = false;
  QUILEVENT_SendToAddress(&record, &address, nullptr, wantsAck, kLocalPort);
}

// ---- states ----------------------------------------------------------------

const Msg* StrovelSysProxy::topHndlr(const Msg* msg) {
  using namespace StreamerEvent;
  const bool unchecked = false;
  switch (msg->event) {
    case Msg::START:
      // The start-up mode is looked at only here; it decides between two states that never lead to
      // each other in the handlers below.
      if (startupConfig_.mode == StartupFactoryInit)
        STATE_START(&factoryInit);
      else
        STATE_START(&startup);
      return msg;
    case RepeatChange:
      theQVTree.set(kRepeatTextPath, STREAMER_RepeatModeToText(msg->d1), unchecked);
      return nullptr;
    case ShuffleChange:
      theQVTree.set(kShuffleTextPath, STREAMER_ShuffleModeToText(msg->d1), unchecked);
      return nullptr;
    case DeviceNameStatus:
      // A non-zero d1 only tells the controller that the name changed; with zero the text itself
      // is stored in the tree.
      if (msg->d1 != 0)
        event(kControllerAddress, DeviceNameChanged, 0, 0);
      else
        theQVTree.set(kModuleDeviceNamePath, msg->sData, unchecked);
      return nullptr;
    case AirPlayPasswordChanged: return nullptr;
    // Reached from startup, which passes the flag up; factoryInit consumes it, so a change made
    // there is not noted.
    case kNVTreeDirtyFlag: noteNvChangeBeforeRunning(); return nullptr;
    case LanguageChange: {
      const bool checked = true;
      // The one write in this handler that asks for the check, as its value comes straight from
      // the message. Observers of 11.7.0 then switch the program's language.
      theQVTree.set(kLanguagePath, msg->d1, checked);
      return nullptr;
    }
    case VolumeSyncAnswer:
      volumeSyncTimer.stop();
      // streamer() may not be called before the Streamer exists, so an early answer only stops the
      // timer.
      if (STREAMER_Find() == nullptr) return nullptr;
      // The controller takes the volume over (d1 non-zero) or gives it back.
      if (msg->d1 != 0) {
        streamer().masterVolume(0, session_);
        streamer().napVolumeEnable(false, session_);
      } else {
        streamer().napVolumeEnable(true, session_);
      }
      return nullptr;
    default: return msg;
  }
}

// Consumes everything, StreamerReady included, so no event leads out of this state or reaches
// topHndlr.
const Msg* StrovelSysProxy::factoryInitHndlr(const Msg*) { return nullptr; }

const Msg* StrovelSysProxy::startupHndlr(const Msg* msg) {
  if (msg->event != StreamerEvent::StreamerReady) return msg;
  DEBUG_TO(cstreamer) << "Streamer is READY" << std::endl;
  const bool unchecked = false;
  theQVTree.set(kStatusPath, kStatusReady, unchecked);
  // Armed once, on the way into running. At 10 ms a tick, 30000 ticks give the module five minutes
  // before the first poll.
  moduleWdTimer.post(this, Msg(StreamerEvent::WdPollStart, 0, 0), kWatchdogStartTicks);
  STATE_TRANSITION(&running);
  return nullptr;
}

// ---- bus event intake -------------------------------------------------------

int StrovelSysProxy::eventHandler(const QuilEventRecord& e, int port,
                                  const QuilFrameContext& frame) {
  DEBUG_TO(csysproxy) << "StrovelSysProxy::eventHandler("
                      << "e.Id=" << e.Id << ", e.Data=" << e.Data << ", e.Timestamp=" << e.Timestamp
                      << ")" << std::endl;
  Msg msg;
  // Data is signed in the record; the cast keeps the raw 16 bits, so -1 becomes 65535 and an event
  // id taken from it below cannot be negative.
  const uint16_t data = static_cast<uint16_t>(e.Data);
  // For a release or hold the data word is the key's event and the id tells which of the two
  // happened, so they swap places: Id 192 with Data 5 becomes event 5 with d1 192.
  if (e.Id == KeyRemoteRelease || e.Id == KeyRemoteHold) {
    msg.event = data;
    msg.d1 = e.Id;
  } else {
    msg.event = e.Id;
    msg.d1 = data;
  }
  msg.d2 = e.Timestamp;

  const QuilAddress& source = frame.source;
  DEBUG_TO(csysproxy) << "StrovelSysProxy::eventHandler()"
                      << " msg.evt=" << msg.event << ", msg.d1=" << msg.d1 << ", msg.d2=" << msg.d2
                      << ", devID.cid=" << int(source.controller)
                      << ", devID.pid=" << int(source.zone) << ", devID.kid=" << int(source.keypad)
                      << std::endl;
  // Both texts come from the frame as received. After the rewrite below, fromId still names the
  // controller's keypad, not the one it speaks for.
  msg.params["fromId"] = QUILADDR_Text(source);
  msg.params["toId"] = QUILADDR_Text(frame.target);

  // The limit is tested on the event after the swap above, so a held key 5 qualifies although its
  // bus id is 192. The address is unpacked from the high byte of d1 and both bytes of d2: d1
  // 0x0100 with d2 0x0203 gives 1:2:3. The data words are then cleared so that the keypad's
  // machine does not take address bytes for data.
  QuilAddress device = source;
  if (source.controller == 0 && source.keypad == kControllerKeypad &&
      msg.event <= kMaxRewrittenEvent) {
    device = {static_cast<uint8_t>(msg.d1 >> 8), static_cast<uint8_t>(msg.d2 >> 8),
              static_cast<uint8_t>(msg.d2 & 0xFF)};
    msg.d1 = 0;
    msg.d2 = 0;
  }
  DEBUG_TO(csysproxy) << "StrovelSysProxy::eventHandler()"
                      << " cid=" << int(device.controller) << ", pid=" << int(device.zone)
                      << ", kid=" << int(device.keypad) << std::endl;

  if (routeToKeypad(msg, device, port)) return 0;
  // Done only after routing has declined the event: the reply must leave on the port the ECHO came
  // in on, and the message has no other place for it.
  if (msg.event == Echo) msg.d1 = port;
  post(msg);
  return 0;
}

// True means the event is settled, which includes dropping it; only false lets eventHandler post
// it to the system machine.
bool StrovelSysProxy::routeToKeypad(const Msg& msg, const QuilAddress& keypad, int port) {
  StateMachineMgr& registry = theStateMachineMgr();
  StateMachine* machine = registry.get(keypad.controller, keypad.zone, keypad.keypad);
  // Status 0 marks a machine present at the address. This test comes before the keypad rules and
  // the creation switch, so an existing machine keeps getting events even while creation is
  // disabled.
  if (machine->status() == 0) {
    DEBUG_TO(csysproxy) << "StrovelSysProxy::eventHandler() hsm exists" << std::endl;
    // Every key of the keypad that holds the menu lock starts its period anew.
    if (UI* ui = dynamic_cast<UI*>(machine)) ui->restartMenuLockTimer();
    machine->post(msg);
    return true;
  }
  if (!SYSPROXY_IsUiKeypad(keypad)) return false;
  if (!uiCreationEnabled_) return true;  // dropped until running allows UIs
  const std::string name = "UI:" + QUILADDR_Text(keypad);
  // Needed because SYSPROXY_IsUiKeypad ignores controller and zone for some keypads: 251:0:81
  // passes there and is stopped here.
  if (keypad.controller > kMaxUiAddressByte || keypad.zone > kMaxUiAddressByte ||
      keypad.keypad > kMaxUiAddressByte) {
    // Such an address cannot be published in the tree: no machine for it.
    DEBUG_TO(cstreamer) << "SysProxy: NO UI FOR ADDRESS ABOVE " << int(kMaxUiAddressByte) << ": "
                        << name << std::endl;
    return true;
  }
  DEBUG_TO(cstreamer) << "SysProxy: CREATE NEW UI: " << name << std::endl;
  StateMachine* ui = services().createUi(*this, name, keypad, port);
  // The event that caused the creation is also the new machine's first message. If the service
  // returns null the event is lost, yet still counts as settled.
  if (ui != nullptr) ui->post(msg);
  return true;
}

int StrovelSysProxy::localEventHandler(const QuilEventRecord& e, const QuilFrameContext& frame) {
  return eventHandler(e, kLocalPort, frame);
}

// ---- observers ----------------------------------------------------------------

StrovelSysProxy::QVONVTreeDirtyFlag::QVONVTreeDirtyFlag(StrovelSysProxy& proxy)
    : QVObserver("default"), proxy_(proxy) {}

// Posts instead of acting, so the change is handled in the machine's current state and not inside
// the tree's own write. The value is ignored; any notification counts as a change.
void StrovelSysProxy::QVONVTreeDirtyFlag::notify(QVBase&) {
  DEBUG_TO(cproxy) << "QVONVTreeDirtyFlag::notify()" << std::endl;
  proxy_.post(Msg(kNVTreeDirtyFlag, 0, 0));
}
