// A keypad's UI through the engine and the Quil port: creation, the pending
// wait and its loading text, the menu lock between two keypads, list pages,
// info pages, text and form entry, and no password in any log.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>

#include "DebugStreamCapture.h"
#include "Locale.h"
#include "QVBranch.h"
#include "QVInteger.h"
#include "QVTree.h"
#include "StateMachineMgr.h"
#include "StateMachineTimer.h"
#include "StreamerEvent.h"
#include "StrovelOptions.h"
#include "StrovelStreams.h"
#include "UI.h"
#include "UITestKit.h"

// A keypad's UI lives as long as the program, so nothing destroys it or the
// tree leaves it publishes; under AddressSanitizer they are not counted as
// leaks of the test.
#ifdef __has_feature
#if __has_feature(address_sanitizer)
#include <sanitizer/lsan_interface.h>
#define UI_TEST_KEEPS_PROGRAM_LIFETIME_OBJECTS 1
#endif
#endif

namespace {

// Each test's UIs keep the services they were made with, so every test gets
// services of its own and all of them stay for the process.
std::vector<std::unique_ptr<FakeServices>> allServices;
FakeServices& services() { return *allServices.back(); }

// The keypad of the next UI a test makes. The registry forgets the UIs before
// each test, so every test numbers its keypads from the first again.
constexpr uint8_t kFirstKeypad = 81;
uint8_t nextKeypad = kFirstKeypad;

std::vector<KeypadOutput> fieldsOf(const std::vector<KeypadOutput>& all, long screen) {
  std::vector<KeypadOutput> fields;
  for (const KeypadOutput& out : all) {
    if (!out.isEvent && out.screen == screen) fields.push_back(out);
  }
  return fields;
}

bool hasEvent(const std::vector<KeypadOutput>& all, uint16_t id, uint16_t word2) {
  for (const KeypadOutput& out : all) {
    if (out.isEvent && out.id == id && out.word2 == word2) return true;
  }
  return false;
}

const KeypadOutput* findField(const std::vector<KeypadOutput>& all, long screen, long field) {
  for (const KeypadOutput& out : all) {
    if (!out.isEvent && out.screen == screen && out.field == field) return &out;
  }
  return nullptr;
}

std::vector<std::string> numberedRows(int count, const std::string& flags = "d") {
  std::vector<std::string> rows;
  for (int i = 0; i < count; ++i) rows.push_back("Row " + std::to_string(i) + "|" + flags);
  return rows;
}

}  // namespace

class UITest : public ::testing::Test {
 protected:
  void SetUp() override {
#ifdef UI_TEST_KEEPS_PROGRAM_LIFETIME_OBJECTS
    __lsan_disable();
#endif
    StateMachineTimer::start();
    nextKeypad = kFirstKeypad;
    keypad_ = port_.connect();
    ASSERT_GE(keypad_, 0);
    allServices.emplace_back(new FakeServices);
    UI_InstallServices(&services());
    STROVEL_SetMenuLockEnabled(true);
    DISPLAY_InstallPause({[](unsigned) {}});
    for (const char* branch : {"6", "6.3", "6.3.7", "6.3.7.7", "6.6", "6.6.4", "6.6.4.0"}) {
      if (!theQVTree.exists(QVPath(branch)))
        theQVTree.add(QVPath(branch), new QVBranch("branch", 1), false);
    }
  }

  // The lock is process-wide: no test leaves it to the next.
  void TearDown() override {
    for (UI* ui : made_) ui->releaseMenuLock();
#ifdef UI_TEST_KEEPS_PROGRAM_LIFETIME_OBJECTS
    __lsan_enable();
#endif
  }

  UI& makeUI() {
    const QuilAddress address = {0, 3, nextKeypad++};
    UI* ui = UI_Create(address, 15, 0);
    made_.push_back(ui);
    runMachines();
    return *ui;
  }

  std::vector<KeypadOutput> drain(int waitMs = 100) { return readKeypad(port_, keypad_, waitMs); }

  Locale locale_;
  QuilPortHarness port_;
  int keypad_ = -1;
  std::vector<UI*> made_;
};

TEST_F(UITest, CreationRegistersTheUIAndDrawsThePlayScreen) {
  const uint8_t keypad = nextKeypad;
  UI& ui = makeUI();
  const std::string name = "0:3:" + std::to_string(keypad);
  EXPECT_EQ(ui.name(), "UI:" + name);
  EXPECT_EQ(theStateMachineMgr().get(name), &ui);
  // A keypad keeps its one UI.
  EXPECT_EQ(UI_Create(ui.address(), 15, 0), &ui);
  ASSERT_EQ(ui.currentState()->name(), "nowPlaying");
  // INIT_DISPLAY of the play screen with the provider mode.
  EXPECT_TRUE(hasEvent(drain(), INIT_DISPLAY, Screen_NowPlaying));
}

TEST_F(UITest, AnUnansweredMenuKeyTimesOutToThePlayScreen) {
  UI& ui = makeUI();
  drain();
  services().replies = false;
  StreamCapture log(cstreamer);
  press(ui, MENU_BUTTON_RELEASE, 1);
  EXPECT_EQ(ui.currentState()->name(), "pending");
  advanceTicks(5950);
  EXPECT_EQ(ui.currentState()->name(), "pending");
  advanceTicks(100);
  EXPECT_EQ(ui.currentState()->name(), "nowPlaying");
  EXPECT_NE(log.text().find(
                "UI::pendingHndlr(): Pending state timed out. We did not get what we expected."),
            std::string::npos);
  EXPECT_TRUE(hasEvent(drain(), INIT_DISPLAY, Screen_NowPlaying));
}

// Leaving the menu for a reply that takes longer than a second shows the
// loading text first; a quick reply shows none.
TEST_F(UITest, ASlowReplyIsPrecededByLoading) {
  FakeServices& fake = services();
  fake.homeRows = numberedRows(3);
  UI& ui = makeUI();
  press(ui, MENU_BUTTON_RELEASE, 1);
  ASSERT_EQ(ui.currentState()->name(), "menu");

  fake.replies = false;
  press(ui, CHOOSE_ITEM, 1, 0);
  ASSERT_EQ(ui.currentState()->name(), "pending");
  drain(50);
  advanceTicks(50);
  EXPECT_EQ(findField(drain(50), Screen_Menu, 15), nullptr);
  advanceTicks(60);
  const std::vector<KeypadOutput> shown = drain();
  const KeypadOutput* loading = findField(shown, Screen_Menu, 15);
  ASSERT_NE(loading, nullptr);
  EXPECT_EQ(loading->text, "Loading...");
  EXPECT_EQ(loading->attributes, (std::vector<unsigned>{25}));
  fake.replies = true;
  fake.reply(ui.session(), StreamerEvent::SelectItemStatus);
  runMachines();
  EXPECT_EQ(ui.currentState()->name(), "menu");

  // Answered at once: no loading text.
  press(ui, KeyCode_PREV_CHAN);
  EXPECT_EQ(ui.currentState()->name(), "menu");
  advanceTicks(150);
  const std::vector<KeypadOutput> after = drain();
  for (const KeypadOutput& out : after) EXPECT_NE(out.text, "Loading...");
}

TEST_F(UITest, TheMenuLockLetsOneKeypadBrowse) {
  services().homeRows = numberedRows(2);
  UI& first = makeUI();
  UI& second = makeUI();
  press(first, MENU_BUTTON_RELEASE, 1);
  ASSERT_EQ(first.currentState()->name(), "menu");
  drain();

  // From the play screen: "In Use" with its two buttons.
  press(second, MENU_BUTTON_RELEASE, 1);
  EXPECT_EQ(second.currentState()->name(), "npLocked");
  std::vector<KeypadOutput> shown = drain();
  ASSERT_NE(findField(shown, Screen_Info, 15), nullptr);
  EXPECT_EQ(findField(shown, Screen_Info, 15)->text, "In Use");
  EXPECT_EQ(findField(shown, Screen_Info, 29)->text, "OK");

  // OK takes the lock over: the first keypad goes back to its play screen
  // and the second one's menu key runs again.
  press(second, KeyCode_SELECT);
  EXPECT_EQ(first.currentState()->name(), "nowPlaying");
  EXPECT_EQ(second.currentState()->name(), "menu");

  // From a browse state: Back on the "In Use" screen leaves the lock where
  // it is, OK takes it and opens the menu.
  services().buttons = {MXButton(1, "OK")};
  press(first, StreamerEvent::InfoScreen);
  ASSERT_EQ(first.currentState()->name(), "info");
  press(first, MENU_BUTTON_RELEASE, 1);
  ASSERT_EQ(first.currentState()->name(), "mintLocked");
  press(first, KeyCode_PREV_CHAN);
  EXPECT_EQ(first.currentState()->name(), "mint");
  EXPECT_EQ(second.currentState()->name(), "menu");
  press(first, MENU_BUTTON_RELEASE, 1);
  ASSERT_EQ(first.currentState()->name(), "mintLocked");
  press(first, KeyCode_SELECT);
  EXPECT_EQ(first.currentState()->name(), "menu");
  EXPECT_EQ(second.currentState()->name(), "nowPlaying");
}

TEST_F(UITest, WithoutTheLockEveryKeypadBrowses) {
  STROVEL_SetMenuLockEnabled(false);
  services().homeRows = numberedRows(2);
  UI& first = makeUI();
  UI& second = makeUI();
  press(first, MENU_BUTTON_RELEASE, 1);
  press(second, MENU_BUTTON_RELEASE, 1);
  EXPECT_EQ(first.currentState()->name(), "menu");
  EXPECT_EQ(second.currentState()->name(), "menu");
  EXPECT_FALSE(isMenuLocked(packAddress(second.address())));
}

// Twelve rows at five lines: windows {0, 6}, {5, 11}, {10, 13}.
TEST_F(UITest, PagesOfAListWithTheirAttributes) {
  services().homeRows = numberedRows(12);
  UI& ui = makeUI();
  drain();
  press(ui, MENU_BUTTON_RELEASE, 1);
  struct Page {
    std::vector<std::string> texts;
    std::vector<std::vector<unsigned>> attributes;
  };
  const std::vector<unsigned> none;
  const Page pages[] = {
      {{"Row 0", "Row 1", "Row 2", "Row 3", "Row 4"}, {{0, 23, 29}, {0}, {0}, {0}, {0, 27}}},
      {{"Row 5", "Row 6", "Row 7", "Row 8", "Row 9"}, {{0, 29}, {0}, {0}, {0}, {0, 27}}},
      {{"Row 10", "Row 11", "", "", ""}, {{0, 29}, {0}, none, none, {24, 27}}},
  };
  for (int p = 0; p < 3; ++p) {
    SCOPED_TRACE(p);
    if (p > 0) press(ui, KeyCode_PAGE_UP);
    const std::vector<KeypadOutput> shown = drain();
    EXPECT_TRUE(hasEvent(shown, MM_NUM_AVAILABLE, 12));
    std::vector<KeypadOutput> rows;
    for (const KeypadOutput& out : fieldsOf(shown, Screen_Menu)) {
      if (out.field >= 0 && out.field < 5) rows.push_back(out);
    }
    ASSERT_EQ(rows.size(), 5u);
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(rows[i].field, i);
      EXPECT_EQ(rows[i].text, pages[p].texts[i]);
      std::vector<unsigned> attributes = rows[i].attributes;
      EXPECT_EQ(attributes, pages[p].attributes[i]) << i;
    }
  }
  // The last window does not move forward; backward steps back.
  press(ui, KeyCode_PAGE_UP);
  EXPECT_TRUE(fieldsOf(drain(), Screen_Menu).empty());
  press(ui, KeyCode_PAGE_DOWN);
  const std::vector<KeypadOutput> back = fieldsOf(drain(), Screen_Menu);
  ASSERT_FALSE(back.empty());
  EXPECT_EQ(findField(back, Screen_Menu, 0)->text, "Row 5");
}

TEST_F(UITest, AnEmptyListShowsTheEmptyRow) {
  services().homeRows = {};
  UI& ui = makeUI();
  drain();
  press(ui, MENU_BUTTON_RELEASE, 1);
  const std::vector<KeypadOutput> shown = drain();
  const KeypadOutput* row = findField(shown, Screen_Menu, 0);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->text, "--- empty ---");
  EXPECT_EQ(row->attributes, (std::vector<unsigned>{23, 29}));
  const KeypadOutput* last = findField(shown, Screen_Menu, 4);
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->attributes, (std::vector<unsigned>{24, 27}));
  int total = 0;
  const std::string path = "6.3.7.7.0.3." + std::to_string(ui.address().keypad) + ".0";
  theQVTree.get(QVPath(path), total);
  EXPECT_EQ(total, 1);
  // Choosing it backs out as Back does: at the top of paged screens the
  // menu is entered afresh.
  press(ui, KeyCode_DISCREET_INPUT_1);
  EXPECT_EQ(ui.currentState()->name(), "menu");
  EXPECT_EQ(std::count(services().calls.begin(), services().calls.end(), "goHome"), 2);
}

TEST_F(UITest, ANineLineInfoTextPagesByFour) {
  FakeServices& fake = services();
  fake.infoText = "L0\nL1\nL2\nL3\nL4\nL5\nL6\nL7\nL8";
  fake.buttons = {MXButton(1, "OK")};
  UI& ui = makeUI();
  ui.session().pushContext();
  ui.session().pushContext();
  drain();
  press(ui, StreamerEvent::InfoScreen);
  ASSERT_EQ(ui.currentState()->name(), "info");
  struct Step {
    int key;
    std::vector<std::string> lines;  // fields 4, 5, 8, 10; empty: nothing drawn
  };
  const Step steps[] = {
      {0, {"L0", "L1", "L2", "L3"}},
      {KeyCode_PAGE_DOWN, {"L4", "L5", "L6", "L7"}},
      {KeyCode_PAGE_DOWN, {"L8", "", "", ""}},
      {KeyCode_PAGE_DOWN, {}},
      {KeyCode_PAGE_UP, {"L4", "L5", "L6", "L7"}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.key);
    if (step.key) press(ui, step.key);
    const std::vector<KeypadOutput> shown = drain();
    std::vector<std::string> lines;
    for (long field : {4, 5, 8, 10}) {
      const KeypadOutput* out = findField(shown, Screen_Info, field);
      if (out) lines.push_back(out->text);
    }
    EXPECT_EQ(lines, step.lines);
  }
  // Only an OK button: Back does nothing.
  press(ui, KeyCode_PREV_CHAN);
  EXPECT_EQ(ui.currentState()->name(), "info");
}

TEST_F(UITest, TextEntryStepsThroughTheAlphabet) {
  FakeServices& fake = services();
  fake.homeRows = {"Sign in|%"};
  fake.help = {"Enter your Username", "Enter your Password"};
  fake.hidden = {false, true};
  fake.storedText = {{0, "ab9"}, {1, "stored-secret"}};
  UI& ui = makeUI();
  press(ui, MENU_BUTTON_RELEASE, 1);
  drain();
  press(ui, CHOOSE_ITEM, 0, 0);
  ASSERT_EQ(ui.currentState()->name(), "textEntry");
  std::vector<KeypadOutput> shown = drain();
  EXPECT_EQ(findField(shown, Screen_Help, 16)->text, "Enter your Username");
  // The field starts with the stored text, the cursor on its last letter.
  EXPECT_EQ(findField(shown, Screen_Help, 19)->text, "ab9");
  EXPECT_EQ(findField(shown, Screen_Help, 19)->byteValue, 2);

  struct Case {
    int key;
    const char* text;
    long cursor;
  };
  const Case cases[] = {
      {PLUS_RELEASE, "ab ", 2},  {PLUS_RELEASE, "ab@", 2},  {MINUS_RELEASE, "ab ", 2},
      {NEXT_RELEASE, "ab  ", 3}, {PLUS_RELEASE, "ab @", 3}, {PREV_RELEASE, "ab ", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    press(ui, c.key);
    const std::vector<KeypadOutput> helpScreen = drain();
    const KeypadOutput* field = findField(helpScreen, Screen_Help, 19);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text, c.text);
    EXPECT_EQ(field->byteValue, c.cursor);
    EXPECT_TRUE(field->attributes.empty());
  }
  press(ui, KeyCode_SELECT);
  ASSERT_EQ(fake.userText.at(0), "ab ");
  // The password field starts empty, never with the stored password, and
  // is masked.
  shown = drain();
  EXPECT_TRUE(hasEvent(shown, INIT_DISPLAY, Screen_Help));
  const KeypadOutput* password = findField(shown, Screen_Help, 19);
  ASSERT_NE(password, nullptr);
  EXPECT_EQ(password->text, "");
  EXPECT_EQ(password->attributes, (std::vector<unsigned>{5}));
}

TEST_F(UITest, AFormShowsHelpsValuesAndAHiddenPassword) {
  FakeServices& fake = services();
  fake.homeRows = {"Sign in|%"};
  fake.help = {"Enter your Username", "Enter your Password"};
  fake.hidden = {false, true};
  fake.storedText = {{0, "listener"}, {1, "stored-secret"}};
  UI& ui = makeUI();
  press(ui, MM_USEFORMS, 1);
  press(ui, MENU_BUTTON_RELEASE, 1);
  drain();
  press(ui, CHOOSE_ITEM, 0, 0);
  ASSERT_EQ(ui.currentState()->name(), "formEntry");
  const std::vector<KeypadOutput> shown = drain();
  EXPECT_EQ(findField(shown, Screen_Help, 16)->text, "Enter your Username");
  EXPECT_EQ(findField(shown, Screen_Help, 17)->text, "Enter your Password");
  EXPECT_EQ(findField(shown, Screen_Help, 18)->text, "Verbose");
  EXPECT_EQ(findField(shown, Screen_Help, 24)->text, "listener");
  const KeypadOutput* password = findField(shown, Screen_Help, 25);
  ASSERT_NE(password, nullptr);
  EXPECT_EQ(password->text, "");
  EXPECT_EQ(password->attributes, (std::vector<unsigned>{5}));

  Msg entered(StreamerEvent::FormEntered, 1, 0);
  entered.sData = "typed-secret";
  ui.post(entered);
  Msg ignored(StreamerEvent::FormEntered, 5, 0);
  ignored.sData = "nowhere";
  ui.post(ignored);
  fake.replies = false;
  press(ui, KeyCode_SELECT);
  const std::vector<KeypadOutput> formScreen = drain();
  const KeypadOutput* loading = findField(formScreen, Screen_Help, 15);
  ASSERT_NE(loading, nullptr);
  EXPECT_EQ(loading->text, "Loading...");
  EXPECT_EQ(fake.userText, (std::vector<std::string>{"listener", "typed-secret"}));
  EXPECT_EQ(fake.calls.back(), "selectItem 0");
  EXPECT_EQ(ui.currentState()->name(), "pending");
}

// Every debug stream goes to one file while a password is typed on the
// keypad, key by key and as a whole text: the file never holds it.
TEST_F(UITest, NoLogLineHoldsATypedPassword) {
  char path[] = "/tmp/uilogXXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  STROVEL_RegisterDebugStreams();
  RedirectAllDebugStreams(std::string("f") + path);

  FakeServices& fake = services();
  fake.homeRows = {"Sign in|%"};
  fake.help = {"Enter your Password"};
  fake.hidden = {true};
  UI& ui = makeUI();
  press(ui, MENU_BUTTON_RELEASE, 1);
  press(ui, CHOOSE_ITEM, 0, 0);
  for (int key : {PLUS_RELEASE, PLUS_RELEASE, NEXT_RELEASE, PLUS_RELEASE}) press(ui, key);  // "bc"
  fake.replies = false;
  press(ui, KeyCode_SELECT);
  // A whole text written by the keypad.
  fake.replies = true;
  fake.reply(ui.session(), StreamerEvent::SelectItemStatus);
  runMachines();
  ASSERT_EQ(ui.currentState()->name(), "textEntry");
  Msg whole(StreamerEvent::TextEntered, 0, 0);
  whole.sData = "Zq7-wholesecret";
  ui.post(whole);
  runMachines();
  RedirectAllDebugStreams("n");

  EXPECT_EQ(fake.userText.at(0), "Zq7-wholesecret");
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  unlink(path);
  EXPECT_NE(text.str().find("MENU_BUTTON_RELEASE"), std::string::npos);  // the log ran
  EXPECT_EQ(text.str().find("Zq7-wholesecret"), std::string::npos);
}

// A UI that ends takes its observers out of the tree, which outlives it: a
// later change of an observed variable must not reach the deleted machine.
// Nor a session the Streamer would mark a play id in.
TEST_F(UITest, AnEndedUILeavesNoObserverInTheTreeNorSessionWithTheStreamer) {
  const QVPath playTime("6.3.7.3");
  theQVTree.add(playTime, new QVInteger(0, "totalPlayTime", 0, 4, 0, 0x7fffffff), false);
  UI& ui = makeUI();
  EXPECT_EQ(services().clientSessions.size(), 1u);
  made_.pop_back();
  theStateMachineMgr().remove(&ui);
  delete &ui;
  EXPECT_TRUE(services().clientSessions.empty());
  const bool unchecked = false;
  theQVTree.set(playTime, 42, unchecked);
  runMachines();
  theQVTree.remove(playTime);
}

namespace {

// A keypad's request for count rows from start on screen 48, as the list
// hook packs it.
void askForRows(UI& ui, int start, int count) {
  press(ui, StreamerEvent::StreamerSagGo, Screen_Menu << 16, start << 16 | count);
}

// The lines of the list rows among what a keypad received.
std::vector<long> listLines(const std::vector<KeypadOutput>& all) {
  std::vector<long> lines;
  for (const KeypadOutput& out : fieldsOf(all, Screen_Menu)) {
    if (out.field == 0) lines.push_back(out.line);
  }
  return lines;
}

std::vector<long> linesFrom(long first, long count) {
  std::vector<long> lines;
  for (long line = first; line < first + count; ++line) lines.push_back(line);
  return lines;
}

constexpr uint16_t kEndOfSagResults = 350;

}  // namespace

// A keypad that fetches its own rows and asks at once gets them a second
// after it asked, and the rows after the 15th another second later, on the
// timer: meanwhile another keypad is served, and the keypad's own second
// request waits and is answered after the whole first list.
TEST_F(UITest, AListAskedForAtOnceWaitsOnTheTimerForThatKeypadAlone) {
  DISPLAY_InstallPause({nullptr});
  STROVEL_SetMenuLockEnabled(false);
  FakeServices& fake = services();
  fake.homeRows = numberedRows(20);
  UI& ui = makeUI();
  UI& other = makeUI();
  press(ui, MENU_BUTTON_RELEASE, 0);  // display style 1: the keypad asks for rows
  drain();

  askForRows(ui, 0, 20);
  askForRows(ui, 0, 5);  // the keypad asks again during the wait
  EXPECT_TRUE(listLines(drain(10)).empty());
  EXPECT_EQ(std::count(fake.calls.begin(), fake.calls.end(), "getList 0 20"), 1);
  EXPECT_EQ(std::count(fake.calls.begin(), fake.calls.end(), "getList 0 5"), 0);

  press(other, MENU_BUTTON_RELEASE, 1);
  EXPECT_EQ(other.currentState()->name(), "menu");
  EXPECT_FALSE(fieldsOf(drain(), Screen_Menu).empty());

  // A wait ends at most a tick and a step of its timer late, never early.
  advanceTicks(KeypadPause::kWaitTicks - 1);
  EXPECT_TRUE(listLines(drain(10)).empty());
  advanceTicks(2);
  EXPECT_EQ(listLines(drain()), linesFrom(0, 16));

  advanceTicks(KeypadPause::kWaitTicks - 1);
  EXPECT_TRUE(listLines(drain(10)).empty());
  EXPECT_EQ(std::count(fake.calls.begin(), fake.calls.end(), "getList 0 5"), 0);
  advanceTicks(2);
  const std::vector<KeypadOutput> rest = drain();
  // The first list's last rows and its end, then the second request's list
  // at once: the menu has been open for more than a second.
  std::vector<long> expected = linesFrom(16, 4);
  const std::vector<long> second = linesFrom(0, 5);
  expected.insert(expected.end(), second.begin(), second.end());
  EXPECT_EQ(listLines(rest), expected);
  EXPECT_TRUE(hasEvent(rest, kEndOfSagResults, 0));
  EXPECT_EQ(std::count(fake.calls.begin(), fake.calls.end(), "getList 0 5"), 1);
  EXPECT_FALSE(ui.isHeld());
}

// Back out of the top menu takes the keypad to now playing with the
// now-playing history, which is the top menu alone while nothing has played
// from a list: the keypad then stands at the top menu. A MENU whose answer
// fails (the module is gone) leaves it there, and the rows it asks for are
// the top menu's as they are now.
TEST_F(UITest, BackOntoAnEmptyHistoryLeavesTheKeypadAtTheTopMenu) {
  DISPLAY_InstallPause({nullptr});
  FakeServices& fake = services();
  fake.homeRows = numberedRows(3);
  UI& ui = makeUI();
  press(ui, MENU_BUTTON_RELEASE, 0);
  ASSERT_EQ(ui.currentState()->name(), "menu");
  press(ui, KeyCode_PREV_CHAN);
  ASSERT_EQ(ui.currentState()->name(), "nowPlaying");
  EXPECT_EQ(ui.session().contextCount(), 1u);

  fake.homeFails = true;
  press(ui, MENU_BUTTON_RELEASE, 0);
  ASSERT_EQ(ui.currentState()->name(), "menu");
  drain();
  askForRows(ui, 0, 3);
  advanceTicks(2 * KeypadPause::kWaitTicks);
  std::vector<std::string> rows;
  for (const KeypadOutput& out : fieldsOf(drain(), Screen_Menu))
    if (out.field == 0) rows.push_back(out.text);
  EXPECT_EQ(rows, (std::vector<std::string>{"Row 0", "Row 1", "Row 2"}));
}

// The info screen's two waits hold only that keypad, on the timer: a keypad
// that fetches its own rows gets the screen a second after it is entered,
// and "Favorite Removed" stays a second before the keypad's next key is
// taken. A key pressed meanwhile is handled after the wait, not lost.
TEST_F(UITest, InfoScreenWaitsOnTheTimerAndKeepsTheKeypadsKeys) {
  DISPLAY_InstallPause({nullptr});
  STROVEL_SetMenuLockEnabled(false);
  FakeServices& fake = services();
  fake.infoText = "L0\nL1\nL2\nL3\nL4\nL5\nL6\nL7\nL8";
  fake.buttons = {MXButton(1, "OK")};
  struct Case {
    int menuKeyD1;  // 0: the keypad fetches its own rows (display style 1)
    std::string title;
    std::vector<std::string> atOnce, afterTheWait;  // first lines of the pages drawn
  };
  const Case cases[] = {
      {0, "Info", {}, {"L0", "L4"}},
      {1, "Favorite Removed", {"L0"}, {"L4"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    fake.titleText = c.title;
    UI& ui = makeUI();
    press(ui, MENU_BUTTON_RELEASE, c.menuKeyD1);
    ui.session().pushContext();
    drain();
    press(ui, StreamerEvent::InfoScreen);
    press(ui, KeyCode_PAGE_DOWN);
    auto firstLines = [](const std::vector<KeypadOutput>& shown) {
      std::vector<std::string> lines;
      for (const KeypadOutput& out : fieldsOf(shown, Screen_Info))
        if (out.field == 4) lines.push_back(out.text);
      return lines;
    };
    EXPECT_EQ(firstLines(drain()), c.atOnce);
    advanceTicks(KeypadPause::kWaitTicks - 1);
    EXPECT_TRUE(firstLines(drain(10)).empty());
    advanceTicks(2);
    EXPECT_EQ(firstLines(drain()), c.afterTheWait);
    EXPECT_FALSE(ui.isHeld());
  }
}

// Choosing a "Party name:" row joins the party when the choice is done; a
// choice whose task failed (a time-out, the power going) joins nothing and
// leaves the keypad with the list.
TEST_F(UITest, OnlyADoneChoiceOfThePartyNameJoinsTheParty) {
  struct Case {
    int status;
    const char* stateAfter;
    int provider;
  };
  const Case cases[] = {
      {MenuReply_Done, "nowPlaying", 13},
      {MenuReply_Failed, "menu", 0},
  };
  for (const Case& c : cases) {
    FakeServices& fake = services();
    fake.homeRows = {"Party name: Den|"};
    fake.provider = 0;
    UI& ui = makeUI();
    press(ui, MENU_BUTTON_RELEASE, 1);
    ASSERT_EQ(ui.currentState()->name(), "menu");
    fake.replies = false;
    press(ui, CHOOSE_ITEM, 0, 0);
    ASSERT_EQ(ui.currentState()->name(), "pending");
    fake.replies = true;
    fake.reply(ui.session(), StreamerEvent::SelectItemStatus, c.status);
    runMachines();
    EXPECT_EQ(ui.currentState()->name(), c.stateAfter) << c.status;
    EXPECT_EQ(fake.provider, c.provider) << c.status;
    fake.homeRows.clear();
  }
}

// A keypad whose answer comes late in the menu lock's period, or after it
// (a choice made while the module starts, answered once it has started or
// with the error screen once its start is given up), keeps what the answer
// shows: the wait was no idleness of the keypad. Left alone for the lock's
// period after the answer, it goes back to its play screen as any idle
// keypad does.
TEST_F(UITest, AnAnswerAfterALongWaitStaysForTheLockPeriod) {
  constexpr int kLockTicks = 3000;
  constexpr int kInfoLockTicks = 6000;
  FakeServices& fake = services();
  enum class Answer { List, ErrorScreen };
  struct Case {
    const char* name;
    int waitTicks;
    Answer answer;
    const char* stateAfter;
    uint16_t screen;
    int lockTicks;
  };
  const Case cases[] = {
      {"the list past the lock", kLockTicks + 500, Answer::List, "menu", Screen_Menu, kLockTicks},
      {"the list late in the lock", kLockTicks - 100, Answer::List, "menu", Screen_Menu,
       kLockTicks},
      {"the error screen past the lock", kLockTicks + 500, Answer::ErrorScreen, "info", Screen_Info,
       kInfoLockTicks},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake.homeRows = numberedRows(3);
    fake.buttons.clear();
    fake.titleText = "Menu";
    UI& ui = makeUI();
    press(ui, MENU_BUTTON_RELEASE, 1);
    ASSERT_EQ(ui.currentState()->name(), "menu");
    fake.replies = false;
    press(ui, CHOOSE_ITEM, 1, 0);
    advanceTicks(c.waitTicks);
    ASSERT_EQ(ui.currentState()->name(), "pending");
    drain();

    fake.replies = true;
    if (c.answer == Answer::List) {
      fake.reply(ui.session(), StreamerEvent::SelectItemStatus);
    } else {
      // As the error screen comes: a level of its own, drawn on InfoScreen
      // with its OK button; the choice is not answered besides.
      fake.titleText = "Error";
      fake.infoText = "Error 105\r\nUnable to browse content.\r\nPlease try again.";
      fake.buttons = {MXButton(1, "OK")};
      ui.session().pushContext();
      ui.post(Msg(StreamerEvent::InfoScreen, 0, 0));
    }
    runMachines();
    EXPECT_EQ(ui.currentState()->name(), c.stateAfter);
    const std::vector<KeypadOutput> shown = drain();
    EXPECT_TRUE(hasEvent(shown, INIT_DISPLAY, c.screen));
    EXPECT_FALSE(hasEvent(shown, INIT_DISPLAY, Screen_NowPlaying));

    advanceTicks(c.lockTicks - 100);
    EXPECT_EQ(ui.currentState()->name(), c.stateAfter);
    EXPECT_FALSE(hasEvent(drain(10), INIT_DISPLAY, Screen_NowPlaying));
    advanceTicks(200);
    EXPECT_EQ(ui.currentState()->name(), "nowPlaying");
  }
}
