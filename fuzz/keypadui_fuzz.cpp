// One keypad's UI fed what reaches it in the program: key and menu-mode
// events with any data, the Streamer's replies (list, back, home, jump and
// select answers with any status), list requests of the keypad, texts the
// keypad writes, info screens, and the passing of time, which fires the
// UI's timers. The Streamer behind it changes the session as a real one
// would: a session's top level (home, and the now-playing history while it
// is only that) is a top menu of rows of every kind, a selection opens a
// level below the chosen row. No fatal check may be reachable from this.
#include <cstdint>
#include <string>
#include <vector>

#include "Locale.h"
#include "QVBranch.h"
#include "QVTree.h"
#include "QuilSetup.h"
#include "StateMachineMgr.h"
#include "StateMachineTimer.h"
#include "StreamerEvent.h"
#include "Timer.h"
#include "UI.h"
#include "UIServices.h"

// The fixture below lives for the whole run, so the leak check does not
// count what it builds as a leak of one input.
#ifdef __has_feature
#if __has_feature(address_sanitizer)
#include <sanitizer/lsan_interface.h>
// The disabler acts from its declaration to the end of the enclosing scope, so the macro has to
// stand ahead of the allocations it covers. Without the sanitizer it expands to nothing and leaves
// an empty statement.
#define FUZZ_KEEP_FIXTURE __lsan::ScopedDisabler keepFixture
#endif
#endif
#ifndef FUZZ_KEEP_FIXTURE
#define FUZZ_KEEP_FIXTURE
#endif

namespace {

// A cursor over bytes it does not own; the caller's buffer must outlive it.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool empty() const { return at_ >= size_; }
  // Past the end this gives 0 and does not move, so a step begun on the last byte still completes.
  // A final control byte of 0 becomes the first event of the table with d1 192 and d2 0.
  uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  uint16_t word() { return static_cast<uint16_t>(byte() | byte() << 8); }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

// Row flags that give every kind of row, the empty preset included.
const char* const kFlags[] = {"d", "#", "%", "p", "", "e", "s", "@", "+", "d+s"};

// Stands in for the Streamer. Row counts and row kinds are drawn from the input as sessions are
// filled, while many of the status answers are computed from the single number mode_.
class FuzzServices : public UIServices {
 public:
  // Points at a local of the running input and is null otherwise. With null, next() gives 0, so a
  // session filled while the UI is being built gets a level without rows.
  Input* input = nullptr;
  StreamSession nowPlaying{"nowPlaying", *this};

  uint8_t next() { return input ? input->byte() : 0; }
  // Opens a level of 0 to 23 rows and takes one more byte per row for its flags. If the input ends
  // midway, the remaining rows all get the first flags, "d".
  void fill(StreamSession& session) {
    StreamContext& context = session.pushContext();
    const unsigned rows = next() % 24;
    for (unsigned i = 0; i < rows; ++i) {
      // Rows 0, 3, 6 and so on carry the party text; item numbers start at 1.
      MenuItem row(i + 1, i % 3 ? "Row" : "Party name: x", nullptr);
      row.setFlags(kFlags[next() % (sizeof kFlags / sizeof kFlags[0])]);
      context.addStartChoice(row, -1);
    }
  }

  // One mode_ feeds several answers at once: 200 gives play state 0, muted, provider mode 5,
  // underlying mode 12 and a pending restore.
  int playState() const override { return mode_ % 5; }
  std::string playStateText() const override { return "STOPPED"; }
  bool isMuted() const override { return mode_ & 8; }
  std::string nowPlayingParentTitle() const override { return ""; }
  bool canRestore(int mode) const override { return mode % 2; }
  int providerMode() const override { return mode_ % 15; }
  std::string providerName(int) const override { return "Provider"; }
  int wifiConnectionStatus() const override { return mode_ == 255; }
  bool isAirPlayStreaming() const override { return true; }
  bool isModuleMuted() const override { return false; }

  std::string title(StreamSession& session) override { return session.title(); }
  std::string info(StreamSession&) override {
    return "Line one, line two\nSorry, this account is no longer active.";
  }
  void openTopLevel(StreamSession& session) override { fill(session); }
  // Moves the list start but posts no status itself. Status events come from the input as separate
  // steps, so they may arrive late, unasked or not at all.
  void getList(unsigned start, unsigned, int, StreamSession& session) override {
    session.currentContext().setStartChoice(start);
  }
  // Goes back one level, whatever count the UI asked for.
  void goBack(unsigned, int, StreamSession& session) override { session.popContext(1); }
  void goHome(int, StreamSession& session) override { session.clear(); }
  void selectItem(int n, int, StreamSession& session) override {
    // The cast turns a negative n into a huge number, so this one comparison rejects both ends; an
    // empty level rejects every n.
    if (static_cast<unsigned>(n) < session.currentContext().size()) {
      // Must come before fill(), which pushes a new level and so changes what currentContext()
      // refers to.
      session.currentContext().selectedItem(static_cast<unsigned>(n));
      fill(session);
    }
  }
  void sendControl(int, int, StreamSession&) override {}
  int selectedChoiceId(StreamSession&) override { return 0; }
  void setUserText(unsigned, const std::string&, StreamSession&) override {}
  std::string getUserText(unsigned index, StreamSession&) override {
    return index == 2 ? "null" : "text\x7f";
  }
  bool isUserTextHidden(unsigned index, StreamSession&) override { return index == 1; }
  // The two low bits of mode_ choose the buttons: 3 gives both, 4 gives none.
  std::vector<MXButton> mxButtons(StreamSession&) override {
    std::vector<MXButton> buttons;
    if (mode_ & 1) buttons.emplace_back(1, "OK");
    if (mode_ & 2) buttons.emplace_back(2, "Back");
    return buttons;
  }
  std::vector<std::string> mxHelp(StreamSession&) override {
    return std::vector<std::string>(mode_ % 6, "Help");
  }
  std::string mxVerboseHelp(StreamSession&) override { return "Verbose"; }
  void jump(char, int, StreamSession&) override {}
  void linesPerPage(unsigned lines, int, StreamSession& session) override {
    session.setLinesPerPage(lines);
  }
  // Replaces the whole of mode_, so a mode change made by the UI also alters its later answers
  // about muting, accounts, buttons and play state.
  void setProviderMode(int mode) override { mode_ = mode; }
  int underlyingProviderMode() const override { return mode_ / 16; }
  bool isLocalMediaMode() const override { return mode_ & 4; }
  bool isAccountOk(int) const override { return mode_ & 16; }
  void goToPlayView(int, StreamSession&) override {}
  bool optionsMenu(int, StreamSession&) override { return mode_ & 32; }
  void rateTrack(int, int, StreamSession&) override {}
  void setPandoraRatingEnabled(bool) override {}
  // At its top level the session is cleared on each call before it is handed out; a deeper one is
  // returned as it stands.
  StreamSession& nowPlayingSession() override {
    if (nowPlaying.atTop()) nowPlaying.clear();
    return nowPlaying;
  }
  void addClientSession(StreamSession&) override {}
  void removeClientSession(StreamSession&) override {}
  bool selectNowPlayingItem(unsigned) override { return mode_ & 64; }
  void airPlayPrevent(StreamSession&) override {}
  void airPlayBusy(StreamSession&) override {}
  void airPlayAllow(StreamSession&) override {}
  bool moduleIsPlaying() const override { return mode_ & 1; }
  bool moduleIsPaused() const override { return mode_ & 2; }
  bool moduleIsPlayEmpty() const override { return mode_ & 4; }
  bool sysInInactivityTimeout() const override { return false; }
  bool sysInErrorMessage() const override { return false; }
  bool sysServiceRestorePending() const override { return mode_ & 128; }
  bool sysOffReceived() const override { return false; }
  void sysSetInactiveAccountShown(bool) override {}
  void addUserTextNode(int, int, int) override {}

  void setMode(int mode) { mode_ = mode; }

 private:
  // Not reset between inputs: each one starts with the value the last one left.
  int mode_ = 0;
};

// Events the UI handles, picked by one byte.
const int kEvents[] = {
    KeyCode_CHAN_UP,
    KeyCode_CHAN_DOWN,
    KeyCode_PREV_CHAN,
    KeyCode_PLAY,
    KeyCode_STOP,
    KeyCode_SEARCH_FORWARD,
    KeyCode_SEARCH_REVERSE,
    KeyCode_PAUSE,
    KeyCode_SELECT,
    KeyCode_PAGE_UP,
    KeyCode_PAGE_DOWN,
    KeyCode_RANDOM,
    KeyCode_TRACK_FORWARD,
    KeyCode_TRACK_REVERSE,
    KeyCode_OPEN,
    90,
    91,
    92,
    93,
    94,
    PREV_RELEASE,
    NEXT_RELEASE,
    PLUS_RELEASE,
    MINUS_RELEASE,
    PREV_HOLD,
    NEXT_HOLD,
    PLUS_HOLD,
    MINUS_HOLD,
    MENU_BUTTON_RELEASE,
    CHOOSE_ITEM,
    MM_MAX_ITEMS,
    MM_START_ITEM,
    REPEAT,
    MM_INDEXMODE,
    MM_START_CHAR,
    MM_RATE,
    CONTEXT_MENU,
    MM_USEFORMS,
    MM_USE_BLOCK_INFO,
    5,
    487,
    488,
    StreamerEvent::GetListStatus,
    StreamerEvent::GoBackStatus,
    StreamerEvent::GoHomeStatus,
    StreamerEvent::JumpStatus,
    StreamerEvent::SelectItemStatus,
    StreamerEvent::InfoScreen,
    StreamerEvent::InfoScreenDone,
    StreamerEvent::HelpTextChange,
    StreamerEvent::InfoTextChange,
    StreamerEvent::TotalPlayTimeChange,
    StreamerEvent::MenuLockExpired,
    StreamerEvent::TextEntered,
    StreamerEvent::FormEntered,
    StreamerEvent::FormContinue,
    StreamerEvent::SiriusSelect,
    StreamerEvent::CtlNextSleepStateStatus,
};

FuzzServices& services() {
  static FuzzServices* fake = new FuzzServices;
  return *fake;
}

// Builds the fixture on the first call and returns the same UI afterwards, so UI state carries
// over from input to input.
UI& theUI() {
  static UI* ui = [] {
    // services() is first called further down in this lambda, so the fake is allocated under the
    // disabler too. Allocations made later, while inputs run, are still checked.
    FUZZ_KEEP_FIXTURE;
    static Locale locale;
    TIMER_Init();
    STROVEL_InitQuilEngine(1);
    StateMachineTimer::start();
    // A pause that returns at once, so no input waits in real time.
    DISPLAY_InstallPause({[](unsigned) {}});
    for (const char* branch : {"6", "6.3", "6.3.7", "6.3.7.7", "6.6", "6.6.4", "6.6.4.0"}) {
      theQVTree.add(QVPath(branch), new QVBranch("branch", 1), false);
    }
    UI_InstallServices(&services());
    return UI_Create({0, 3, 81}, 15, 0);
  }();
  return *ui;
}

// Several passes let events posted during handling be handled as well; the fixed number keeps
// machines that go on posting to each other from looping forever.
void runMachines() {
  for (int pass = 0; pass < 4; ++pass) theStateMachineMgr().processEvents();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  UI& ui = theUI();
  Input input(data, size);
  services().input = &input;
  // Each step takes at least its control byte, and the cap of 64 bounds the time a long input can
  // use.
  for (int steps = 0; steps < 64 && !input.empty(); ++steps) {
    const uint8_t control = input.byte();
    // The two low bits pick the kind of step, leaving bits 2 and 3 as options: 4 is an event with
    // a text, 9 a list request with the top bit of d1 set.
    switch (control % 4) {
      case 0: {  // an event
        // The byte is reduced by the table's length, so adding or moving entries in kEvents
        // changes what saved inputs do.
        Msg msg(kEvents[input.byte() % (sizeof kEvents / sizeof kEvents[0])], 0, 0);
        // A byte divisible by 4 gives 192 and takes no second one; otherwise the next byte gives 0
        // to 7. Thus 4 gives 192, while 5 followed by 13 gives 5.
        msg.d1 = input.byte() % 4 == 0 ? 192 : input.byte() % 8;
        msg.d2 = input.byte() % 4;
        if (control & 4)
          msg.sData = std::string(input.byte() % 70, static_cast<char>('a' + input.byte() % 26));
        ui.post(msg);
        break;
      }
      case 1: {  // a list request of the keypad
        // One byte lands in bits 16 to 23 and one in bits 0 to 7. Control 9 with two bytes of 5
        // gives 0x80050005, which is negative once cast to int.
        const uint32_t d1 = (control & 8 ? 0x80000000u : 0) |
                            static_cast<uint32_t>(input.byte()) << 16 | input.byte();
        // The low half stays within 0 to 39: a byte of 50 gives 10.
        const uint32_t d2 = static_cast<uint32_t>(input.byte()) << 16 | (input.byte() % 40);
        ui.post(Msg(StreamerEvent::StreamerSagGo, static_cast<int>(d1), static_cast<int>(d2)));
        break;
      }
      case 2:  // time passes: up to about 3 minutes
        // Time moves in whole batches of 50 ticks, so 120 runs three batches, 150 ticks, and 0
        // runs none.
        for (int ticks = input.word() % 18500; ticks > 0; ticks -= 50) {
          for (int t = 0; t < 50; ++t) TIMER_Tick();
          TIMER_MainTimerUpdate();
          // Run after every batch, so that what a timer sets off is handled before the clock moves
          // further.
          runMachines();
        }
        break;
      // Sends the UI nothing; it meets the new answers when it next asks.
      default: services().setMode(input.byte()); break;
    }
    runMachines();
  }
  // The fake outlives this call but the Input does not, so the pointer is cleared before
  // returning.
  services().input = nullptr;
  return 0;
}
