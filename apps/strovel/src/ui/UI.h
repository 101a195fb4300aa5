// The UI of one bus keypad: a state machine that turns the keypad's keys and
// menu-mode events into requests on the Streamer's menus, waits for their
// replies and draws list, info, help, text-entry and now-playing screens on
// the keypad through its own display sender. It owns the keypad's browse
// session, takes part in the menu lock that lets one keypad at a time browse
// the source, and publishes the row count of its list in the tree.
//
// States: top, pending (waiting for a reply) and mint (the keys every browse
// state shares); below mint: mintLocked, menu (and its navigationPending),
// info, nowPlaying (and its npLocked), textEntry and formEntry.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "KeypadDisplay.h"
#include "MXButton.h"
#include "MenuExtension.h"
#include "MenuItem.h"
#include "QVObserver.h"
#include "QVPath.h"
#include "StateMachine.h"
#include "StateMachineTimer.h"
#include "StreamSession.h"
#include "TextEntryBuffer.h"

class UIServices;

// Bus events a keypad sends that the UI handles.
enum KeypadEvent : int {
  KeyCode_UNASSIGNED = 0,
  KeyCode_INPUT_1 = 1,
  KeyCode_INPUT_10 = 10,
  KeyCode_CHAN_UP = 14,
  KeyCode_CHAN_DOWN = 15,
  KeyCode_PREV_CHAN = 18,
  KeyCode_PLAY = 26,
  KeyCode_STOP = 27,
  KeyCode_SEARCH_FORWARD = 28,
  KeyCode_SEARCH_REVERSE = 29,
  KeyCode_PAUSE = 30,
  KeyCode_SELECT = 37,
  KeyCode_PAGE_UP = 41,
  KeyCode_PAGE_DOWN = 42,
  KeyCode_RANDOM = 46,
  KeyCode_TRACK_FORWARD = 47,
  KeyCode_TRACK_REVERSE = 48,
  KeyCode_ON = 58,
  KeyCode_OPEN = 69,
  KeyCode_DISCREET_INPUT_1 = 90,
  KeyCode_DISCREET_INPUT_5 = 94,
  PREV_RELEASE = 103,
  NEXT_RELEASE = 104,
  PLUS_RELEASE = 105,
  MINUS_RELEASE = 106,
  PREV_HOLD = 153,
  NEXT_HOLD = 154,
  PLUS_HOLD = 155,
  MINUS_HOLD = 156,
  INIT_DISPLAY = 230,
  MENU_BUTTON_RELEASE = 328,
  CHOOSE_ITEM = 453,
  MM_MAX_ITEMS = 482,
  MM_NUM_AVAILABLE = 483,
  MM_START_ITEM = 484,
  REPEAT = 486,
  MM_INDEXMODE = 489,
  MM_START_CHAR = 491,
  MM_RATE = 495,
  CONTEXT_MENU = 496,
  MM_USEFORMS = 497,
  MM_USE_BLOCK_INFO = 500,
};
// d1 of a key event while the key is held.
constexpr int kKeyHeld = 192;

// Keypad screens the UI draws.
enum KeypadScreen : int {
  Screen_NowPlaying = 47,
  Screen_Menu = 48,
  Screen_Help = 49,
  Screen_Info = 50,
};

// The system state machine's registry name.
constexpr const char* kSysMachineName = "0:0:115";

class UI : public StateMachine {
 public:
  UI(UIServices& streamer, int displayInstance, const std::string& name, const QuilAddress& address,
     int displayRoute);
  ~UI() override;

  void init() override;

  // Menu lock.
  void takeMenuLock();
  void releaseMenuLock();
  void setMenuLockTimer(int count);
  void restartMenuLockTimer();

  int displayStyle() const { return displayStyle_; }
  const QuilAddress& address() const { return address_; }
  StreamSession& session() { return streamSession_; }
  int linesPerScreen() const;

  // Observers of the keypad's tree variables; each posts one message.
  class QVOUserText : public QVOString {
   public:
    explicit QVOUserText(UI* ui) : QVOString("QVOUserText"), ui_(ui) {}
    using QVOString::notify;
    void notify(std::string value) override;

   private:
    UI* ui_;
  };
  class QVOFormEntry : public QVOString {
   public:
    QVOFormEntry(UI* ui, int field) : QVOString("QVOFormEntry"), ui_(ui), field_(field) {}
    using QVOString::notify;
    void notify(std::string value) override;

   private:
    UI* ui_;
    int field_;
  };
  class QVOPlayTime : public QVOString {
   public:
    explicit QVOPlayTime(UI* ui) : QVOString("QVOPlayTime"), ui_(ui) {}
    using QVOString::notify;
    void notify(std::string value) override;

   private:
    UI* ui_;
  };

 private:
  // State handlers.
  const Msg* topHndlr(const Msg* msg);
  const Msg* pendingHndlr(const Msg* msg);
  const Msg* mintHndlr(const Msg* msg);
  const Msg* mintLockedHndlr(const Msg* msg);
  const Msg* menuHndlr(const Msg* msg);
  const Msg* navigationPendingHndlr(const Msg* msg);
  const Msg* infoHndlr(const Msg* msg);
  const Msg* nowPlayingHndlr(const Msg* msg);
  const Msg* npLockedHndlr(const Msg* msg);
  const Msg* textEntryHndlr(const Msg* msg);
  const Msg* formEntryHndlr(const Msg* msg);

  // Support of the states.
  void setWindow(int n);
  void setDisplayStyle(int style);
  void setDisplayStyleFromKey(int d1);
  void sendButtons(const std::vector<MXButton>& buttons);
  void sendInfoScreen(int startLine);
  // The now-playing history becomes the keypad's; without one the keypad
  // stands at the top menu.
  void adoptNowPlayingSession();
  void computePageWindow(bool backward);
  void sendMenuPage(int screen, const std::vector<MenuItem>& rows, int first, int total);
  void subscribeObservers();
  // Subscribes an observer where the variable exists, and keeps the pair so
  // the destructor can unsubscribe it.
  void observe(const QVPath& path, QVObserver& observer);
  void publishVariables(const std::string& base);

  // Small helpers.
  void show(const std::string& text, int screen, int field, const std::vector<int>& attributes = {},
            int line = -1);
  void postSelf(int event, int d1 = 0, int d2 = 0, const std::string& text = std::string());
  void postToSystem(const Msg& msg);
  void sendKey(int key, int provider);
  int controlFor(int provider, int key);
  void handleTransportKey(const Msg* msg);
  void handlePauseKey();
  void wrapInfo(const std::string& text);
  void goByListType(const Msg* msg);
  void showInUse(bool withButtons);
  bool lockedElsewhere();
  bool deferIfLocked(const Msg* msg);
  int listRowCount();
  std::vector<MenuItem> currentPage();
  std::vector<MenuItem> currentChoices();
  void sendTitle();
  std::string totalChoicesPath() const;
  void chooseRow(const Msg* msg);
  void enterNowPlaying();
  void enterInfo();
  // The info screen's title, buttons and first page of text.
  void drawInfo();
  void infoCompletion(const Msg* msg);
  void promptField();
  void drawEditedText();
  // Hands a submitted field to the screen; an empty hidden field is not
  // handed over, so the screen keeps its stored text.
  void storeUserText(unsigned index, const std::string& text);
  void submitField(const std::string& text, bool fromKeypad);
  void showForm();
  void submitForm();
  std::string loadingText() const;

  HSMState pending_;
  HSMState mint_;
  HSMState mintLocked_;
  HSMState menu_;
  HSMState navigationPending_;
  HSMState info_;
  HSMState nowPlaying_;
  HSMState npLocked_;
  HSMState textEntry_;
  HSMState formEntry_;

  QuilAddress address_;
  StateMachineTimer PendingMsgTimer;
  StateMachineTimer PendingTimer;
  int pendingTimeout_;
  StateMachineTimer MenuLockTimer;
  StateMachineTimer npLockedTimer;
  StateMachineTimer minRequestTimeTimer;
  StateMachineTimer playbackDetectedTimer;
  int displayInstance_;
  UIServices& streamer_;
  StreamSession streamSession_;
  QuilDisplay display_;
  MenuItem fillerItem_;
  MenuItem emptyItem_;
  int firstRow_ = 0;
  int keypadLines_ = 5;
  int nextRow_ = 1;
  unsigned char sagScreen_ = 0;
  int sagBase_ = 0;
  int sagStart_ = 0;
  int sagCount_ = 0;
  bool sagReverse_ = false;
  TextEntryBuffer textBuffer_;
  std::vector<std::string> infoLines_;
  int infoLineCount_ = 0;
  int displayStyle_ = 0;
  int useKeypadLines_ = 0;
  char startChar_ = 0;
  int useForms_ = 0;
  bool blockInfo_ = false;
  int infoWidth_;
  int menuLockPeriod_;
  std::string loadingText_;
  int loadingScreen_ = 0;
  int loadingField_ = 0;
  QVOPlayTime playTimeObserver_;
  QVOUserText userTextObserver_;
  std::vector<std::unique_ptr<QVOFormEntry>> formEntryObservers_;
  std::vector<std::pair<QVPath, QVObserver*>> subscriptions_;
  std::map<int, std::map<int, int>> controlMaps_;
  std::vector<std::string> helpLines_;
  std::string verboseHelp_;
  std::vector<TextEntryBuffer> formBuffers_;
  int fieldIndex_ = 0;
  Msg savedMsg_;
  bool lockHeld_ = false;
  bool playbackDetected_ = false;
  // Each keypad's info screen keeps its own redraw mark and back button, so
  // one keypad's screen never decides what another's Back does.
  bool infoRedraw_ = false;
  bool infoBackButton_ = false;
};

// The process-wide menu lock; addresses packed as byte 0 | byte 1 << 8 |
// byte 2 << 16.
void takeMenuLock(int address);
void releaseMenuLock(int address);
bool isMenuLocked(int address);
int packAddress(const QuilAddress& address);

// How the program makes a keypad's UI: the services it reaches, installed
// once at start-up.
void UI_InstallServices(UIServices* services);
// Builds the UI "UI:c:z:k" for the keypad, registers it as "c:z:k" and
// initialises it (it then rests on the play screen). A keypad that has a UI
// keeps it: the existing one is returned (null when the name belongs to a
// machine that is not a UI). Null before services are installed.
UI* UI_Create(const QuilAddress& address, int sourceNumber, int displayRoute);
