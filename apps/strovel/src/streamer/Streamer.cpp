// The Streamer's front end: identity, delegation to the owner of the current
// menu, task queueing, broadcasts, the request wrappers, the module state
// readers, provider modes and the controls.
#include "Streamer.h"

#include <algorithm>

#include "BcModule.h"
#include "BcNetworkSettings.h"
#include "BcReg.h"
#include "FatalReport.h"
#include "Locale.h"
#include "ProjQuilVar.h"
#include "ServiceNumbering.h"
#include "StreamerEvent.h"
#include "StrovelCodes.h"
#include "dbstrm.h"

REPORT_MODULE("apps/strovel/src/Streamer.cpp");

namespace {

Streamer* pStreamer = nullptr;

// What the menu screens reach of the Streamer.
MenuExtension* menuServiceStreamer() { return &theStreamer(); }
void menuServiceQueueTask(const StreamerTask& task) { theStreamer().queueOnTaskProc(task); }

// Wi-Fi items of the GetWiFiCfg and SetWiFiCfg tasks used here.
constexpr int kWiFiConnectionStatus = 1;

// The module's WHA zone-control status of the party roles.
constexpr uint8_t kWhaPartyNone = 0;
constexpr uint8_t kWhaPartyHost = 52;
constexpr uint8_t kWhaPartyGuest = 53;

}  // namespace

void IntText::set(int mode) {
  value = mode;
  text = MainMenu::providerName(mode);
}

Streamer& theStreamer() {
  ASSERT_MSG_SHOWN(pStreamer != nullptr, "pStreamer", "Streamer& theStreamer()");
  return *pStreamer;
}

Streamer* STREAMER_Find() { return pStreamer; }

Streamer::Streamer(const std::string& name, QVTree& tree, MainMenu& mainMenu)
    : MenuExtension(name), tree_(&tree), mainMenu_(&mainMenu) {
  pStreamer = this;
  MENU_InstallServices({menuServiceStreamer, menuServiceQueueTask});
}

Streamer::~Streamer() {
  // Only a test makes a second Streamer; the program's lives until exit.
  if (pStreamer == this) {
    pStreamer = nullptr;
    MENU_InstallServices({nullptr, nullptr});
  }
}

// ---- Sessions ----

void Streamer::addClientSession(StreamSession& session) {
  if (std::find(clientSessions_.begin(), clientSessions_.end(), &session) == clientSessions_.end())
    clientSessions_.push_back(&session);
}

void Streamer::removeClientSession(StreamSession& session) {
  clientSessions_.erase(std::remove(clientSessions_.begin(), clientSessions_.end(), &session),
                        clientSessions_.end());
}

void Streamer::forgetModulePath() {
  DEBUG_TO(cstreamer) << "Streamer::forgetModulePath() the module's path is no longer known"
                      << std::endl;
  session_.clear();
}

StreamSession& Streamer::getNowPlayingSession() {
  if (nowPlayingSession_.atTop()) nowPlayingSession_.clear();
  return nowPlayingSession_;
}

void Streamer::openTopLevel(StreamSession& session) {
  if (!startList_.empty()) mainMenuScreen()->select(0, session);
}

// ---- Delegation ----

MenuExtension* Streamer::mainMenuScreen() {
  ASSERT_MSG(!startList_.empty(), "the Streamer has no main-menu screen");
  return startList_.front();
}

MenuExtension* Streamer::currentMx(StreamSession& session) {
  if (session.atTop()) return startList_.empty() ? nullptr : startList_.front();
  return session.currentMx();
}

// Every delegating operation but title insists on an owner.
#define CHECKED_CURRENT_MX(session)                                                         \
  [&]() {                                                                                   \
    MenuExtension* mx = currentMx(session);                                                 \
    ASSERT_MSG_SHOWN(mx != nullptr, "(currentMx(session)!=__null)", "currentMx() is NULL"); \
    return mx;                                                                              \
  }()

// The one delegation that does without an owner: a menu opened from a row
// that has no screen (one the module's list no longer held when a
// breadcrumb was reconciled) shows the session's own title.
std::string Streamer::title(StreamSession& session) {
  MenuExtension* mx = session.atTop() ? currentMx(session) : session.currentMxOrNull();
  if (mx != this && mx != nullptr) return mx->title();
  return tr(session.title());
}

const std::string Streamer::info(StreamSession& session) {
  MenuExtension* mx = CHECKED_CURRENT_MX(session);
  return mx == this ? std::string() : mx->info(session);
}

void Streamer::setUserText(unsigned index, const std::string& text, StreamSession& session) {
  MenuExtension* mx = CHECKED_CURRENT_MX(session);
  if (mx != this) mx->setUserText(index, text, session);
}

std::string Streamer::getUserText(unsigned index, StreamSession& session) {
  MenuExtension* mx = CHECKED_CURRENT_MX(session);
  return mx == this ? std::string() : mx->getUserText(index, session);
}

bool Streamer::isUserTextHidden(unsigned index, StreamSession& session) {
  MenuExtension* mx = CHECKED_CURRENT_MX(session);
  return mx == this ? false : mx->isUserTextHidden(index, session);
}

std::vector<std::string> Streamer::mxHelp(StreamSession& session) {
  MenuExtension* mx = CHECKED_CURRENT_MX(session);
  return mx == this ? std::vector<std::string>() : mx->help();
}

std::string Streamer::mxVerboseHelp(StreamSession& session) {
  MenuExtension* mx = CHECKED_CURRENT_MX(session);
  return mx == this ? std::string() : mx->verboseHelp();
}

std::vector<MXButton> Streamer::mxButtons(StreamSession& session) {
  MenuExtension* mx = CHECKED_CURRENT_MX(session);
  return mx->buttons();
}

#undef CHECKED_CURRENT_MX

// ---- Tasks and broadcasts ----

StreamerTask Streamer::queueTask(StreamerTaskType type, StreamSession& session, int reqId, int d1,
                                 int d2, const std::string& string1, const std::string& string2) {
  StreamerTask task(type, this, &session, reqId, static_cast<uint32_t>(d1),
                    static_cast<uint32_t>(d2), string1, string2);
  queueOnTaskProc(task);
  return task;
}

StreamerTask Streamer::queueTaskDefault(StreamerTaskType type, int reqId, int d1, int d2,
                                        const std::string& string1, const std::string& string2) {
  return queueTask(type, session_, reqId, d1, d2, string1, string2);
}

void Streamer::broadcast(const Msg& msg) {
  for (const std::string& name : subscribers_) postMsg(name, msg);
}

void Streamer::broadcastList(const std::vector<Msg>& messages) {
  for (const std::string& name : subscribers_) {
    for (const Msg& msg : messages) postMsg(name, msg);
  }
}

// ---- Request wrappers ----

void Streamer::pollModule() { queueTaskDefault(StreamerTaskType::WdPollModule); }

void Streamer::refreshDeviceName() { queueTaskDefault(StreamerTaskType::DeviceName); }

void Streamer::refreshWiFiCfg(int item) {
  // A survey is only worth starting with the network status known.
  if (item == kWiFiSiteSurvey) {
    queueTaskDefault(StreamerTaskType::GetWiFiCfg, 0, kWiFiNetworkStatus);
  }
  queueTaskDefault(StreamerTaskType::GetWiFiCfg, 0, item);
}

void Streamer::setWiFiCfgString(int item, const std::string& value) {
  queueTaskDefault(StreamerTaskType::SetWiFiCfg, 0, item, 0, value);
}

void Streamer::setWiFiCfgValue(int item, int value) {
  queueTaskDefault(StreamerTaskType::SetWiFiCfg, 0, item, value);
}

void Streamer::applyWiFiCfg() {
  queueTaskDefault(StreamerTaskType::SetWiFiCfg, 0, kWiFiConnectionStatus, 0);
}

void Streamer::refreshNetworkCfg(int item) {
  queueTaskDefault(StreamerTaskType::GetNetworkCfg, 0, item);
}

void Streamer::setNetworkCfg(const BcNetworkSettings& settings) {
  queueTaskDefault(StreamerTaskType::SetNetworkCfg, 0, 0, 0, settings.toString());
}

void Streamer::setLanguage(int language, int reqId, StreamSession& session) {
  // The language comes from a tree variable any client may write.
  if (!Locale::valid(language)) {
    cstreamer << "Streamer::setLanguage() ignoring invalid language " << language << std::endl;
    return;
  }
  Locale::instance().set(language);
  queueTask(StreamerTaskType::SetLanguage, session, reqId, language);
}

void Streamer::setDeviceName(const std::string& name) {
  bcModule().reg88_deviceName(name);
  Msg msg(StreamerEvent::DeviceNameStatus, 1, 0);
  msg.sData = name;
  broadcast(msg);
}

void Streamer::setSourceNumber(int n) {
  sourceNumber_ = n;
  PROJQUILVAR_Register(n);
}

// ---- Module state ----

std::string Streamer::currStreamTitle() { return bcModule().currStreamTitle(); }
std::string Streamer::currStreamUrl() { return bcModule().currStreamUrl(); }
int Streamer::currStreamMimeType() { return bcModule().currStreamMimeType(); }
const BcNetworkSettings& Streamer::networkSettings() { return bcModule().networkSettings(); }
const BcWiFiState& Streamer::wifiState() { return bcModule().wifiState(); }
bool Streamer::isAirPlayStreaming() { return bcModule().isAirPlayStreaming(); }
std::string Streamer::modulePlayId() { return bcModule().curPlayId(); }

// ---- Provider modes ----

void Streamer::setProviderMode(int mode) {
  providerMode_.set(mode);
  if (mode != ProviderMode_AirPlay) return;
  // While AirPlay plays, the Streamer's own history starts again at the top.
  session_.clear();
  nowPlayingSession_.clear();
}

void Streamer::setUnderlyingProviderMode(int mode) { underlyingProviderMode_.set(mode); }

bool Streamer::isLocalMediaMode() const {
  const int mode = providerMode();
  return mode == ProviderMode_MediaServer || mode == ProviderMode_Usb ||
         mode == ProviderMode_LocalService;
}

int Streamer::sourceToProviderMode(int sourceCode) {
  return SERVICE_SourceToProviderMode(sourceCode);
}

int Streamer::providerModeToSource(int mode) { return SERVICE_ProviderModeToSource(mode); }

int Streamer::providerModeToCbid(int mode) { return SERVICE_ProviderModeToCbid(mode); }

bool Streamer::isAccountOk(int sourceCode) {
  switch (sourceCode) {
    case StreamSource_Pandora: return bcModule().acctStatus(BC_SERVICE_PANDORA) == 0;
    case StreamSource_SiriusXM: return bcModule().acctStatus(BC_SERVICE_SIRIUSXM) == 0;
    default: ASSERT_MSG_SHOWN(false, "false", "Invalid mode " << sourceCode); return false;
  }
}

// ---- Controls and volumes ----

void Streamer::sendControl(int control, int reqId, StreamSession& session) {
  queueControl(control, reqId, session);
}

StreamerTask Streamer::queueControl(int control, int reqId, StreamSession& session) {
  cstreamer << "Streamer::sendControl() control: " << control << std::endl;
  return queueTask(StreamerTaskType::SendControl, session, reqId, control);
}

void Streamer::masterVolume(uint8_t volume, StreamSession& session) {
  cstreamer << "Streamer::masterVolume() volume: " << static_cast<int>(volume) << std::endl;
  queueTask(StreamerTaskType::MasterVolume, session, 0, volume);
}

void Streamer::masterVolumeInit(uint8_t serviceId, StreamSession& session) {
  cstreamer << "Streamer::masterVolumeInit() serviceId: " << static_cast<int>(serviceId)
            << std::endl;
  queueTask(StreamerTaskType::InitMasterVolume, session, 0, serviceId);
}

void Streamer::napVolumeEnable(bool enable, StreamSession& session) {
  cstreamer << "Streamer::napVolumeEnable() enable: " << enable << std::endl;
  queueTask(StreamerTaskType::SetNapVolumeEnable, session, 0, 0, 0, enable ? "1" : "0");
}

void Streamer::goToPlayView(int reqId, StreamSession& session) {
  queueTask(StreamerTaskType::GoToPlayView, session, reqId);
}

bool Streamer::optionsMenu(int reqId, StreamSession& session) {
  // Only these services have a play-options menu on the module, and the
  // options key applies to what the play view shows.
  if (providerMode() != ProviderMode_Pandora && providerMode() != ProviderMode_Rhapsody) {
    return false;
  }
  queueTask(StreamerTaskType::GoToPlayView, session, reqId);
  queueTask(StreamerTaskType::OptionsMenu, session, reqId);
  return true;
}

bool Streamer::isInPandoraOptions(StreamSession& session) {
  const std::string title = pandoraOptionsMenu_.name();
  return std::any_of(session.begin(), session.end(), [&](const StreamContext& context) {
    return context.selected().description() == title;
  });
}

void Streamer::rateTrack(int rating, int reqId, StreamSession& session) {
  queueTask(StreamerTaskType::PlayOptsRateTrack, session, reqId, rating);
}

void Streamer::playStream(const std::string& title, const std::string& url, int mimeType,
                          StreamerJob* job) {
  // The new stream has no menu history of its own.
  nowPlayingSession_.clear();
  StreamerJob untracked;
  StreamerJob& steps = job != nullptr ? *job : untracked;
  steps.add(queueTaskDefault(StreamerTaskType::PlayStream, 0, mimeType, 0, title, url));
  steps.add(queueTaskDefault(StreamerTaskType::SendControl, 0, StreamerControl_MuteOff));
}

StreamerTask Streamer::airPlayAvailable(StreamSession& session) {
  return queueTask(StreamerTaskType::AirPlayAvailable, session, 0);
}

StreamerTask Streamer::airPlayBusy(StreamSession& session) {
  return queueTask(StreamerTaskType::AirPlayBusy, session, 0);
}

StreamerTask Streamer::airPlayPrevent(StreamSession& session) {
  return queueTask(StreamerTaskType::AirPlayPrevent, session, 0);
}

StreamerTask Streamer::airPlayAllow(StreamSession& session) {
  // A party host shares its stream; AirPlay never takes over from it.
  if (isPartyHost()) return StreamerTask();
  return queueTask(StreamerTaskType::AirPlayAllow, session, 0);
}

void Streamer::setPlayState(int state) { playState_.set(state); }

void Streamer::setPartyHost(bool host) {
  bcModule().setWhaZoneControlStatus(host ? kWhaPartyHost : kWhaPartyNone);
}

void Streamer::setPartyGuest(bool guest) {
  bcModule().setWhaZoneControlStatus(guest ? kWhaPartyGuest : kWhaPartyNone);
}

bool Streamer::isPartyHost() { return bcModule().whaZoneControlStatus() == kWhaPartyHost; }

bool Streamer::isPartyGuest() { return bcModule().whaZoneControlStatus() == kWhaPartyGuest; }

bool Streamer::isMuted() { return bcModule().isMuted(); }

int Streamer::shuffleMode() { return bcModule().shuffleMode(); }

int Streamer::repeatMode() {
  switch (bcModule().repeatMode()) {
    case BC_REPEAT_ALL: return RepeatMode_All;
    case BC_REPEAT_SINGLE: return RepeatMode_Single;
    default: return RepeatMode_Off;
  }
}
