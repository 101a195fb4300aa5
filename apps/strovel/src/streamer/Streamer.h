// The root menu provider of strovel and the front of its streamer logic.
// Every keypad UI calls the one Streamer with its own StreamSession; for each
// call the Streamer decides who answers: the menu screen that owns the
// session's current menu (currentMx), or the streaming module, in which case
// the request becomes a StreamerTask for the task processor, answered later
// by the module task as a status event to the machine named like the session.
//
// The Streamer also keeps the provider mode and play state, the history of
// the session that started the current stream with its breadcrumb text, the
// per-provider restore rows in the variable tree, and the names of the
// machines that receive its broadcasts. The module link and the task
// processor come from the concrete class.
#pragma once

#include <string>
#include <vector>

#include "BreadCrumb.h"
#include "MXPandoraOptionsMenu.h"
#include "MainMenu.h"
#include "MenuExtension.h"
#include "Msg.h"
#include "QVTree.h"
#include "StreamSession.h"
#include "StreamerJob.h"
#include "StreamerRestoreObject.h"
#include "StreamerTask.h"
#include "StreamerUtil.h"
#include "StrovelCodes.h"

class BcModule;
class BcNetworkSettings;
class BcWiFiState;

// A provider mode and its name.
struct IntText {
  int value = 0;
  std::string text;
  // The value and its provider name (empty for a mode without one).
  void set(int mode);
};

class Streamer : public MenuExtension, public TopLevel {
 public:
  using QVAirPlayPassword = ::QVAirPlayPassword;
  using QVBuildNumberString = ::QVBuildNumberString;

  static constexpr const char* kSessionName = "Streamer";
  static constexpr const char* kNowPlayingSessionName = "Streamer::nowPlayingSession_";
  // Restore rows and the leaves of the last-played record.
  static const QVPath kLastPlayedBreadCrumbPath;  // 6.3.7.10
  static const QVPath kLastProviderModePath;      // 6.3.7.11
  static const QVPath kProviderLastPlayedPath;    // 6.3.7.12.i
  enum RestoreLeaf : unsigned char {
    RestoreLeaf_Title = 0,
    RestoreLeaf_Url = 1,
    RestoreLeaf_MimeType = 2,
    RestoreLeaf_BreadCrumb = 3,
    RestoreLeaf_PlayId = 4,
  };

  // Becomes the one Streamer (theStreamer) and the Streamer the menu screens
  // reach through their services. tree and mainMenu are the program's unless
  // a test hands in its own.
  explicit Streamer(const std::string& name, QVTree& tree = theQVTree,
                    MainMenu& mainMenu = MainMenu::instance());
  ~Streamer() override;
  Streamer(const Streamer&) = delete;
  Streamer& operator=(const Streamer&) = delete;

  // ---- Menu-extension slots ----
  using MenuExtension::title;
  virtual std::string title(StreamSession& session);
  const std::string info(StreamSession& session) override;
  void getList(unsigned start, unsigned count, int reqId, StreamSession& session) override;
  void goBack(unsigned n, int reqId, StreamSession& session) override;
  void goHome(int reqId, StreamSession& session) override;
  void setUserText(unsigned index, const std::string& text, StreamSession& session) override;
  std::string getUserText(unsigned index, StreamSession& session) override;
  bool isUserTextHidden(unsigned index, StreamSession& session) override;
  void sendControl(int control, int reqId, StreamSession& session) override;
  // The same, giving back the task it queued.
  StreamerTask queueControl(int control, int reqId, StreamSession& session);
  void selectItem(int n, int reqId, StreamSession& session) override;
  int type() override { return 0; }
  int selectedChoiceId(StreamSession& session) override;

  // ---- The Streamer's own slots ----
  // Stores the source number and registers the list-variable hooks.
  virtual void setSourceNumber(int n);
  virtual BcModule& bcModule() = 0;
  virtual void setProviderMode(int mode);
  virtual void setUnderlyingProviderMode(int mode);
  virtual void setPlayState(int state);
  // A character the module cannot jump to answers JumpStatus failed at once.
  virtual void jump(char c, int reqId, StreamSession& session);
  virtual void linesPerPage(unsigned n, int reqId, StreamSession& session);
  virtual void goToPlayView(int reqId, StreamSession& session);
  virtual bool optionsMenu(int reqId, StreamSession& session);
  virtual bool isInPandoraOptions(StreamSession& session);
  virtual std::vector<std::string> mxHelp(StreamSession& session);
  virtual std::string mxVerboseHelp(StreamSession& session);
  // The task processor: takes a task into its queue (StreamerTaskProc's
  // queueTask), and takes a message for its own machine.
  virtual void queueOnTaskProc(const StreamerTask& task) = 0;
  virtual void postToTaskProc(const Msg& msg) = 0;

  // ---- Identity and sessions ----
  StreamSession& session() { return session_; }
  // The history of the session that started the stream, for a client to
  // take over. While nothing has played from a list it is the top menu alone,
  // its rows as the top menu has them at this moment.
  StreamSession& getNowPlayingSession();
  // A session's top level: the main-menu screen's rows (none before the
  // system machine has given the Streamer that screen).
  void openTopLevel(StreamSession& session) final;
  // A client's session (a keypad's, the system machine's) holds the client's
  // own copies of the module's lists; from add until remove, each play id
  // the module reports is marked in them as in the Streamer's own.
  void addClientSession(StreamSession& session);
  void removeClientSession(StreamSession& session);
  // The module is out of reach: whatever it shows once it is back (its home
  // list after a restart or a power cycle), the path the Streamer's own
  // session mirrors no longer holds. The session goes back to its top level,
  // so a client's next browse walks the module to the client's path again
  // before it reads a list. Called once the module's tasks have ended: a
  // walking task that ends leaves its session's path in the Streamer's.
  void forgetModulePath();
  int sourceNumber() const { return sourceNumber_; }
  bool isPandoraAvailable() const { return pandoraAvailable_; }
  void setPandoraAvailable(bool available) { pandoraAvailable_ = available; }
  // The "Pandora Options" menu the OptionsMenu task opens, and its rating
  // rows, which the keypad's context-menu key switches.
  MXPandoraOptionsMenu& pandoraOptionsMenu() { return pandoraOptionsMenu_; }
  void setPandoraRatingEnabled(bool enabled) { pandoraOptionsMenu_.setRatingEnabled(enabled); }

  // ---- Delegation ----
  // The main-menu screen at the top of a session, else the screen of the
  // row that opened the session's current menu (this Streamer for module
  // lists).
  MenuExtension* currentMx(StreamSession& session);
  std::vector<MXButton> mxButtons(StreamSession& session);
  unsigned previousSelectedId(StreamSession& session) { return session.previousSelectedId(); }
  std::string sessionTitle(StreamSession& session) { return session.title(); }

  // ---- Tasks and broadcasts ----
  // Queues the task and gives back a copy, whose request an asker may keep
  // (StreamerJob).
  StreamerTask queueTask(StreamerTaskType type, StreamSession& session, int reqId, int d1 = 0,
                         int d2 = 0, const std::string& string1 = "",
                         const std::string& string2 = "");
  StreamerTask queueTaskDefault(StreamerTaskType type, int reqId = 0, int d1 = 0, int d2 = 0,
                                const std::string& string1 = "", const std::string& string2 = "");
  // Names are not checked for duplicates: a name subscribed twice gets every
  // broadcast twice.
  void subscribe(const std::string& machineName) { subscribers_.push_back(machineName); }
  const std::vector<std::string>& subscribers() const { return subscribers_; }
  // To every subscribed machine that is registered and working, in order.
  void broadcast(const Msg& msg);
  void broadcastList(const std::vector<Msg>& messages);

  // ---- Request wrappers (reqID 0, on the Streamer's own session) ----
  void pollModule();
  void refreshDeviceName();
  void refreshWiFiCfg(int item);
  void setWiFiCfgString(int item, const std::string& value);
  void setWiFiCfgValue(int item, int value);
  void applyWiFiCfg();
  void refreshNetworkCfg(int item);
  void setNetworkCfg(const BcNetworkSettings& settings);
  void setLanguage(int language, int reqId, StreamSession& session);
  // Writes the module's device name, then broadcasts DeviceNameStatus.
  void setDeviceName(const std::string& name);

  // ---- Module state ----
  std::string currStreamTitle();
  std::string currStreamUrl();
  int currStreamMimeType();
  const BcNetworkSettings& networkSettings();
  const BcWiFiState& wifiState();
  bool isAirPlayStreaming();
  std::string modulePlayId();

  // ---- Provider modes ----
  int providerMode() const { return providerMode_.value; }
  int underlyingProviderMode() const { return underlyingProviderMode_.value; }
  const std::string& providerModeText() const { return providerMode_.text; }
  static std::string providerName(int mode) { return MainMenu::providerName(mode); }
  bool isPandoraMode() const { return providerMode() == ProviderMode_Pandora; }
  bool isSiriusMode() const { return providerMode() == ProviderMode_SiriusXM; }
  bool isLocalMediaMode() const;
  static int sourceToProviderMode(int sourceCode);
  static int providerModeToSource(int mode);
  static int providerModeToCbid(int mode);
  // Pandora (7) or SiriusXM (9) only; any other code is a broken invariant.
  bool isAccountOk(int sourceCode);

  // ---- Controls and volumes ----
  void masterVolume(uint8_t volume, StreamSession& session);
  void masterVolumeInit(uint8_t serviceId, StreamSession& session);
  void napVolumeEnable(bool enable, StreamSession& session);
  void rateTrack(int rating, int reqId, StreamSession& session);
  // Starts a stream by its URL on the Streamer's own session; its tasks join
  // the job, when one is given.
  void playStream(const std::string& title, const std::string& url, int mimeType,
                  StreamerJob* job = nullptr);
  // Each gives back the task it queued (the task of none when it queued
  // nothing), for an asker that keeps its request.
  StreamerTask airPlayAvailable(StreamSession& session);
  StreamerTask airPlayBusy(StreamSession& session);
  StreamerTask airPlayPrevent(StreamSession& session);
  // Nothing while this streamer hosts a party.
  StreamerTask airPlayAllow(StreamSession& session);
  int playState() const { return playState_.value(); }
  std::string playStateText() const { return playState_.text(); }
  void setPartyHost(bool host);
  bool isPartyHost();
  // The module's WHA zone-control status of a party guest, or none.
  void setPartyGuest(bool guest);
  bool isPartyGuest();
  bool isMuted();
  int shuffleMode();
  int repeatMode();

  // ---- Navigation ----
  // Selects the provider's top-menu row in the session's current context;
  // false, selecting nothing, when the top menu no longer offers it.
  bool selectMainMenuItem(int providerMode, StreamSession& session);
  // The id of the provider's row in the top menu as the main-menu table
  // orders it now; -1 when the table no longer offers the provider or the
  // session's current context has no such line.
  int mainMenuItemId(int providerMode, StreamSession& session);

  // ---- Breadcrumbs ----
  const std::string& breadCrumbs() const { return breadCrumbs_; }
  void packBreadCrumbs();
  // Parses a stored text into out. A damaged text gives an empty out and
  // one log line; the top-menu row's id follows the provider's current row.
  void unpackBreadCrumbs(const std::string& bcStr, BreadCrumbList& out);
  static int breadCrumbChecksum(const std::string& text) {
    return STREAMER_BreadCrumbChecksum(text);
  }
  void reconcileBreadCrumbs();
  void updateBreadCrumbs();
  // Copies the history of the session that started the stream.
  void nowPlayingSession(StreamSession& from);
  void curPlayId(const std::string& pid);
  void clearBreadCrumbs();
  bool selectNowPlayingItem(int n);
  std::string nowPlayingParentTitle() const { return nowPlayingSession_.parentTitle(); }

  // ---- Service restore ----
  void getServiceRestore(StreamerRestoreObject& o, int mode);
  // Writes the row whole or not at all: every leaf is checked first, and a
  // breadcrumb too long for its leaf is stored empty. False when nothing
  // was written.
  bool saveServiceRestore(const StreamerRestoreObject& o);
  void clearServiceRestore(int mode);
  // Saves what plays now.
  void saveServiceRestore();
  bool isRestoreValid(const StreamerRestoreObject& o);
  bool canRestore(int mode);
  // Every task it queues joins job, when one is given: the asker can take
  // the restore back whole.
  void restore(const StreamerRestoreObject& o, StreamSession& session, StreamerJob* job = nullptr);

 protected:
  // The tree the Streamer keeps its variables in.
  QVTree& tree() const { return *tree_; }
  // The list itself, for the module task that broadcasts to it.
  std::vector<std::string>* subscriberList() { return &subscribers_; }
  // The first START screen, added by the system proxy at start-up.
  MenuExtension* mainMenuScreen();
  // GoBackStatus done with the request id, to the session's machine.
  void replyGoBack(int reqId, StreamSession& session);
  // Takes the session back to a new top level and replies.
  void backToTopMenu(int reqId, StreamSession& session);
  // The 1-based top-menu line a provider's breadcrumb element points at
  // now, -1 when the provider is not in the top menu.
  int topMenuLine(int mode) const;
  QVPath restoreLeaf(int mode, RestoreLeaf leaf) const;

 private:
  bool goBackPandoraRoute(const std::string& bc, int reqId, StreamSession& session);
  bool goBackTuneInSearchRoute(int reqId, StreamSession& session);
  void goBackFromStationList(int reqId, StreamSession& session);
  // Brings the record's stream back by its URL.
  void restoreByUrl(const StreamerRestoreObject& o, StreamSession& session, StreamerJob& job);
  // The session and the now-playing history start again from the top
  // menu; the breadcrumb of that history goes with it, so that a stream
  // started from here is stored with no path unless a walk finds it one.
  void restartFromTopMenu(StreamSession& session);
  bool breadCrumbStartsWithMode(const StreamerRestoreObject& o, BreadCrumbList& list);

  QVTree* tree_;
  MainMenu* mainMenu_;
  int sourceNumber_ = 0;
  std::vector<std::string> subscribers_;
  StreamSession session_{kSessionName, *this, StreamSession::Kind::Streamer};
  StreamSession nowPlayingSession_{kNowPlayingSessionName, *this, StreamSession::Kind::Streamer};
  std::vector<StreamSession*> clientSessions_;
  bool pandoraAvailable_ = true;
  MXPandoraOptionsMenu pandoraOptionsMenu_;
  std::string breadCrumbs_;
  IntText providerMode_;
  IntText underlyingProviderMode_;
  NamedValue playState_ = STREAMER_PlayStateValue();
  std::string lastPlayId_;
};

// The one Streamer; asking before it exists is a broken invariant.
Streamer& theStreamer();
// The one Streamer, or null while there is none (start-up before the system
// machine has made it, or a program that runs without one).
Streamer* STREAMER_Find();
