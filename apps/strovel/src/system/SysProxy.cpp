#include "SysProxy.h"

#include "BcQVRemoteWiFi.h"
#include "BcWiFiState.h"
#include "Locale.h"
#include "QVTree.h"
#include "QuilPort.h"
#include "Streamer.h"
#include "StreamerEvent.h"
#include "StreamerTask.h"
#include "StrovelCodes.h"

namespace {

CSysProxy* instance = nullptr;

// Bus events running takes before StrovelSysProxy sees them.
constexpr int kAttachedToSourceEvent = 502;
// Paused or pushed content; d1 2: the pause has lasted too long.
constexpr int kPushContentEvent = 505;
constexpr int kPushContentExpired = 2;

// PartyJoin's d1 when the party has no room.
constexpr int kPartyFull = 3;
// The module's zone-control answer when the party this guest was in ended.
constexpr int kWhaPartyEnded = 0x43;

const QVPath kArtistNamePath("6.3.0.4");
const QVPath kAlbumNamePath("6.3.0.6");
const QVPath kSongNamePath("6.3.0.7");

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
        STATE_START(&accessPointSetup);
        Msg step(StreamerEvent::AccessPointStep, startupConfig_.step, 0);
        step.sData = "onStart";
        post(step);
        break;
      }
      default: STATE_START(&startup); break;
    }
    return msg;
  }
  if (msg->event == kAccessPointEvent) {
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
  if (msg->event == StreamerEvent::StreamerReady && SYSPROXY_Services().queueTask != nullptr) {
    // A party the device was in before it restarted is over.
    SYSPROXY_Services().queueTask(*this, StreamerTaskType::WhaLeaveParty, 0, 0);
  }
  return StrovelSysProxy::startupHndlr(msg);
}

// ---- running ---------------------------------------------------------------------

const Msg* CSysProxy::runningHndlr(const Msg* msg) {
  switch (msg->event) {
    case StreamerEvent::RefreshMetaData: showAccessPointTexts(); break;
    // The top state takes the access-point request from any running state.
    case kAccessPointEvent: return msg;
    case kAttachedToSourceEvent:
      if (msg->d1 == 0 && STREAMER_Find() != nullptr && detachedFromSource()) return nullptr;
      break;
    default:
      if (STREAMER_Find() != nullptr && (runningPartyEvent(*msg) || runningPushContent(*msg))) {
        return nullptr;
      }
      break;
  }
  return StrovelSysProxy::runningHndlr(msg);
}

// In access-point mode the keypads show how to set the device up instead of
// what plays.
void CSysProxy::showAccessPointTexts() {
  if (STREAMER_Find() == nullptr || streamer().wifiState().cnxnStatus() == 0) return;
  const bool unchecked = false;
  theQVTree.set(kArtistNamePath, tr("See Quick Start Guide"), unchecked);
  theQVTree.set(kAlbumNamePath, tr("For Instructions."), unchecked);
  theQVTree.set(kSongNamePath, tr("Access Point Mode."), unchecked);
}

bool CSysProxy::runningPartyEvent(const Msg& msg) {
  switch (msg.event) {
    case StreamerEvent::PartyJoin:
      // d1 3 is the module's "party full", which its own screen reports.
      if (msg.d1 != kPartyFull && msg.sData.empty()) {
        STATE_TRANSITION(&partyJoin);
        post(msg);  // partyJoin takes it after its start
      }
      return true;
    case StreamerEvent::PartyLeave:
      if (msg.d1 == 0) STATE_TRANSITION(&partyLeave);
      return true;
    case StreamerEvent::WhaSettingsResponse:
      if (streamer().providerMode() == ProviderMode_Party && msg.d1 == kWhaPartyEnded) {
        post(Msg(StreamerEvent::PartyLeave, 0, 0));
      }
      return true;
    case StreamerEvent::WiFiStatus: wifiStatus(msg); return true;
    default: return false;
  }
}

// Paused content that has waited too long is given up on the bus, unless it
// plays again meanwhile.
bool CSysProxy::runningPushContent(const Msg& msg) {
  if (msg.event != kPushContentEvent) return false;
  const int mode = streamer().providerMode();
  const int state = streamer().playState();
  if (msg.d1 == kPushContentExpired &&
      (mode == ProviderMode_AirPlay || mode == ProviderMode_LocalService) &&
      (state == PlayState_Stopped || state == PlayState_Paused)) {
    event(kControllerAddress, kPushContentEvent, kPushContentExpired, 0);
  }
  return true;
}

bool CSysProxy::detachedFromSource() {
  if (streamer().isPartyHost()) {
    streamer().setPartyHost(false);
    streamer().queueTask(StreamerTaskType::WhaLeaveParty, session_, 0);
    streamer().airPlayBusy(session_);
    streamer().airPlayAllow(session_);
  }
  if (streamer().providerMode() != ProviderMode_Party) return false;
  streamer().queueTask(StreamerTaskType::WhaLeaveParty, session_, 0);
  STATE_TRANSITION(&partyLeave);
  return true;
}

// The module's Wi-Fi report, stored as the module gave it. The switches take
// the report's bytes: a typed write of a module-backed switch would send the
// value back to the module as a command.
void CSysProxy::wifiStatus(const Msg& msg) {
  const bool unchecked = false;
  unsigned char word[4];
  for (size_t i = 0; i < sizeof word; ++i) {
    word[i] = static_cast<unsigned char>(static_cast<unsigned>(msg.d2) >> (8 * i));
  }
  // The module reports the profile it uses, which the table keeps as row 0.
  auto profileCell = [](unsigned char column) { return bcqv::profileCell(0, column); };
  switch (msg.d1) {
    case BC_WIFI_CNXN_STATUS:
      theQVTree.set(QVPath(bcqv::kAccessPointPath), word, sizeof word, 0);
      theQVTree.set(QVPath(bcqv::kWiFiEnabledPath), word, sizeof word, 0);
      break;
    case BC_WIFI_NETWORK_MODE:
      theQVTree.set(QVPath(bcqv::kWiFiEnabledPath), word, sizeof word, 0);
      break;
    case BC_WIFI_PROFILE: theQVTree.set(QVPath(bcqv::kProfileCtlPath), word, sizeof word, 0); break;
    case BC_WIFI_ACTIVE_PROFILE:
      theQVTree.set(QVPath(bcqv::kCurProfilePath), msg.d2, unchecked);
      break;
    case BC_WIFI_SSID: theQVTree.set(profileCell(bcqv::kProfileSsid), msg.sData, unchecked); break;
    case BC_WIFI_SECURITY:
      theQVTree.set(profileCell(bcqv::kProfileSecurity), msg.sData, unchecked);
      break;
    case BC_WIFI_WPA_CIPHER:
      theQVTree.set(profileCell(bcqv::kProfileEncryption), msg.sData, unchecked);
      break;
    case BC_WIFI_PASS_PHRASE:
      theQVTree.set(profileCell(bcqv::kProfilePassword), msg.sData, unchecked);
      break;
    case BC_WIFI_SITE_SURVEY:
      theQVTree.set(QVPath(bcqv::kSiteSurveyPath), msg.sData, unchecked);
      break;
    default: break;  // the network status and unknown items are not stored
  }
}

// ---- engine entry points -------------------------------------------------------

uint8_t isAddressedToThisSource(const QuilAddress* target, uint8_t) {
  return target->zone == QUILADDR_GetOwnZone() && target->keypad == QUILADDR_GetOwnKeypad() ? 1 : 0;
}

uint8_t quilRxAddressFilter(const QuilAddress* target, uint8_t msgType) {
  if (QUILADDR_IsSpecialFrame() || target->keypad == kPeripheralKeypad) return 1;
  return isAddressedToThisSource(target, msgType);
}

void quilEventCallback(QuilHandler*, const QuilPathPair*, const QuilEvent* event,
                       const QuilFrameContext* frame) {
  if (instance == nullptr) return;
  const QuilEventRecord record = {event->id, event->data1, static_cast<int16_t>(event->data2)};
  instance->eventHandler(record, QUILPORT_DispatchingPort(), *frame);
}

int SYSPROXY_LocalEvent(const QuilAddress& device, uint16_t id, uint16_t data1, uint16_t data2) {
  if (instance == nullptr) return 1;
  // The injected event names its sender in a context of its own: the frame
  // the engine handled last keeps its addresses.
  QuilFrameContext frame;
  frame.source = device;
  QUILADDR_GetOwnAddress(&frame.target);
  frame.acceptedTarget = frame.target;
  const QuilEventRecord record = {id, data1, static_cast<int16_t>(data2)};
  return instance->localEventHandler(record, frame);
}
