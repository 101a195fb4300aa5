// strovel's system state machine: "sys" as a machine, "0:0:115" in the
// registry and among the Streamer's subscribers. It runs the life of the
// device (start-up until the Streamer is ready, then running) and takes
// every bus event strovel accepts, handing keypad events to the UI machine
// of the keypad that sent them.
//
// What the machine needs of the rest of the program (the Streamer, the keypad
// UIs, the display sender) comes through SysProxyServices, installed by the
// program at start-up; tests install recording ones.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "HSMState.h"
#include "Locale.h"
#include "MXMainMenu.h"
#include "QVObserver.h"
#include "QVPath.h"
#include "QuilAddress.h"
#include "StartupConfig.h"
#include "StateMachine.h"
#include "StateMachineTimer.h"
#include "StreamSession.h"
#include "StreamerJob.h"
#include "StreamerRestoreObject.h"
#include "SystemMachineAddress.h"

class DisplayStreamerView;
class QuilDisplay;
class Streamer;
class StrovelSysProxy;
enum class StreamerTaskType : int;

// The bus event record the engine hands over.
struct QuilEventRecord {
  uint16_t Id;
  uint16_t Timestamp;
  int16_t Data;
};

// What the machine asks of the rest of the program.
struct SysProxyServices {
  // Creates, registers under (address) and starts the UI machine of a keypad
  // named name; the machine lives for the rest of the process.
  StateMachine* (*createUi)(StrovelSysProxy& proxy, const std::string& name,
                            const QuilAddress& address, int port);
  // Queues a Streamer task on the machine's session, request id 0 and no
  // texts. Null: nothing is queued.
  void (*queueTask)(StrovelSysProxy& proxy, StreamerTaskType type, int d1, int d2);
  // The module reports a wireless network. Null: wired.
  bool (*isWirelessModule)();
  // What the source screen shows of the Streamer's play state. Null: the
  // machine redraws single fields only, never the whole source screen.
  const DisplayStreamerView* streamerView;
};

// The UI machines of the recording default: each logs what it receives on
// "cui" and consumes it.
StateMachine* SYSPROXY_CreateRecordingUi(StrovelSysProxy& proxy, const std::string& name,
                                         const QuilAddress& address, int port);

// Installs the services (copied) and returns those installed before. The
// defaults record UIs and leave the rest null.
SysProxyServices SYSPROXY_InstallServices(const SysProxyServices& services);
const SysProxyServices& SYSPROXY_Services();

class StrovelSysProxy : public StateMachine, public TopLevel {
 public:
  // Registry coordinates and name of the machine.
  static constexpr int kRegistryA = SystemMachineAddress::kA;
  static constexpr int kRegistryB = SystemMachineAddress::kB;
  static constexpr int kRegistryC = SystemMachineAddress::kC;
  // Where the machine's own module watchdog starts after StreamerReady.
  static constexpr unsigned kWatchdogStartTicks = 30000;
  // The system status 11.0: 3 while starting, 1 once the Streamer is ready.
  static constexpr int kStatusStarting = 3;
  static constexpr int kStatusReady = 1;
  // The port of an event that strovel injects itself.
  static constexpr int kLocalPort = 254;

  StrovelSysProxy(int srcNumber, int hwId, const StartupConfig& config);
  ~StrovelSysProxy() override;

  // Creates the Streamer, registers and starts the machine and adds the
  // system variables 11.0 and 11.2.
  void init() override;
  std::string info() override;

  // Bus intake: turns the event into a message for the keypad's UI machine
  // (created on a keypad's first event once running allows it) or for this
  // machine; frame is the context of the frame it came with (its source the
  // sender). Always 0.
  virtual int eventHandler(const QuilEventRecord& e, int port, const QuilFrameContext& frame);
  // An event injected as if the device itself (frame's source) had sent it.
  virtual int localEventHandler(const QuilEventRecord& e, const QuilFrameContext& frame);

  // Sends bus event id {d1, d2} to address, object path 1.0, unacknowledged.
  void event(const QuilAddress& address, int id, int d1, int d2);

  bool isUiCreationEnabled() const { return uiCreationEnabled_; }
  void setUiCreationEnabled(bool enabled) { uiCreationEnabled_ = enabled; }
  // Zone off is remembered for good: a keypad's play screen then no longer
  // brings back what played before.
  void setZoneOn(bool on) {
    zoneOn_ = on;
    if (!on) offReceived_ = true;
  }
  bool isZoneOn() const { return zoneOn_; }
  bool offReceived() const { return offReceived_; }
  // The zone's last word was OFF.
  bool isZoneOff() const { return offReceived_ && !zoneOn_; }
  // The keypad UIs' view of the machine.
  bool inInactivityTimeout() const { return currentState() == &inactivityTimeout; }
  bool inErrorMessage() const { return currentState() == &errorMessage; }
  void setInactiveAccountShown(bool shown) { accountInactive_ = shown; }
  bool isServiceRestorePending() const { return restorePending_; }
  int hwId() const { return hwId_; }
  int srcNumber() const { return srcNumber_; }
  const StartupConfig& startupConfig() const { return startupConfig_; }
  const std::string& sessionName() const { return sessionName_; }

  // Ignores SIGPIPE, writes what the Quil streams gathered and ends the
  // process with status.
  [[noreturn]] static void terminate(int status);
  static std::string ratingToString(int rating);

  // The machine's registry name "0:0:115".
  static std::string registryName();

  // ---- The keypad menu ----
  // The top menu, with every service's screens; the Streamer's first START
  // child once the Streamer exists.
  MXMainMenu& mainMenu() { return mainMenu_; }

 protected:
  virtual const Msg* topHndlr(const Msg* msg);
  virtual const Msg* factoryInitHndlr(const Msg* msg);
  virtual const Msg* startupHndlr(const Msg* msg);
  virtual const Msg* runningHndlr(const Msg* msg);
  virtual const Msg* loadingHndlr(const Msg* msg);
  virtual const Msg* restoringHndlr(const Msg* msg);
  virtual const Msg* siriusxmSvrErrHndlr(const Msg* msg);
  virtual const Msg* restoringFailedHndlr(const Msg* msg);
  virtual const Msg* inactivityTimeoutHndlr(const Msg* msg);
  virtual const Msg* errorMessageHndlr(const Msg* msg);

  // The states, in the order of the state tree.
  HSMState factoryInit;
  HSMState startup;
  HSMState running;
  HSMState loading;
  HSMState restoring;
  HSMState siriusxmSvrErr;
  HSMState restoringFailed;
  HSMState inactivityTimeout;
  HSMState errorMessage;

  int srcNumber_;
  int hwId_;
  std::string sessionName_;
  // The source's own display: everything the machine draws goes there.
  std::shared_ptr<QuilDisplay> display_;

  StateMachineTimer delayedWrite;
  // Ends the deferral of the NV write kNvWriteLimitTicks after the first
  // change not yet written.
  StateMachineTimer delayedWriteLimit;
  StateMachineTimer restoreTimer;
  StateMachineTimer siriusxmSvrErrTimer;
  StateMachineTimer saveFavTimer;
  StateMachineTimer stoppedTimer;
  StateMachineTimer moduleWdTimer;
  StateMachineTimer pushContentExpiredTimer;
  StateMachineTimer volumeSyncTimer;

  StartupConfig startupConfig_;

  bool uiCreationEnabled_ = false;
  bool zoneOn_ = false;
  bool accountInactive_ = false;
  bool offReceived_ = false;
  bool restorePending_ = false;
  int providerModeBeforeRestore_ = 0;

  // Hands the top menu and the system's session to the Streamer, when there
  // is one.
  void joinStreamer();
  // The system's session opens the Streamer's top level; an empty one while
  // there is no Streamer.
  void openTopLevel(StreamSession& session) override;

 private:
  // Posts NVTreeDirtyFlag to the machine whenever the store touches 11.2.
  class QVONVTreeDirtyFlag : public QVObserver {
   public:
    explicit QVONVTreeDirtyFlag(StrovelSysProxy& proxy);
    void notify(QVBase& variable) override;

   private:
    StrovelSysProxy& proxy_;
  };

  // Routes a keypad's message to its machine, creating it when allowed;
  // false when the address is no keypad that gets a UI.
  bool routeToKeypad(const Msg& msg, const QuilAddress& keypad, int port);

  QVONVTreeDirtyFlag nvTreeDirtyFlag_;

  // ---- Loading and service restore (StrovelSysProxyRestore.cpp) -------------
 public:
  // Ticks of the restore's waits (10 ms each).
  static constexpr unsigned kRestoreGuardTicks = 6000;
  static constexpr unsigned kRetryGuardTicks = 3000;
  static constexpr unsigned kMediaServerRetryTicks = 1500;
  static constexpr unsigned kSiriusRetryTicks = 500;
  // The SiriusXM loop retries while it has done at most this many.
  static constexpr int kSiriusMaxRetries = 10;

 protected:
  // What an attempt of the restore asks of the module: the first walk (what
  // plays stopped, then the record by its menu path, or its URL), the retry
  // by URL, a media server's two (back to its top level, then the record
  // again after a while), and the SiriusXM loop's (the record again, on the
  // machine's own session, nothing stopped first).
  enum class RestoreAsk { Walk, ByUrl, ServerHome, ServerAgain, Record };
  // Where the restore stands with the module.
  enum class RestorePhase {
    Asked,     // the attempt's tasks are with the task processor, or have run
    Held,      // the module cannot be reached; none of the tasks waits for it
    Checking,  // the module is back; its report of what it plays is awaited
  };
  // Shuffle and repeat as the source expects them: the stored settings for
  // local media, shuffle off and repeat all for every other source.
  void reapplyShuffleAndRepeat();
  void showSourceScreenWithoutStatus();
  void enterLoading();
  void leaveLoading();
  void loadingSongChange(const std::string& text);
  void startRestoring();
  void restoreFailed(const Msg& failure);
  void retryMediaServer(const Msg& msg);
  // The session of the menu that asked for the restore; the machine's own
  // when none did.
  StreamSession& retrySession();
  // Arms restoreTimer; held at once while the module cannot be reached,
  // since the restore's limit counts only while it can.
  void armRestoreTimer(const Msg& msg, unsigned ticks);
  // Asks the module for an attempt of the restore (ask), all of whose
  // tasks join the restore's job; while the module cannot be reached,
  // nothing is asked until it is back and has told what it kept.
  void askRestore(RestoreAsk ask);
  // Withdraws everything the restore has asked; true when any of it had
  // been taken up by the task processor.
  bool letGoOfRestore();
  // What plays now stops before the first walk (AirPlay handed back, a
  // party left, anything else stopped).
  void stopWhatPlays();
  void queueRestoreStep(StreamerTaskType type, StreamSession& session, int d1 = 0);
  // The module went out of reach (ModuleReach 0) or is back (1).
  void restoreModuleReach(bool reachable);
  // The module's first status once it is back: the restore succeeds when it
  // kept the restored item, else it is asked again whole.
  void judgeModulePlayReport(const Msg& report);
  void siriusRetry(const Msg& msg);
  void armSiriusGuard();
  void siriusGiveUpToError(const Msg& msg);
  void siriusGiveUpToFailure(const Msg& msg);
  void enterRestoringFailed();
  void showRestoreFailure(const std::string& text);

  // What each state keeps for itself, one set for the life of the machine.
  struct LoadingTexts {
    std::string channel, artist, album, song, albumArtUrl;
    // The entry work is done for this visit.
    bool entered = false;
  };
  // A restore is one job of the machine: each attempt's tasks are kept in
  // its StreamerJob, so it is let go whole (the zone's OFF, the module out
  // of reach, its end) and asked again whole.
  struct RestoreAttempt {
    bool firstFailure = true;
    int mode = 0;
    RestoreAsk ask = RestoreAsk::Walk;
    RestorePhase phase = RestorePhase::Asked;
    // The attempt has gone to the module at least once.
    bool asked = false;
    // When the module goes out of reach the restore lets all of it go and
    // asks again once it is back: the task processor keeps or answers none
    // of it.
    StreamerJob steps{StreamerJob::AtLoss::AskerTakesIt};
    // The walk's stop of what played when it was asked, until it has
    // ended: a play the module reports meanwhile is the one it stops.
    StreamerJob stopping;
  };
  struct SiriusRetries {
    int retries = 0;
    bool menuAccessed = false;
    bool gaveUp = false;
  };
  struct FailedTexts {
    std::string artist, song;
    int mode = 0;
  };
  LoadingTexts loading_;
  RestoreAttempt restoring_;
  SiriusRetries sirius_;
  FailedTexts failed_;

  // ---- Running state (StrovelSysProxyRunning.cpp) ---------------------------
 public:
  // Ticks of the running state's waits (10 ms each).
  static constexpr unsigned kNvWriteDelayTicks = 500;
  static constexpr unsigned kNvWriteLimitTicks = 6000;
  static constexpr unsigned kVolumeQuietTicks = 100;
  static constexpr unsigned kFavoriteSaveDelayTicks = 500;
  static constexpr unsigned kAttachRestoreDelayTicks = 100;
  static constexpr unsigned kStoppedConfirmTicks = 500;
  static constexpr unsigned kPushContentExpiryTicks = 30000;
  static constexpr unsigned kWatchdogPollTicks = 30000;
  static constexpr unsigned kWatchdogAnswerTicks = 18000;
  // The album art shown while AirPlay plays.
  static constexpr const char* kAirPlayLogoUrl =
      "http://updates.halvaine.net/updates/id_75/OnlineAssets/airplay_logo.png";

  // The Streamer; asking before it exists is a broken invariant.
  Streamer& streamer();
  StreamSession& session() { return session_; }
  // Asks for a service restore of mode (-1: the restore record as it
  // stands) on behalf of session's menu; running then moves to restoring.
  void restoreService(int mode, StreamSession& session);
  // Fills record from the favourite entry at base.
  void fillFavoriteRestore(StreamerRestoreObject& record, const QVPath& base);
  // Stores the restore record of the current provider mode in the favourite
  // entry at base.
  void saveFavorite(const QVPath& base);
  StreamerRestoreObject& restoreObject() { return restoreObject_; }
  StreamSession* restoreSession() const { return restoreSession_; }
  int providerModeBeforeRestore() const { return providerModeBeforeRestore_; }

 protected:
  void enterRunning();
  // Each handles its own ids and returns false for any other.
  bool runningBusEvent(const Msg& msg);
  bool runningMetaDataEvent(const Msg& msg);
  bool runningStreamerEvent(const Msg& msg);
  bool runningModuleEvent(const Msg& msg);
  // A persistent change waits for the NV write, which writeNv does: a burst
  // ends kNvWriteDelayTicks after its last change, and the first change not
  // yet written waits at most limitTicks.
  void deferNvWrite(unsigned limitTicks = kNvWriteLimitTicks);
  // A change made before running is saved soon after running begins.
  void noteNvChangeBeforeRunning();
  void deferNvWriteOfStartUp();
  void writeNv();
  void keyOn(const Msg& msg);
  void keyOff();
  // An ON takes back what the OFFs since the last ON asked of the module;
  // true when the zone then counts as stopped, whatever play state the
  // module last confirmed: a stop of theirs may have reached it, or they
  // ended a restore.
  bool takeBackZoneOff();
  // The record stored for the provider that played last, and that
  // provider's mode.
  int readLastProvidersRecord(StreamerRestoreObject& record);
  void attachToSource(const Msg& msg);
  void systemFavoriteSave(const Msg& msg);
  void favoriteRestore(const QVPath& entry);
  void volumeFromBus(const Msg& msg);
  void volumeFromModule(const Msg& msg);
  void songChange(const Msg& msg);
  void playChange(const Msg& msg);
  void playModeChange(const Msg& msg);
  void airPlayStreamStatus(const Msg& msg);
  // Power is back: what played comes back, as one job with the restore and
  // under the zone's last word.
  void resumePlayback();
  void moduleWatchdog(const Msg& msg);
  // One field of the source screen on every keypad of the source.
  void showSourceField(const std::string& text, int field, int item);
  void showSourceScreen(bool withStatus = true);
  void showSourceStatus();
  // Paused content waits for the listener this long before it is dropped.
  void armPushContentExpiry();
  void sendPushContentEvent(int d1, int d2);
  bool isInState(const HSMState& state) const;

  StreamSession session_{registryName(), *this, StreamSession::Kind::System};
  StreamSession* restoreSession_ = nullptr;
  StreamerRestoreObject restoreObject_;
  std::string lastArtist_;
  // Only the first KeyCode_ON of the program restores whatever was playing.
  bool firstOn_ = true;
  // What the zone's OFFs since its last ON asked and did.
  struct ZoneOff {
    StreamerJob controls;  // their stops and pauses
    bool stopAsked = false;
    bool restoreEnded = false;
  };
  ZoneOff zoneOff_;
  // The power-up's resume of the stream by its URL, where no stored station
  // brings it back by its menu path; the zone's OFF withdraws it.
  StreamerJob resume_;
  // A change is waiting for the NV write.
  bool nvWritePending_ = false;
  // A change came before running could arm the NV write.
  bool nvChangedBeforeRunning_ = false;

 private:
  // Switches the program's language whenever 11.7.0 changes.
  class QVOSysEnvLanguage : public QVOInteger {
   public:
    explicit QVOSysEnvLanguage(StrovelSysProxy& proxy);
    void notify(int value) override;
    void notifyRemove() override;
    using QVOInteger::notify;

   private:
    StrovelSysProxy& proxy_;
  };
  void subscribeLanguage();
  void unsubscribeLanguage();

  QVOSysEnvLanguage sysEnvLanguage_{*this};
  bool languageSubscribed_ = false;

  // ---- Notice states: errorMessage and inactivityTimeout -------------------
  // (StrovelSysProxyErrors.cpp) Both put a notice on the source screen of
  // every keypad and wait for the user, the module or the network to end it.
 public:
  // The notice lines of errorMessage: 0 the heading, 1 and 2 the text.
  static constexpr int kNoticeLines = 3;
  const std::string& noticeLine(int line) const { return noticeLines_[line]; }

 protected:
  // One text of screen 47 with no line, attribute or item.
  void showNoticeField(const std::string& text, int field);
  // A PlayChange, PlayModeChange, SendControl or metadata event in either
  // notice state; null when consumed, else the message for running.
  const Msg* noticeCommonEvent(const Msg* msg, int modeAtEntry);
  // The error text split over lines 2 and 3 at its first sentence end.
  void splitErrorText(const std::string& text);
  void errorMessageErrorMsg(const Msg& msg);
  void errorMessagePartyUnsupported(const Msg& msg);
  const Msg* errorMessageNetwork(const Msg* msg);
  void drawErrorNotice();
  void drawInactivityNotice();

 private:
  // Kept between visits until overwritten.
  std::string noticeLines_[kNoticeLines];
  int errorMode_ = 0;
  // Set by the first notice of a visit, cleared at its exit.
  bool noticeSet_ = false;
  bool networkNotice_ = false;
  // The station the listener was away from, read when inactivity began.
  std::string inactiveChannel_;
  int inactivityMode_ = 0;

  // ---- The keypad menu ----
  // The language of every text on the keypads; made before the screens,
  // whose constructors translate.
  Locale locale_;
  MXMainMenu mainMenu_;
};

// What the machine draws, on the source's own display (125:0:121, both
// streams).
std::shared_ptr<QuilDisplay> SYSPROXY_MakeDisplay(int srcNumber);
// The answer to ECHO: event id to 0:0:127 on the port the ECHO came in on.
void SYSPROXY_SendEchoReply(QuilDisplay& display, int id, int port);
// The answer to CAPABILITY_REQUEST: the text "L" with attribute 28.
void SYSPROXY_SendCapabilities(QuilDisplay& display, int srcNumber);

// The bus address rules of the intake.
// A keypad address whose first event creates a UI machine.
bool SYSPROXY_IsUiKeypad(const QuilAddress& address);
// Address bytes strovel creates machines for; above them a UI machine would
// publish outside the tree's path range.
constexpr uint8_t kMaxUiAddressByte = 250;
