/*
 * Turns one keypad's keys and menu events into requests to the shared streamer services and draws
 * the answers on that keypad. UI_Create builds and registers the machine, and init() subscribes
 * its tree observers before starting it on the play screen. A handler that asks for a list moves
 * to pending_, where the reply's status message and the type of the selected item decide the next
 * state. A handler returns null for a message it has consumed and the message itself to pass it to
 * the parent state. The observers just post messages, so tree changes go through the same handlers
 * as keys.
 */
#include "UI.h"

#include "FatalReport.h"
#include "Locale.h"
#include "ProjQuilVar.h"
#include "QVBranch.h"
#include "QVInteger.h"
#include "QVTree.h"
#include "StateMachineMgr.h"
#include "StreamerEvent.h"
#include "StringUtils.h"
#include "StrovelCodes.h"
#include "UIServices.h"
#include "dbstrm.h"

namespace {

// A UI keeps a reference to this object from its construction on, so the services must outlive the
// UIs built with them.
UIServices* installedServices = nullptr;

// Timer counts in 10 ms ticks.
constexpr int kPendingTimeout = 6000;
// 100 ticks are one second: a reply that comes sooner leaves pending_ before any loading text is
// drawn.
constexpr unsigned kLoadMessageDelay = 100;
constexpr int kMenuLockPeriod = 3000;
// Playback counts as detected until three seconds pass without a new play time.
constexpr unsigned kPlaybackDetectedPeriod = 300;

// Wrap width when each line has a display field of its own; block mode sends wider pieces to a
// single field.
constexpr int kInfoWidth = 30;
constexpr int kBlockInfoWidth = 200;
constexpr int kDefaultLinesPerScreen = 5;
constexpr int kInfoLinesPerPage = 4;
// Fields of the info lines, the title, the help text, the soft buttons and
// the block-mode info line.
constexpr int kInfoFields[kInfoLinesPerPage] = {4, 5, 8, 10};
constexpr int kButton1Field = 29;
constexpr int kButton2Field = 27;
constexpr int kBlockInfoField = 30;

const char* const kUiBranch = "6.3.7.7";
const char* const kTotalPlayTime = "6.3.7.3";
// Joining a party writes kPartyMode to this variable as well as to the streamer, so the two agree.
const char* const kProviderModeVariable = "6.3.9";
const char* const kPartyNameLabel = "Party name:";
constexpr int kPartyMode = 13;

// StreamerControl codes the keys give beyond the tables.
constexpr int kControlShuffleToggle = 17;
constexpr int kControlRepeatToggle = 21;
constexpr int kControlMuteOn = 7;
// The pause entry of the SiriusXM row. handlePauseKey() compares against it and sends mute-on in
// its place.
constexpr int kControlSiriusPause = 8;

// What the transport keys send per provider, in the key order 26, 27, 30,
// 14, 15, 28, 29, 47, 48.
constexpr int kTransportKeys[] = {
    KeyCode_PLAY,           KeyCode_STOP,          KeyCode_PAUSE,
    KeyCode_CHAN_UP,        KeyCode_CHAN_DOWN,     KeyCode_SEARCH_FORWARD,
    KeyCode_SEARCH_REVERSE, KeyCode_TRACK_FORWARD, KeyCode_TRACK_REVERSE};
// controls[i] belongs to kTransportKeys[i], so a new key needs an entry at the same position in
// both tables.
struct ControlRow {
  int provider;
  int controls[9];
};
// Columns may repeat a code on purpose: Pandora holds 3 for both stop and pause, so its stop key
// sends the pause code. A 0 entry is not filtered out by sendKey().
constexpr ControlRow kControlTable[] = {
    {ProviderMode_AirPlay, {1, 2, 3, 5, 4, 0, 0, 5, 4}},
    {ProviderMode_MediaServer, {1, 2, 3, 5, 4, 5, 4, 5, 4}},
    {ProviderMode_Pandora, {1, 3, 3, 5, 0, 0, 0, 5, 0}},
    {ProviderMode_SiriusXM, {1, 2, 8, 5, 4, 0, 0, 5, 4}},
    {ProviderMode_TuneIn, {1, 2, 3, 5, 4, 0, 0, 5, 4}},
    {ProviderMode_Usb, {1, 2, 3, 5, 4, 5, 4, 5, 4}},
    {ProviderMode_VTuner, {1, 2, 3, 5, 4, 0, 0, 5, 4}},
    {ProviderMode_Party, {1, 2, 3, 5, 4, 0, 0, 5, 4}},
    {ProviderMode_LocalService, {1, 3, 3, 5, 4, 0, 0, 5, 4}},
};

}  // namespace

// Affects UIs created afterwards; those already built keep the reference they were given.
void UI_InstallServices(UIServices* services) { installedServices = services; }

UI* UI_Create(const QuilAddress& address, int sourceNumber, int displayRoute) {
  if (!installedServices) return nullptr;
  // A keypad has one UI for the life of the program.
  const std::string keypad = QUILADDR_Text(address);
  // A status() of 0 means the name is registered. The registry key is the bare keypad text, while
  // the machine's own name carries the "UI:" prefix.
  StateMachine* existing = theStateMachineMgr().get(keypad);
  // On a repeated call the source number and display route are ignored, because the first UI is
  // kept as it was built.
  if (existing->status() == 0) return dynamic_cast<UI*>(existing);
  UI* ui = new UI(*installedServices, sourceNumber, "UI:" + keypad, address, displayRoute);
  theStateMachineMgr().add(keypad, ui);
  ui->init();
  return ui;
}

// The parent given to each state fixes where unconsumed messages go: menu_ hands on to mint_, and
// mint_ to top. pending_ hangs directly below top, beside mint_, so a transport key pressed during
// a wait does not reach mintHndlr and is dropped by top.
UI::UI(UIServices& streamer, int displayInstance, const std::string& name,
       const QuilAddress& address, int displayRoute)
    : StateMachine(name, address.controller, address.zone, address.keypad, &UI::topHndlr, 0),
      pending_("pending", &top, &UI::pendingHndlr),
      mint_("mint", &top, &UI::mintHndlr),
      mintLocked_("mintLocked", &mint_, &UI::mintLockedHndlr),
      menu_("menu", &mint_, &UI::menuHndlr),
      navigationPending_("navigationPending", &menu_, &UI::navigationPendingHndlr),
      info_("info", &mint_, &UI::infoHndlr),
      nowPlaying_("nowPlaying", &mint_, &UI::nowPlayingHndlr),
      npLocked_("npLocked", &nowPlaying_, &UI::npLockedHndlr),
      textEntry_("textEntry", &mint_, &UI::textEntryHndlr),
      formEntry_("formEntry", &mint_, &UI::formEntryHndlr),
      address_(address),
      PendingMsgTimer("PendingMsgTimer"),
      PendingTimer("PendingTimer"),
      pendingTimeout_(kPendingTimeout),
      MenuLockTimer("MenuLockTimer"),
      npLockedTimer("npLockedTimer"),
      minRequestTimeTimer("minRequestTimeTimer"),
      playbackDetectedTimer("playbackDetectedTimer"),
      displayInstance_(displayInstance),
      streamer_(streamer),
      streamSession_(QUILADDR_Text(address), streamer),
      display_(address.controller, address.zone, address.keypad, displayInstance, displayRoute),
      textBuffer_(""),
      infoWidth_(kInfoWidth),
      menuLockPeriod_(kMenuLockPeriod),
      playTimeObserver_(this),
      userTextObserver_(this),
      helpLines_(3),
      formBuffers_(3, TextEntryBuffer("")) {
  // Both placeholder rows carry the empty-preset flag and differ in their text alone.
  fillerItem_ = MenuItem(1, " ", nullptr);
  fillerItem_.setFlags(std::string(1, MenuItem::kEmptyPreset));
  emptyItem_ = MenuItem(1, "--- empty ---", nullptr);
  emptyItem_.setFlags(std::string(1, MenuItem::kEmptyPreset));
  // While this keypad waits between parts of a list, its own messages wait.
  display_.pause().holdDuringWaits(this);
  // The streamer is given the session that lives inside this object, so the destructor has to take
  // it out again.
  streamer_.addClientSession(streamSession_);
  // Flattens the table for lookup by provider and key. For the Usb row, i = 5 stores 5 under
  // KeyCode_SEARCH_FORWARD.
  for (const ControlRow& row : kControlTable) {
    for (size_t i = 0; i < sizeof kTransportKeys / sizeof kTransportKeys[0]; ++i) {
      controlMaps_[row.provider][kTransportKeys[i]] = row.controls[i];
    }
  }
  // These are the play screen's state and its ancestors, the path a play time message can climb
  // while that screen is up.
  for (HSMState* state : {&top, &mint_, &nowPlaying_})
    state->setQuiet(StreamerEvent::TotalPlayTimeChange, true);
  // What the keypad types may be a password: its messages are never traced.
  for (HSMState* state : {&top, &pending_, &mint_, &mintLocked_, &menu_, &navigationPending_,
                          &info_, &nowPlaying_, &npLocked_, &textEntry_, &formEntry_}) {
    state->setQuiet(StreamerEvent::TextEntered, true);
    state->setQuiet(StreamerEvent::FormEntered, true);
  }
}

// The tree outlives the keypads' machines: no observer of this UI may stay
// behind in it.
UI::~UI() {
  // Must happen in the destructor body, because streamSession_ itself is destroyed once the body
  // ends.
  streamer_.removeClientSession(streamSession_);
  // A path may have left the tree since observe() stored it, hence the test before unsubscribing.
  for (auto& subscription : subscriptions_)
    if (theQVTree.exists(subscription.first))
      theQVTree.unsubscribe(subscription.first, *subscription.second);
  const std::string userText = "9." + std::to_string(address_.controller) + "." +
                               std::to_string(address_.zone) + "." +
                               std::to_string(address_.keypad) + ".5";
  // Comes after the loop above: with the node already gone, the exists() test there would skip the
  // unsubscribe. The form field nodes and the published row count are left in the tree.
  if (theQVTree.exists(QVPath(userText))) theQVTree.remove(QVPath(userText));
}

// start() comes last, so the subscriptions are in place when top's START moves the machine to the
// play screen.
void UI::init() {
  StateMachine::init();
  subscribeObservers();
  observe(QVPath(kTotalPlayTime), playTimeObserver_);
  start();
}

// A missing path is passed over silently, so the node has to exist before this call. The raw
// pointer is kept until destruction, so the observer must live as long as the UI.
void UI::observe(const QVPath& path, QVObserver& observer) {
  if (!theQVTree.exists(path)) return;
  theQVTree.subscribe(path, observer, true);
  subscriptions_.emplace_back(path, &observer);
}

// For controller 1, zone 2, keypad 3 the user text is 9.1.2.3.5 and the form fields are
// 9.1.2.3.7.0 to 9.1.2.3.7.2.
void UI::subscribeObservers() {
  const std::string node = "9." + std::to_string(address_.controller) + "." +
                           std::to_string(address_.zone) + "." + std::to_string(address_.keypad);
  // Has to precede the observe() call for the same node, which does nothing when the node is
  // absent.
  streamer_.addUserTextNode(address_.controller, address_.zone, address_.keypad);
  observe(QVPath(node + ".5"), userTextObserver_);
  // The three fields match the sizes given to helpLines_ and formBuffers_ in the constructor.
  for (int field = 0; field < 3; ++field) {
    // Held by unique_ptr so that an observer's address stays valid when the vector grows; the tree
    // and subscriptions_ both refer to it.
    formEntryObservers_.emplace_back(new QVOFormEntry(this, field));
    observe(QVPath(node + ".7." + std::to_string(field)), *formEntryObservers_.back());
  }
  publishVariables(kUiBranch);
}

// Goes down one level per address part, creating a missing parent before its child: for 1, 2, 3 it
// makes base.1, base.1.2, base.1.2.3 and then the leaf base.1.2.3.0. Nodes already present are
// reused, so a UI built again for the same keypad finds its old entry.
void UI::publishVariables(const std::string& base) {
  // Without the schema's UI branch there is nowhere to publish.
  if (!theQVTree.exists(QVPath(base))) return;
  std::string path = base;
  for (int level : {address_.controller, address_.zone, address_.keypad}) {
    path += "." + std::to_string(level);
    if (!theQVTree.exists(QVPath(path)))
      theQVTree.add(QVPath(path), new QVBranch("UIEntry", 1), false);
  }
  path += ".0";
  if (!theQVTree.exists(QVPath(path))) {
    theQVTree.add(QVPath(path), new QVInteger(0, "totalChoices", 1, 4, 0, 0x7fffffff), false);
  }
}

// Must give the same path that publishVariables() builds from kUiBranch.
std::string UI::totalChoicesPath() const {
  return std::string(kUiBranch) + "." + std::to_string(address_.controller) + "." +
         std::to_string(address_.zone) + "." + std::to_string(address_.keypad) + ".0";
}

// Posting leaves the handling to whichever state the machine is in when the message is taken up.
void UI::QVOUserText::notify(std::string value) {
  Msg msg(StreamerEvent::TextEntered, 0, 0);
  msg.sData = value;
  ui_->post(msg);
}

// d1 carries the field index, which is how one event serves all the form fields.
void UI::QVOFormEntry::notify(std::string value) {
  Msg msg(StreamerEvent::FormEntered, field_, 0);
  msg.sData = value;
  ui_->post(msg);
}

// An empty value is passed on too: topHndlr reads it as the end of playback.
void UI::QVOPlayTime::notify(std::string value) {
  Msg msg(StreamerEvent::TotalPlayTimeChange, 0, 0);
  msg.sData = value;
  ui_->post(msg);
}

// ---- Support --------------------------------------------------------------------

int UI::linesPerScreen() const { return useKeypadLines_ ? keypadLines_ : kDefaultLinesPerScreen; }

// nextRow_ counts from 1 and firstRow_ from 0, so setWindow(1) gives 1 and 0, the top of the list.
void UI::setWindow(int n) {
  nextRow_ = n;
  firstRow_ = n - 1;
}

// The session holds its own copy of the style, so change it through here to keep the two equal.
void UI::setDisplayStyle(int style) {
  displayStyle_ = style;
  streamSession_.setDisplayStyle(style);
}

// Zero gives style 1 and any other value style 2. mintHndlr depends on this when it reposts the
// menu key with d1 = 1 to stay in style 2.
void UI::setDisplayStyleFromKey(int d1) { setDisplayStyle(d1 ? 2 : 1); }

void UI::show(const std::string& text, int screen, int field, const std::vector<int>& attributes,
              int line) {
  sendMultiFieldDisplay(display_, text, displayInstance_, screen, field, line, attributes, 0);
}

void UI::postSelf(int event, int d1, int d2, const std::string& text) {
  Msg msg(event, d1, d2);
  msg.sData = text;
  post(msg);
}

// Without a registered system machine the message is dropped.
void UI::postToSystem(const Msg& msg) {
  StateMachine* sys = theStateMachineMgr().get(kSysMachineName);
  if (sys->status() == 0) sys->post(msg);
}

std::string UI::loadingText() const { return tr("Loading") + "..."; }

// Both fields are written even when a button is missing, so an empty text wipes a label left by
// the previous screen. Ids other than 1 and 2 are logged but not drawn, and the last of two equal
// ids wins.
void UI::sendButtons(const std::vector<MXButton>& buttons) {
  std::string first, second;
  for (const MXButton& button : buttons) {
    cui << "BUTTON: " << button.id() << " is " << button.text() << std::endl;
    if (button.id() == 1) first = button.text();
    if (button.id() == 2) second = button.text();
  }
  show(first, Screen_Info, kButton1Field);
  show(second, Screen_Info, kButton2Field);
}

// Uses the width and mode in force now. A later MM_USE_BLOCK_INFO changes neither the lines nor
// the count already stored; the text must be wrapped again.
void UI::wrapInfo(const std::string& text) {
  infoLines_.clear();
  infoLineCount_ =
      StringUtils::splitString(text, infoLines_, static_cast<unsigned>(infoWidth_), blockInfo_);
}

// startLine counts from 0 and matters in paged mode alone; block mode sends the whole text at
// once.
void UI::sendInfoScreen(int startLine) {
  if (blockInfo_) {
    const int count = static_cast<int>(infoLines_.size());
    // All pieces go to one field, so the start and end marks are what delimit the text. A single
    // piece carries both marks, and an empty list sends nothing.
    for (int j = 0; j < count; ++j) {
      std::vector<int> attributes;
      if (j == 0) attributes.push_back(kAttrScreenStart);
      if (j == count - 1) attributes.push_back(kAttrScreenEnd);
      show(infoLines_[j], Screen_Info, kBlockInfoField, attributes);
    }
    return;
  }
  int i = 0;
  for (; i < kInfoLinesPerPage && startLine + i < infoLineCount_; ++i) {
    std::vector<int> attributes;
    if (i == 0) {
      attributes.push_back(kAttrScreenStart);
      if (startLine == 0) attributes.push_back(kAttrTextStart);
    }
    if (i == kInfoLinesPerPage - 1) {
      attributes.push_back(kAttrScreenEnd);
      if (infoLineCount_ == startLine + i + 1) attributes.push_back(kAttrTextEnd);
    }
    show(infoLines_[startLine + i], Screen_Info, kInfoFields[i], attributes);
  }
  for (; i < kInfoLinesPerPage; ++i) {
    std::vector<int> attributes;
    // Reaching the blanking loop means the text ran out on this page, so the last row closes both
    // text and screen.
    if (i == kInfoLinesPerPage - 1) attributes = {kAttrTextEnd, kAttrScreenEnd};
    show("", Screen_Info, kInfoFields[i], attributes);
  }
}

void UI::adoptNowPlayingSession() {
  StreamSession& nowPlaying = streamer_.nowPlayingSession();
  // The keypad's session may itself be the one playing, in which case there is nothing to copy.
  if (&nowPlaying == &streamSession_) return;
  streamSession_.copyContextList(nowPlaying);
  // The stale mark goes with the list, so a copied list that is out of date is still known as
  // such.
  streamSession_.setListStale(nowPlaying.listStale());
}

int UI::listRowCount() { return static_cast<int>(streamSession_.currentContext().size()); }

std::vector<MenuItem> UI::currentPage() {
  std::vector<MenuItem> rows;
  streamSession_.currentContext().getPage(rows);
  return rows;
}

std::vector<MenuItem> UI::currentChoices() {
  std::vector<MenuItem> rows;
  streamSession_.currentContext().getChoiceList(rows);
  return rows;
}

// A provider or key outside the tables gives 0, because the map's operator[] inserts a zero entry.
// That insertion is also why this method is not const.
int UI::controlFor(int provider, int key) { return controlMaps_[provider][key]; }

void UI::sendKey(int key, int provider) {
  streamer_.sendControl(controlFor(provider, key), 0, streamSession_);
}

// ---- top --------------------------------------------------------------------------

const Msg* UI::topHndlr(const Msg* msg) {
  // The root state: it returns null for everything, so a message no lower state wanted ends here.
  switch (msg->event) {
    case Msg::START: STATE_START(&nowPlaying_); break;
    case KeyCode_ON: postToSystem(*msg); break;
    case MM_MAX_ITEMS:
      // Stored even while useKeypadLines_ is zero; linesPerScreen() then still reports the
      // default, which is what the streamer is told.
      keypadLines_ = msg->d1;
      streamer_.linesPerPage(static_cast<unsigned>(linesPerScreen()), 0, streamSession_);
      break;
    case MM_START_ITEM: {
      // The keypad sends a zero-based row split into two 16-bit halves: d2 = 0, d1 = 9 gives row
      // 10, and d2 = 1, d1 = 4 gives 65541. An all-ones value wraps to 0.
      const unsigned n =
          ((static_cast<unsigned>(msg->d2) << 16) | static_cast<unsigned>(msg->d1)) + 1;
      // The wrapped value and rows past the end of the list are ignored, leaving the window where
      // it was.
      if (n != 0 && static_cast<unsigned>(listRowCount()) >= n) setWindow(static_cast<int>(n));
      break;
    }
    case MM_INDEXMODE:
      useKeypadLines_ = msg->d1;
      streamer_.linesPerPage(static_cast<unsigned>(linesPerScreen()), 0, streamSession_);
      break;
    case MM_START_CHAR: startChar_ = static_cast<char>(msg->d1 & 0xFF); break;
    case MM_USEFORMS: useForms_ = msg->d1; break;
    case MM_USE_BLOCK_INFO:
      // Mode and wrap width change together, since wrapInfo() takes both.
      blockInfo_ = msg->d1 != 0;
      infoWidth_ = blockInfo_ ? kBlockInfoWidth : kInfoWidth;
      break;
    case StreamerEvent::TotalPlayTimeChange:
      if (msg->sData.empty()) {
        playbackDetected_ = false;
      } else {
        playbackDetected_ = true;
        // Each new play time restarts the countdown. If it runs out, the timer posts this same
        // event with no text, which clears the flag through the branch above.
        playbackDetectedTimer.stop();
        playbackDetectedTimer.post(this, Msg(StreamerEvent::TotalPlayTimeChange, 0, 0),
                                   kPlaybackDetectedPeriod);
      }
      break;
    case StreamerEvent::InfoScreen:
      // A lock that is already reported is left alone, yet the info screen comes up either way.
      if (!isMenuLocked(packAddress(address_))) takeMenuLock();
      STATE_TRANSITION(&info_);
      break;
    default: break;
  }
  return nullptr;
}

// ---- pending ----------------------------------------------------------------------

const Msg* UI::pendingHndlr(const Msg* msg) {
  // The wait ends on a status reply, on KeyCode_OPEN or on the timeout. Help and info texts that
  // arrive meanwhile are drawn without ending it.
  switch (msg->event) {
    case Msg::START: {
      PendingMsgTimer.post(this, Msg(StreamerEvent::LoadMsgDelay, 0, 0), kLoadMessageDelay);
      // The timeout is posted as KeyCode_OPEN, so it leaves by the same path as the real event;
      // the text merely tells them apart for the log.
      Msg timeout(KeyCode_OPEN, 0, 0);
      timeout.sData = "onTimer";
      PendingTimer.post(this, timeout, static_cast<unsigned>(pendingTimeout_));
      // A different timeout set beforehand holds for one wait, then the default returns.
      pendingTimeout_ = kPendingTimeout;
      return nullptr;
    }
    case Msg::EXIT:
      // Cleared so that the next wait does not show this one's loading text.
      loadingScreen_ = 0;
      loadingField_ = 0;
      loadingText_.clear();
      PendingMsgTimer.stop();
      // A timer left running would post its KeyCode_OPEN into a later state, where mintHndlr would
      // throw the user back to the play screen.
      PendingTimer.stop();
      // Waiting for an answer is no idleness of the keypad: the lock's
      // period counts again from what the wait ends on, so an answer that
      // came late in the period, or after it, is not taken off the keypad
      // at once.
      restartMenuLockTimer();
      return nullptr;
    case StreamerEvent::LoadMsgDelay:
      // Screen 0 means that no loading text was set for this wait.
      if (loadingScreen_ != 0) show(loadingText_, loadingScreen_, loadingField_, {kAttrNotice});
      return nullptr;
    case KeyCode_OPEN:
      if (msg->sData == "onTimer") {
        cstreamer << "UI::pendingHndlr(): Pending state timed out. We did not get what we expected."
                  << std::endl;
      }
      STATE_TRANSITION(&nowPlaying_);
      return nullptr;
    case StreamerEvent::HelpTextChange:
      show(msg->sData, Screen_Help, kHelpField,
           msg->d1 ? std::vector<int>{kAttrNotice} : std::vector<int>{});
      return nullptr;
    case StreamerEvent::InfoTextChange:
      wrapInfo(msg->sData);
      sendInfoScreen(0);
      return nullptr;
    case StreamerEvent::StreamerSagGo: display_.SendEndOfSagResultsEvent(true); return nullptr;
    // The wait's end starts the lock's period again.
    case StreamerEvent::MenuLockExpired: return nullptr;
    case StreamerEvent::GoBackStatus:
    case StreamerEvent::GoHomeStatus:
    case StreamerEvent::JumpStatus:
    case StreamerEvent::SelectItemStatus: goByListType(msg); return nullptr;
    default: return msg;
  }
}

// A reply that says now playing wins over the selected item's type, which is then not looked at.
void UI::goByListType(const Msg* msg) {
  if (msg->d1 == MenuReply_NowPlaying) {
    STATE_TRANSITION(&nowPlaying_);
    return;
  }
  if (msg->event == StreamerEvent::JumpStatus) {
    // The window has to move to the jump target before menu_ is entered.
    setWindow(static_cast<int>(streamSession_.currentContext().startChoice()));
  }
  const int type = streamSession_.selectedType();
  switch (type) {
    case MenuItemType_Menu: STATE_TRANSITION(&menu_); break;
    case MenuItemType_Info: STATE_TRANSITION(&info_); break;
    case MenuItemType_NowPlaying: STATE_TRANSITION(&nowPlaying_); break;
    case MenuItemType_TextEntry:
      // The keypad's MM_USEFORMS setting picks between entering fields one screen at a time and a
      // form.
      if (useForms_ == 0) {
        STATE_TRANSITION(&textEntry_);
      } else {
        STATE_TRANSITION(&formEntry_);
      }
      break;
    case MenuItemType_TextString:
      // A choice that failed (its task ended without the module's answer)
      // joins nothing: the keypad stays with the list.
      if (msg->event != StreamerEvent::SelectItemStatus || msg->d1 == MenuReply_Failed) {
        STATE_TRANSITION(&menu_);
        break;
      }
      // A list whose title holds the party label offers parties, so picking a text row there joins
      // one. Other text rows go straight to the play screen.
      if (streamSession_.title().find(kPartyNameLabel) != std::string::npos) {
        // Must precede setProviderMode(): d2 hands over the mode that was active before the party.
        postToSystem(Msg(StreamerEvent::PartyJoin, 1, streamer_.providerMode()));
        if (theQVTree.exists(QVPath(kProviderModeVariable))) {
          theQVTree.set(QVPath(kProviderModeVariable), kPartyMode, true);
        }
        streamer_.setProviderMode(kPartyMode);
      }
      STATE_TRANSITION(&nowPlaying_);
      break;
    default:
      // The list was opened by an empty preset row, which holds no list:
      // the play screen is the safe place to wait.
      cstreamer << "UI::pendingHndlr() unknown MenuItemType " << type << std::endl;
      STATE_TRANSITION(&nowPlaying_);
      break;
  }
}

// ---- mint -------------------------------------------------------------------------

const Msg* UI::mintHndlr(const Msg* msg) {
  const bool held = msg->d1 == kKeyHeld;
  switch (msg->event) {
    case MENU_BUTTON_RELEASE:
      // The key is kept in savedMsg_ before mintLocked_ is entered, and nothing is requested from
      // the streamer.
      if (isMenuLocked(packAddress(address_))) {
        savedMsg_ = *msg;
        STATE_TRANSITION(&mintLocked_);
        return nullptr;
      }
      takeMenuLock();
      setDisplayStyleFromKey(msg->d1);
      // Style 1 alone makes this keypad the current one here; the back key below does so in either
      // style.
      if (displayStyle_ == 1) {
        const uint8_t bytes[3] = {address_.controller, address_.zone, address_.keypad};
        PROJQUILVAR_SetCurrentKeypad(bytes);
      }
      // The home list is viewed from its first row, whatever row the last list had reached.
      setWindow(1);
      streamer_.goHome(0, streamSession_);
      STATE_TRANSITION(&pending_);
      return nullptr;
    case KeyCode_PREV_CHAN: {
      if (isMenuLocked(packAddress(address_))) {
        savedMsg_ = *msg;
        STATE_TRANSITION(&mintLocked_);
        return nullptr;
      }
      takeMenuLock();
      const uint8_t bytes[3] = {address_.controller, address_.zone, address_.keypad};
      PROJQUILVAR_SetCurrentKeypad(bytes);
      // A held back key takes the lock and marks the current keypad but does not navigate, so
      // holding it does not climb several levels.
      if (held) return nullptr;
      if (!streamSession_.atTop()) {
        streamer_.goBack(1, 0, streamSession_);
        STATE_TRANSITION(&pending_);
      } else if (displayStyle_ == 2) {
        // At the top level in style 2, back reopens the menu: d1 = 1 keeps style 2 when the
        // message returns to this handler.
        postSelf(MENU_BUTTON_RELEASE, 1);
      } else {
        adoptNowPlayingSession();
        STATE_TRANSITION(&nowPlaying_);
      }
      return nullptr;
    }
    case KeyCode_OPEN:
    case StreamerEvent::MenuLockExpired:
      // Closing the menu or losing the lock drops the keypad's own browse position in favour of
      // the now-playing one.
      adoptNowPlayingSession();
      STATE_TRANSITION(&nowPlaying_);
      return nullptr;
    case MM_RATE:
    case CONTEXT_MENU:
      adoptNowPlayingSession();
      STATE_TRANSITION(&nowPlaying_);
      // Posted after the transition, so that the play screen's state is the one to receive it.
      post(*msg);
      return nullptr;
    case REPEAT:
      if (streamer_.isLocalMediaMode())
        streamer_.sendControl(kControlRepeatToggle, 0, streamSession_);
      return nullptr;
    case KeyCode_RANDOM:
      if (!held && streamer_.isLocalMediaMode())
        streamer_.sendControl(kControlShuffleToggle, 0, streamSession_);
      return nullptr;
    case KeyCode_PLAY:
    case KeyCode_STOP:
    case KeyCode_SEARCH_FORWARD:
    case KeyCode_SEARCH_REVERSE:
    case KeyCode_CHAN_UP:
    case KeyCode_TRACK_FORWARD:
    case KeyCode_CHAN_DOWN:
    case KeyCode_TRACK_REVERSE: handleTransportKey(msg); return nullptr;
    case KeyCode_PAUSE: handlePauseKey(); return nullptr;
    default: return msg;
  }
}

// The provider mode is read once, so all controls sent for one key press come from the same table
// row.
void UI::handleTransportKey(const Msg* msg) {
  const bool held = msg->d1 == kKeyHeld;
  const int key = msg->event;
  const int provider = streamer_.providerMode();
  switch (key) {
    case KeyCode_PLAY:
      if (held) return;
      // In these conditions the system machine gets the request instead of the module. d1 = 1
      // stands for play, as 3 does in handlePauseKey().
      if (streamer_.sysInInactivityTimeout() || streamer_.sysInErrorMessage()) {
        postToSystem(Msg(StreamerEvent::SendControl, 1, 0));
        return;
      }
      // Both conditions are needed: a stream that claims to play but has shown no play time for
      // three seconds still gets the key.
      if (streamer_.playState() == PlayState_Play && playbackDetected_) return;
      sendKey(key, provider);
      return;
    case KeyCode_STOP: {
      if (held) return;
      // Pandora and the local service send their pause code for stop, so when already paused the
      // key is left out.
      const bool paused = streamer_.playState() == PlayState_Paused;
      if (provider == ProviderMode_Party) {
        const int underlying = streamer_.underlyingProviderMode();
        if (underlying == ProviderMode_Pandora || underlying == ProviderMode_LocalService) {
          // The Party row's stop code is 2, so the pause key is looked up to obtain 3, the code
          // these providers use for stop on their own.
          if (!paused) sendKey(KeyCode_PAUSE, provider);
        } else {
          sendKey(KeyCode_STOP, provider);
        }
      } else if (provider == ProviderMode_LocalService || provider == ProviderMode_Pandora) {
        if (!paused) sendKey(KeyCode_STOP, provider);
      } else {
        sendKey(KeyCode_STOP, provider);
      }
      return;
    }
    case KeyCode_SEARCH_FORWARD:
    case KeyCode_SEARCH_REVERSE:
      if (!held) sendKey(key, provider);
      return;
    case KeyCode_CHAN_UP:
    case KeyCode_TRACK_FORWARD:
      if (held) return;
      // A paused Pandora takes play in place of the skip, while AirPlay below gets play first and
      // then the skip.
      if (provider == ProviderMode_Pandora && streamer_.moduleIsPaused()) {
        sendKey(KeyCode_PLAY, provider);
        return;
      }
      if (provider == ProviderMode_AirPlay && streamer_.moduleIsPlayEmpty())
        sendKey(KeyCode_PLAY, provider);
      sendKey(key, provider);
      return;
    default:  // CHAN_DOWN, TRACK_REVERSE
      if (!held && provider == ProviderMode_AirPlay && streamer_.moduleIsPlayEmpty()) {
        sendKey(KeyCode_PLAY, provider);
      }
      sendKey(key, provider);
      return;
  }
}

// Works as a toggle across mute, pause and play. The order of the tests matters, since a muted
// source may also be playing.
void UI::handlePauseKey() {
  if (streamer_.sysInInactivityTimeout() || streamer_.sysInErrorMessage()) {
    postToSystem(Msg(StreamerEvent::SendControl, 3, 0));
    return;
  }
  const int provider = streamer_.providerMode();
  // Under a party, the codes come from the provider beneath it, not from the Party row.
  const int underlying =
      provider == ProviderMode_Party ? streamer_.underlyingProviderMode() : provider;
  int control;
  if (streamer_.isMuted()) {
    // Lifts the mute and sends no play code, as this branch does not look at the module's state.
    control = kControlMuteOff;
  } else if (streamer_.moduleIsPaused() || streamer_.moduleIsPlayEmpty()) {
    // Two controls go out here: play now, then mute-off at the end of the method, so playback
    // resumes audibly.
    streamer_.sendControl(controlFor(underlying, KeyCode_PLAY), 0, streamSession_);
    control = kControlMuteOff;
  } else if (streamer_.moduleIsPlaying()) {
    control = controlFor(underlying, KeyCode_PAUSE);
    const bool partyOverStream =
        provider == ProviderMode_Party &&
        (underlying == ProviderMode_TuneIn || underlying == ProviderMode_VTuner);
    // These sources are muted instead of paused. SiriusXM's table entry 8 becomes 7, and so does
    // the 3 of TuneIn or VTuner under a party; outside a party those two keep 3.
    if (control == kControlSiriusPause || partyOverStream) control = kControlMuteOn;
  } else {
    // Neither paused, empty nor playing: there is nothing to toggle, so no control is sent.
    return;
  }
  streamer_.sendControl(control, 0, streamSession_);
}
