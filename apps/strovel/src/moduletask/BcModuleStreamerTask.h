// The module task that carries out the Streamer's tasks on the streaming
// module: every operation drives the module with DRC keys and register
// writes through the module link and answers its requester with a Streamer
// event. An operation that needs the module's answer runs in steps, one per
// execute; the task processor calls it again (or calls processListPosition)
// when the module has answered, and every task ends with one taskDone.
//
// Browsing: each keypad browses its own copy of the module's lists (its
// StreamSession, one StreamContext per level), filled with the lines the
// module shows. The module shows one list at a time with a cursor; the
// helpers here keep the two in step: fit the module's page to the session
// (adjustLinesPerPage), move the cursor toward missing lines (scroll), enter
// a line (doSelect), walk the module to a session's path first (reconcile),
// and open a source's top list (goToSource). The Streamer's own session
// mirrors the path the module was last walked to.
//
// Log lines go to "cstrmtask".
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "BcReadTickets.h"
#include "BreadCrumb.h"
#include "MXPandoraAcctInactiveInfo.h"
#include "MXPandoraCreateStation.h"
#include "MXPandoraCreateStationInfo.h"
#include "MXPandoraInvalidCountry.h"
#include "MXPandoraInvalidLogout.h"
#include "MXPandoraOptionRenameStation.h"
#include "MXPartyInfo.h"
#include "MXPartyLeave.h"
#include "MXPartyShare.h"
#include "MXPartyShareAirPlay.h"
#include "MXPartyShareFull.h"
#include "MXPartyShareUnsupportedFmt.h"
#include "MXPartyStop.h"
#include "MXPlayOptionInfo.h"
#include "MXServerError.h"
#include "MXTuneInAcctAssociationInfo.h"
#include "MXTuneInFavoriteInfo.h"
#include "MXTuneInSearch.h"
#include "MXTuneInSearchInfo.h"
#include "MenuExtension.h"
#include "MenuItem.h"
#include "ModuleStreamerTask.h"
#include "StrovelCodes.h"

class MenuExtension;
class StreamContext;
class StreamSession;

// What the module task reaches of the Streamer beyond the task processor's
// services, installed once at start-up. Without it there is no now-playing
// session to update.
struct ModuleTaskServices {
  // The Streamer's now-playing session; null when there is none.
  StreamSession* (*nowPlayingSession)();
  // The now-playing session takes over the session's path (and the
  // breadcrumb follows).
  void (*updateNowPlaying)(StreamSession& session);
};
void STREAMER_InstallModuleTaskServices(const ModuleTaskServices& services);
void STREAMER_ResetModuleTaskServices();
const ModuleTaskServices& STREAMER_ModuleTaskServices();

// The TuneIn and party screens the module task shows for the module's own
// dialogs and for its results, built with the task.
struct ModuleTaskScreens {
  MXTuneInSearch tuneInSearch;
  MXTuneInSearchInfo tuneInSearchInfo;
  MXTuneInFavoriteInfo tuneInFavoriteInfo;
  MXTuneInAcctAssociationInfo tuneInAcctAssociationInfo;
  MXPartyShare partyShare;
  MXPartyShareFull partyShareFull;
  MXPartyShareUnsupportedFmt partyShareUnsupportedFmt;
  MXPartyShareAirPlay partyShareAirPlay;
  MXPartyStop partyStop;
  MXPartyLeave partyLeave;
  MXPartyInfo partyInfo;
  // Pandora's station flows and message results.
  MXPandoraCreateStation pandoraCreateStation;
  MXPandoraCreateStationInfo pandoraCreateStationInfo;
  MXPandoraOptionRenameStation pandoraRenameStation;
  MXPlayOptionInfo playOptionInfo;
  MXPandoraAcctInactiveInfo pandoraAcctInactive;
  MXPandoraInvalidCountry pandoraInvalidCountry;
  MXPandoraInvalidLogout pandoraInvalidLogout;
  MXServerError serverError{""};
};

// The source error texts, by code; "Unknown" for another code.
std::string STREAMER_SourceErrorText(int code);

// ---- Play controls, play options, message views and accounts ----
// What these operations reach of the Streamer beyond the task services,
// installed once at start-up; a missing entry does nothing (no options
// menu: the options menu is not available).
struct ModuleTaskPlayServices {
  // The Streamer's Pandora options menu, told the station it is for.
  MenuExtension* (*pandoraOptionsMenu)(const std::string& stationName);
  // Forgets the Streamer's restore record of a provider mode.
  void (*clearServiceRestore)(int providerMode);
};
void STREAMER_InstallModuleTaskPlayServices(const ModuleTaskPlayServices& services);
void STREAMER_ResetModuleTaskPlayServices();
const ModuleTaskPlayServices& STREAMER_ModuleTaskPlayServices();
// What the Pandora station flows reach of the Streamer beyond the play
// services, installed once at start-up; a missing entry does nothing.
struct ModuleTaskStationServices {
  // The country refused Pandora: the Streamer stops offering it.
  void (*setPandoraAvailable)(bool available);
  // A deleted station leaves no breadcrumb to restore.
  void (*clearBreadCrumbs)();
};
void STREAMER_InstallModuleTaskStationServices(const ModuleTaskStationServices& services);
void STREAMER_ResetModuleTaskStationServices();
// Whether a code is one of the Streamer's control codes (StreamerControl).
bool STREAMER_IsControlCode(long long code);

class BcModuleStreamerTask : public ModuleStreamerTask {
 public:
  // Source errors of the browse operations.
  static constexpr int kSourceErrorUsbNotAttached = 103;
  static constexpr int kSourceErrorBrowse = 105;
  // The module keeps 40 lines per page for every smaller session page.
  static constexpr unsigned kModuleLines = 40;
  // Register 73 carries the page size in one byte.
  static constexpr unsigned kMaxModuleLines = 255;
  // Scrolls while looking for a row the module has not shown yet.
  static constexpr unsigned kFirstSearchScroll = 79;
  static constexpr unsigned kNextSearchScroll = 40;
  // Play states the Streamer is told.
  static constexpr int kPlayStateNone = 0;
  static constexpr int kPlayStatePlay = 3;

  BcModuleStreamerTask(std::vector<std::string>* subscribers, BcModule* bcModule,
                       StreamerTaskProc* taskProc);
  ~BcModuleStreamerTask() override;

  // ---- Hooks ----
  // The module reported a list position: cache the page it shows and run
  // the operation's next step; true when no step is pending.
  bool processListPosition() override;
  // Ends the task with a source error: the module goes Home, the session
  // back to its top level, and the user is told (error screen for a keypad,
  // ErrorMsg for the Streamer's and the system's sessions).
  void processSourceError(int code) override;

  // ---- Browse operations ----
  void getList() override;
  void goBack() override;
  void goHome() override;
  void goTo() override;
  void jump() override;
  void linesPerPage() override;
  void selectItem() override;

  // ---- Module status, versions, AirPlay, volume and network tasks ----
  // Module status: waits for Device Status 0x21.
  void moduleStatus() override;
  // One version text into the module info file.
  void moduleVersion() override;
  // Device name; also the module watchdog's poll (WdPollModule).
  void deviceName() override;
  void devAttachStatus() override;
  void setLanguage() override;
  void initAirplay() override;
  // The AirPlay service tasks: a DRC key, then the matching stream status.
  void processAirPlayAllow() override;
  void processAirPlayAvailable() override;
  void processAirPlayBusy() override;
  void processAirPlayPrevent() override;
  // The module asks for (3) or gives back (0) external control of a target.
  void processAirPlayCtlRequest(int state, int target) override;
  void setAirTunesPasswd() override;
  void setNapVolumeEnable() override;
  void initMasterVolume() override;
  void masterVolume() override;
  void startSpotify() override;
  void whaLeaveParty() override;
  void whaGetZoneCtlStatus() override;
  void getNetworkCfg() override;
  void setNetworkCfg() override;
  void getWiFiCfg() override;
  void setWiFiCfg() override;
  // A module network or Wi-Fi notification: the waiting read's next step.
  void processNetworkChange() override;
  void processWiFiChange() override;

  // The module index names the module info file: kInfoFileBase followed by
  // the index, under the device root.
  static constexpr const char* kInfoFileBase = "/tmp/halvaine/bridgeco";
  // The board's access-point script; started detached with "stop".
  static constexpr const char* kAccessPointScript = "/etc/init.d/accessPoint";
  void setModuleIndex(int index) { moduleIndex_ = index; }
  std::string infoFilePath() const;
  // The version text for the info file: kind 1 keeps the first eight
  // characters; kind 0 gives characters 12 to 15, ".", and the four bytes of
  // the number from character 16 on (0 when there is none) in decimal, two
  // digits each; missing parts are "X".
  static constexpr int kVersionLayoutDotted = 0;
  static constexpr int kVersionLayoutPrefix = 1;
  static std::string formatVersion(const std::string& raw, int kind);
  // Sets the tag's line of the info file (tag=value), keeping the others.
  void writeInfoFile(const std::string& tag, const std::string& value);

  // ---- Breadcrumb restore (BcModuleStreamerTaskRestore.cpp) ----
  // RestoreBreadCrumb (string1 the breadcrumb): the first call rebuilds the
  // session's top menu and sends the module to the source; each module
  // answer then selects one saved level, after checking the row's text
  // against its checksum, and the last step selects or adopts the item of
  // the play id. Every answer is reported with RestoreBreadCrumbStep; a
  // failure posts RestoreBreadCrumbFailure with the text to show (empty for
  // the general one) and ends the task.
  void restoreBreadCrumb() override;
  void restoreBreadCrumbPlayId(const BreadCrumbItem& e);
  void postRestoreBreadCrumbFailure(const std::string& text);

 private:
  void startBreadCrumbRestore();
  bool selectSiriusLevel(const MenuItem& chosen);
  void nextBreadCrumbLevel();
  void selectModuleLevel(const MenuItem& item);
  void adoptPlayingItem();

 public:
  // ---- Play controls, play options, message views and accounts ----
  // Ratings of PlayOptsRateTrack.
  static constexpr int kRatingLike = 1;
  static constexpr int kRatingDislike = 2;
  // Reply status of a request the module cannot serve now.
  static constexpr int kStatusNotAvailable = 3;
  // The most Left Arrows sent to leave a Pandora message, whatever depth
  // the module's screen id claims.
  static constexpr int kMaxGoBackKeys = 20;

  void stop() override;
  void sendControl() override;
  void rateTrack() override;
  void optionsMenu() override;
  void selectPlayOption() override;
  void processPlayChange() override;
  void processCurrentPlayId(const std::string& playId) override;
  void processUPnPGetSortCaps(const std::string& caps) override;
  // Moves the module's cursor toward the play option; false when the option
  // is already under it. A list without the option, or without a position,
  // ends the task (true).
  bool playOptionsScroll(const std::string& option);

  void processMsgView(unsigned screenId, const std::string& text) override;
  void processMsgViewDone() override;
  void msgViewBail() override;
  // The source error code of the held message view; 0 for a screen that
  // has none.
  int msgViewScreenToEvent() const;

  void accountStatus() override;
  void login() override;
  void logout() override;

  // ---- Pandora stations, Pandora messages, TuneIn and party messages ----
  // The station operations drive the module's Pandora menus with keys and
  // search texts and follow its answers (message views, list positions) to
  // keep the keypad's history in step. Add and delete run in steps counted
  // across runs; a run past the last step is the module's doing and ends the
  // task. Texts typed on a keypad go to the module only when it can take
  // every character of them.
  static constexpr int kPandoraSubscriptionScreen = 230;
  static constexpr int kStationCreatedScreen = 92;
  static constexpr int kStationNoticeScreen = 499;
  void pandoraStationList() override;
  void addStation() override;
  void renameStation() override;
  void deleteStation() override;
  void pandoraCreateStation();
  void pandoraRenameStation();
  void pandoraDeleteStation();
  // Message handlers of the station flows; true when they took msgView_.
  bool pandoraCreateStationMsg();
  bool pandoraRenameStationMsg();
  // On a play change: a created station plays; true when it took it.
  bool pandoraCreateStationComplete();
  // Every Pandora message view: the handlers in turn, else the module's
  // text on the result screen.
  void pandoraMsg();
  bool pandoraSubscriptionError();
  bool pandoraNotAvailableMsg();
  bool pandoraMaxSkipsMsg();
  bool pandoraMaxStationsMsg();
  bool pandoraInvalidCountryMsg();
  void pandoraGenericMsg(const std::string& title);
  // On every list position of a browse: the module could not fetch the
  // station list; true when it took it.
  bool pandoraRetrievingStationsError();
  void tuneinSearch() override;
  // Rating a TuneIn station: 1 adds it to the favourites, 2 removes it.
  void tuneinFavorite(int rating);
  bool tuneinMsg();
  void partyMsg();
  bool partyFullMsg();
  bool partySelectedUnsupportedFmtMsg();
  // The first character of a search text the module cannot take; npos when
  // it takes them all.
  static size_t refusedSearchCharacter(const std::string& text);

 private:
  void showErrorScreen(StreamSession& session, int code, int reqId);
  void showBrowseFailed(StreamSession& session, int reqId) override;
  // The session the held task is for, or the last task's between tasks;
  // null before the first task.
  StreamSession* taskSession() const;
  // Play options: the steps of SelectPlayOption for the option.
  void choosePlayOption(const std::string& option);
  // Message views without a source error: Left Arrow to the module, then
  // ErrorMsg with the code (0: "Unknown Error") to the subscribers.
  void leaveMessage(int code);
  // An unknown or unsupported screen: one line, then as leaveMessage(0).
  void unknownMessage(const std::string& why);
  // Account answers: the Pandora status rounds, and the two ends of Login.
  void pandoraAccountStatus();
  void loginValid(StreamSession& session);
  void loginInvalid(StreamSession& session);
  void pandoraLogout();
  void siriusLogout();
  // Pandora and TuneIn helpers.
  int statusServiceId() const;
  bool statusIsPandora() const;
  // The next value of a step counter: 1 on a task's first run.
  int nextStep(int& counter) const;
  // The module's data broke a flow: one line, the task ends with its
  // failure reply.
  void abandonTask(const char* why);
  // Ends the held task, if any.
  void endTask();
  // An empty current level in the message's session for a screen.
  void makeRoom(StreamSession& session);
  // makeRoom, then the screen as the level's only row.
  void present(const std::string& description, MenuExtension* screen);
  // Sends the search sequence; false (and nothing sent) when the text holds
  // a character the module cannot take.
  bool sendSearchText(const std::string& text);
  void logMsgView() const;
  void copyNowPlayingInto(StreamSession& session);
  // Tells the subscribers, through the processor, that nothing plays: the
  // channel reads "STOPPED", artist, album, song and cover are empty.
  void postPlayStopped();
  // Step counters of AddStation and DeleteStation, across tasks.
  int createStep_ = 0;
  int deleteStep_ = 0;
  // Pandora AccountStatus, across tasks (abandoned ones too): whether the
  // stored user name is to be checked, and the status rounds so far.
  bool checkCredentials_ = true;
  unsigned accountRounds_ = 0;

 public:
  // ---- end of play controls, play options, message views and accounts ----

  // ---- Module firmware update (the Update task of the one-shot modes) ----
  // Pre-update (d1 4) decides from the image files whether the module needs
  // new firmware, keeps the module settings that must survive it in the
  // settings file (one module read per answer) and ends the process with a
  // status that tells the update scripts what to do; post-update (d1 3)
  // writes them back with the product's own settings. Progress goes to
  // standard output, secrets only as "[HIDDEN]".
  //
  // The exit statuses of the update runs, which the update scripts read:
  enum UpdateStatus : int {
    kUpdateDone = 0,          // pre: firmware matches; post: settings restored
    kAppDiffers = 1,          // pre: the application needs updating
    kBootLoaderDiffers = 2,   // pre: the boot loader needs updating (3: both)
    kBootLoaderImageBad = 4,  // pre: the boot-loader image cannot be read
    kAppImageBad = 5,         // pre: the application image cannot be read
    kSettingsFileUnwritable = 6,
    kUpToDateSettingsKept = 7,  // pre: firmware matches, a complete settings file is kept
    kSettingsFileUnusable = 1,  // post: the settings file is missing or holds nothing
  };
  // The pre-update flags (d2): read the module even when the images match,
  // and leave IP profile 3 as it is.
  static constexpr uint32_t kPreUpdateForce = 1;
  static constexpr uint32_t kPreUpdateKeepProfile3 = 2;
  void update() override;
  void preUpdate();
  void postUpdate();
  // 0 when both images match the module, else kAppDiffers and/or
  // kBootLoaderDiffers added, or kBootLoaderImageBad / kAppImageBad with the
  // error text set.
  int checkImageVersions(std::string& error);
  // 0 and the version text of the image file, or kind's failure code
  // (ModuleImage::Application 1, BootLoader 2) and an error text.
  int hostVersion(int kind, const std::string& file, std::string& version, std::string& error);
  // 0, or kSettingsFileUnwritable with the error text.
  int savePreUpdateConfig(const std::vector<std::string>& settings, std::string& error);
  // Writes IP profile 3 and makes it the active one; `then` follows.
  void writeProfile3Config(std::function<void()> then);
  // Writes the entries to the module, a second each, while the task holds;
  // `then` follows the last one's second.
  void writeModuleSettings(const std::map<std::string, std::string>& settings,
                           std::function<void()> then);
  // Restores the module's HWID when it is not the expected one; true when
  // it wrote it.
  bool preUpdateCheckHWID();
  // The module index (hwId) also names the settings file and the module's
  // address in IP profile 3.
  int moduleIndex() const { return moduleIndex_; }

  // ---- List walking ----
  // Writes register 73 when the module's page does not fit the session's;
  // true when it did (the operation waits for the module).
  bool adjustLinesPerPage();
  // Moves the module's cursor so its next page holds the lines the session
  // page still lacks. A scroll that would start from a list position and
  // module page size the task already scrolled from ends the task with
  // source error 105.
  void scroll(const std::vector<MenuItem>& page);
  // Enters the item on the module when the cursor is on it, else scrolls
  // there once; answers selected_.
  bool doSelect(const MenuItem& item);
  // Walks the module to the task session's path; true while still walking
  // (or once the walk has ended the task). A mirror without the GoTo of a
  // source at its top says nothing of the module's list: the walk starts
  // with the GoTo of the session's source. Each level's row is found by its
  // text (rowOnModule). A path whose source cannot be reached (no GoTo to
  // it, a source the module lacks) takes the session to its top menu with
  // the error screen of a browse that failed.
  bool reconcile();
  // Puts one of this object's screens into the session's empty current
  // level and selects it.
  void addAndSelectMenuItem(const std::string& description, MenuExtension* screen);
  // Sends the module to a source's top list (a StreamSourceCode).
  void goToSource(unsigned sourceCode);
  // The module was sent Home: the Streamer's own session no longer knows
  // the path it shows.
  void forgetModulePath();

  // ---- Small helpers ----
  void copySessionContexts(StreamSession& from, StreamSession& to);
  void refreshSessionList();
  StreamSession* getNowPlayingSession();
  // The Streamer's own session; null when the Streamer has none.
  StreamSession* streamerSession();
  void setListStale(bool stale);
  void openTopMenu(StreamSession& session) override;
  bool awaitsRead(int ticket) const override;
  // The Pandora, Rhapsody and TuneIn options screens, known by their
  // untranslated titles so the test holds in every language.
  static bool isOptionsMenu(const MenuExtension* mx);
  void updateNowPlaying(StreamSession& session);

  const std::vector<std::string>& ipConfig1Names() const { return ipConfig1Names_; }
  ModuleTaskScreens& serviceScreens() { return serviceScreens_; }

 private:
  // The operation header line on "cstrmtask".
  static void logOperation(const char* name);
  // The answer to the task's requester: the event with the status and the
  // request id, unless the request was answered before.
  void reply(int event, int status = MenuReply_Done);
  // reply, then taskDone.
  void finish(int event, int status = MenuReply_Done);
  // The task has ended (a step ended it through an error).
  bool ended() const;
  // The module's list position, -1 when it reported none.
  int listPosition() const;
  // The module shows one of the dialogs that a screen of ours replaces;
  // true when it did and the task has ended.
  bool replaceModuleDialog();
  // The party screen for the dialog the module shows; null for none.
  MXPartyDialog* partyDialog();
  // The current level's rows beyond the last the module can still show
  // cannot come: the list shrank or lost its position.
  bool cannotReach(unsigned target) const;
  // Reads the module's Device Status. The module answers in the order it
  // is asked, so once this read is answered, so is everything the task sent
  // before it: a task that ends then leaves no answer of its own for the
  // next task to take. Only the answer to this read counts (its ticket).
  void readStatusAfterKeys();
  // The read is answered, or was given up (the module answers nothing):
  // the task ends, having told its request which.
  bool endsAtStatusRead();
  BcTicket statusRead_ = kNoTicket;

  // ---- Status and network task state ----
  // One module task per process, so these pass counters and the survey's
  // repeat flag outlive a task ended by its time-out, and the next task of
  // the kind goes on from there.
  int airplayPass_ = 0;
  int napVolumePass_ = 0;
  bool surveyRepeated_ = false;
  int moduleIndex_ = 0;
  // The first pass of a two-pass read: sends nothing itself, only marks it.
  bool firstPass();
  // The log line of the Wi-Fi tasks, with the pass phrase masked.
  void logWiFiTask(const char* name, const char* separator);
  void startAccessPointStop();

  // ---- Module firmware update ----
  // The pre-update run lives across the passes of its one task; the process
  // ends with it, so nothing is reset.
  struct PreUpdateRun {
    bool firstPass = true;
    int imageCheck = kImageCheckPending;
    bool validFileKept = false;
    std::vector<std::string> settings;
    size_t next = 0;
    bool profile3Written = false;
  };
  static constexpr int kImageCheckPending = 99;
  // The settings file of this module, as the device sees it.
  std::string settingsFile() const;
  // The firmware generation that picks the settings list.
  int firmwareGeneration() const;
  // The first pass: an earlier settings file is kept only when complete.
  void checkKeptSettingsFile();
  // The module's answer to the read of the current setting.
  void takeSettingAnswer();
  void requestSetting();
  // Ends the process with the status; a test's recording reportError
  // returns, and the task then ends like any other.
  void endUpdate(int status);
  void failPreUpdate(int status, const std::string& error);
  // The HWID check (and its pause), then endPreUpdate.
  void checkHWIDAndEnd();
  // The success lines, then the end with the image check's status.
  void endPreUpdate();
  PreUpdateRun preUpdate_;

  std::vector<std::string> ipConfig1Names_;
  ModuleTaskScreens serviceScreens_;
  // The walk cannot go on: one line with why, then source error 105.
  void abandonWalk(const std::string& why);
  // Selects reconcileItem_ on the module; a row not found ends the walk.
  void walkSelect();
  // The item reconcile is selecting on the module, across calls.
  MenuItem reconcileItem_;
  // The row a SelectAbsoluteItem chose, taken on its first call: the list
  // may take the module's rows before the row is entered.
  MenuItem chosenItem_;

  // Where the module's page shows a row of the session's list, by the row's
  // text: on its own line; on another line (the module's list moved);
  // not on this page (the module is to scroll to the row's line first); or
  // nowhere (the row's line shows another text, the page lacks it after a
  // scroll toward it).
  enum class RowPlace { Here, Moved, NotShown, Gone };
  RowPlace placeOnModulePage(const MenuItem& row, MenuItem& found);
  // Finds the row of the session's level (an index of its contexts) on the
  // module's page before it is selected there. Moved: the level takes the
  // module's rows and row becomes the one that bears its text there. Gone:
  // the session stands on that level, which shows the module's list as it
  // is now, it hears that the list changed, and the task ends. A list that
  // did not change is left as it is, and what is sent to the module with it.
  RowPlace rowOnModule(size_t level, MenuItem& row);
  void showChangedList(size_t level, const MenuItem& row);
};
