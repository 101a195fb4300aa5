// The keypad display sender through the engine and the Quil port: what a
// keypad on the bus receives for list pages, single and multi-field
// displays, the source screen and its status line, and bus events.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "DisplayMsg.h"
#include "FakeStreamerView.h"
#include "KeypadDisplay.h"
#include "KeypadReader.h"
#include "Locale.h"
#include "MenuItem.h"
#include "MenuTestScreens.h"
#include "QVBranch.h"
#include "QVInteger.h"
#include "QVString.h"
#include "QVTree.h"
#include "QuilMessage.h"
#include "QuilPortHarness.h"
#include "QuilSocket.h"
#include "RecordingMachine.h"
#include "StreamSession.h"
#include "TestTopLevel.h"
#include "Timer.h"

namespace {

using Item = DisplayItem;

using Received = KeypadFrame;

// How often the pause hook has run. It is shared by all tests in the file, so SetUp clears it, and
// so does a test that counts case by case.
unsigned pauseCount = 0;

}  // namespace

// Each test builds a display for a keypad, sends through it, and checks the frames that arrive at
// the client's end of a real port connection. Nothing is checked inside the sender, so what a test
// sees is what went over the link.
class KeypadDisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    client_ = port_.connect();
    // A display has a link to send on only once socket 0 exists. If the wait fails, the fatal
    // assertion skips the test body, though TearDown still runs.
    ASSERT_TRUE(port_.pumpUntil([] { return QuilSocket::get(0) != nullptr; }));
    pauseCount = 0;
    // With this hook a wait between bursts takes no time and is only counted, so a whole page is
    // out when go() returns.
    DISPLAY_InstallPause({[](unsigned) { ++pauseCount; }});
    // Branches are added from the root down, each parent before its children. Everything lies
    // under 6, which lets TearDown drop it all with one removal.
    theQVTree.add(QVPath("6"), new QVBranch("ExtInterface", 1), false);
    theQVTree.add(QVPath("6.3"), new QVBranch("Streamer", 1), false);
    theQVTree.add(QVPath("6.3.0"), new QVBranch("MetaDataList", 1), false);
    for (int leaf : {1, 4, 6, 7, 9, 18, 19}) {
      theQVTree.add(QVPath("6.3.0." + std::to_string(leaf)), new QVString("", "meta", 0, 0, 300),
                    false);
    }
    // The sender takes the provider mode from this node in the status and source screen tests,
    // while the row tests set the mode on the streamer view.
    theQVTree.add(QVPath("6.3.9"), new QVInteger(0, "providerMode", 0, 1, 0, 20), false);
    // Two rows of the session table with field 2.
    for (const char* branch : {"6.3.1", "6.3.1.6", "6.3.1.6.0", "6.3.1.6.0.0", "6.3.1.6.0.1",
                               "6.3.1.6.0.0.2", "6.3.1.6.0.1.2"}) {
      theQVTree.add(QVPath(branch), new QVBranch("table", 1), false);
    }
    // In each row, leaf 0 takes the screen, leaf 1 the text and leaf 4 the line of a mirrored
    // display. The index range starts at -1, the value these tests pass for no line.
    for (const char* row : {"6.3.1.6.0.0.2.", "6.3.1.6.0.1.2."}) {
      theQVTree.add(QVPath(std::string(row) + "0"), new QVInteger(0, "screenId", 0, 1, 0, 255),
                    false);
      theQVTree.add(QVPath(std::string(row) + "1"), new QVString("", "displayString", 0, 0, 300),
                    false);
      theQVTree.add(QVPath(std::string(row) + "4"), new QVInteger(0, "index", 0, 2, -1, 1000),
                    false);
    }
  }
  void TearDown() override {
    theQVTree.remove(QVPath("6"));
    // The hook outlives the test that installed it. One of them reaches locals of its test through
    // pointers, so it must be replaced before the next test sends anything.
    DISPLAY_InstallPause({[](unsigned) {}});
  }

 public:
  // Everything the keypad's link has received, in order.
  std::vector<Received> receive() { return readKeypadFrames(port_, client_); }

  // The fields of screen-47 displays, field number to text.
  std::map<long, std::string> sourceFields() {
    // Reading takes the frames off the link, so a second call returns only what came later. If a
    // field was sent twice, the later text wins.
    std::map<long, std::string> fields;
    for (const Received& r : receive()) {
      // Events and frames for other screens are passed over, and only the first item of a frame
      // counts.
      if (!r.isEvent && !r.items.empty() && r.items[0].screen == kSourceScreen) {
        fields[r.items[0].field] = r.items[0].text;
      }
    }
    return fields;
  }

  static void setText(const char* path, const std::string& text) {
    theQVTree.set(QVPath(path), text, false);
  }

  // Members are built in this order and destroyed in reverse. The session is handed the top level,
  // so it has to stay below it.
  Locale locale_;
  QuilPortHarness port_;
  int client_ = -1;
  FakeStreamerView streamer_;
  TestTopLevel topLevel_;
  StreamSession session_{"UI:0:3:5", topLevel_};
};

// ---- List pages -------------------------------------------------------------------

namespace {
// Makes items with the ids 0 to count - 1 and the texts "Row 0", "Row 1" and so on. They all point
// at the caller's screen, which must outlive them.
std::vector<MenuItem> rows(unsigned count, MenuExtension* screen) {
  std::vector<MenuItem> items;
  for (unsigned i = 0; i < count; ++i) items.emplace_back(i, "Row " + std::to_string(i), screen);
  return items;
}
}  // namespace

// A page goes out one frame per row, with a pause after each burst if rows are left, and an end
// event last. For 40 rows the pauses follow rows 15 and 30, so there are two.
TEST_F(KeypadDisplayTest, ListPagesGoOutInBurstsThenTheEndEvent) {
  TestScreen screen("Screen", MenuItemType_NowPlaying);
  // Here items is how many rows the list holds and count how many the page asks for; the third
  // case makes them differ.
  struct Case {
    unsigned items, count;
    unsigned pauses;
    unsigned rowsSent;
  };
  const Case cases[] = {
      {40, 40, 2, 40},
      {16, 16, 0, 16},  // row 15 is the last: no pause before the end
      {3, 5, 0, 0},     // fewer rows than asked: only the end event
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    pauseCount = 0;
    QuilDisplay display(0, 3, 5, 15, 0);
    std::vector<MenuItem> items = rows(c.items, &screen);
    display.go(48, 0, c.count, 100, items, false, streamer_, session_);
    std::vector<Received> got = receive();
    ASSERT_EQ(got.size(), c.rowsSent + 1);
    for (unsigned i = 0; i < c.rowsSent; ++i) {
      ASSERT_EQ(got[i].items.size(), 1u);
      const Item& item = got[i].items[0];
      EXPECT_EQ(item.screen, 48);
      EXPECT_EQ(item.field, 0);
      EXPECT_EQ(item.instance, 15);
      EXPECT_EQ(item.line, static_cast<long>(i));
      EXPECT_EQ(item.item, static_cast<long>(100 + i));
      EXPECT_EQ(item.text, "Row " + std::to_string(i));
      EXPECT_EQ(got[i].target, (QuilAddress{0, 3, 5}));
    }
    const Received& end = got.back();
    // The end event comes after the last row, and also when no row was sent. It goes to 0:0:127
    // and not to the keypad's own address.
    EXPECT_TRUE(end.isEvent);
    EXPECT_EQ(end.id, 350);
    EXPECT_EQ(end.target, (QuilAddress{0, 0, 127}));
    EXPECT_EQ(pauseCount, c.pauses);
  }
}

// The pause hook reads what the keypad has received so far: the pauses fall
// after rows 15 and 30.
TEST_F(KeypadDisplayTest, PausesFallAfterRowsFifteenAndThirty) {
  TestScreen screen("Screen", MenuItemType_NowPlaying);
  // The hook's lambda captures nothing, so it reaches the fixture and the two vectors through
  // static pointers.
  static std::vector<Received>* seen = nullptr;
  std::vector<Received> before;
  QuilDisplay display(0, 3, 5, 15, 0);
  std::vector<unsigned> pausedAfter;
  static std::vector<unsigned>* out = &pausedAfter;
  static KeypadDisplayTest* self = this;
  // A static's initializer runs only the first time through. If the test is repeated in one
  // process, these assignments point the hook at the current run's objects instead of the
  // destroyed ones.
  out = &pausedAfter;
  self = this;
  seen = &before;
  DISPLAY_InstallPause({[](unsigned seconds) {
    EXPECT_EQ(seconds, 1u);
    std::vector<Received> now = self->receive();
    seen->insert(seen->end(), now.begin(), now.end());
    // Records the running total of frames, not the size of the burst: rows 0 to 15 make 16, and
    // rows 16 to 30 add 15 to make 31.
    out->push_back(static_cast<unsigned>(seen->size()));
  }});
  display.go(48, 0, 40, 0, rows(40, &screen), false, streamer_, session_);
  EXPECT_EQ(pausedAfter, (std::vector<unsigned>{16, 31}));
}

namespace {

// Moves the clock by one tick and then runs the main timer on it, tick by tick, so no step of the
// timer is jumped over.
void advanceTicks(int ticks) {
  for (int i = 0; i < ticks; ++i) {
    TIMER_Tick();
    TIMER_MainTimerUpdate();
  }
}

// The lines of the rows each keypad received, by keypad byte, and the number
// of end events.
struct RowsByKeypad {
  // End events are counted apart from the keypads because their target, 0:0:127, does not tell
  // whose page has ended.
  std::map<int, std::vector<long>> lines;
  int ends = 0;
};
RowsByKeypad sortOut(const std::vector<Received>& frames) {
  RowsByKeypad sorted;
  for (const Received& r : frames) {
    if (r.isEvent) {
      if (r.id == 350) ++sorted.ends;
    } else {
      for (const Item& item : r.items) sorted.lines[r.target.keypad].push_back(item.line);
    }
  }
  return sorted;
}

// The expected lines of one burst: linesFrom(16, 15) gives 16 to 30.
std::vector<long> linesFrom(long first, long count) {
  std::vector<long> lines;
  for (long line = first; line < first + count; ++line) lines.push_back(line);
  return lines;
}

}  // namespace

// On the timer, two keypads wait between the bursts of their pages, the
// second begun between two of the timer's steps: each burst comes a second
// after the last (never sooner), each keypad gets its own rows, all of them
// in order, and a keypad's machine is held until its page is out.
TEST_F(KeypadDisplayTest, KeypadsWaitOnTheTimerEachForItsOwnRows) {
  // Without a hook the waits run on the timer: go() returns after the first burst, and the rest
  // goes out while ticks are advanced.
  DISPLAY_InstallPause({nullptr});
  TestScreen screen("Screen", MenuItemType_NowPlaying);
  RecordingMachine machine("0:3:5");
  QuilDisplay first(0, 3, 5, 15, 0);
  QuilDisplay second(0, 3, 6, 15, 0);
  // Only the first display holds a machine, so the hold must last through both of that page's
  // waits, whatever the second page does.
  first.pause().holdDuringWaits(&machine);

  first.go(48, 0, 40, 0, rows(40, &screen), false, streamer_, session_);
  // Two ticks pass before the second page begins, which puts its start between two steps of the
  // timer and gives the two waits different ends.
  advanceTicks(2);
  second.go(48, 0, 20, 0, rows(20, &screen), false, streamer_, session_);
  RowsByKeypad got = sortOut(receive());
  // Both pages have sent rows 0 to 15 without any further tick, since the first burst does not
  // wait.
  EXPECT_EQ(got.lines[5], linesFrom(0, 16));
  EXPECT_EQ(got.lines[6], linesFrom(0, 16));
  EXPECT_TRUE(machine.isHeld());

  struct Step {
    int untilTick;
    std::vector<long> firstLines, secondLines;
    int ends;
  };
  // Each wait is looked at one tick before its end and again at its end, which catches a burst
  // that comes early as well as one that comes late. The first page's 40 rows arrive as 16, 15 and
  // 9, the second's 20 as 16 and 4.
  const Step steps[] = {
      // Each wait's first step has a tick more: the clock's last tick may
      // lie up to a tick back.
      {100, {}, {}, 0},
      {101, linesFrom(16, 15), {}, 0},
      // The second keypad's wait began between two steps and counts the
      // step under way in full.
      {105, {}, {}, 0},
      {106, {}, linesFrom(16, 4), 1},
      // The first keypad's second wait began while the second's ran.
      {205, {}, {}, 0},
      {206, linesFrom(31, 9), {}, 1},
  };
  // untilTick counts from the start of the first page, and two ticks have already gone by.
  int tick = 2;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.untilTick);
    advanceTicks(step.untilTick - tick);
    tick = step.untilTick;
    got = sortOut(receive());
    // Indexing a keypad that received nothing creates an empty list, which equals the {} of the
    // quiet steps.
    EXPECT_EQ(got.lines[5], step.firstLines);
    EXPECT_EQ(got.lines[6], step.secondLines);
    EXPECT_EQ(got.ends, step.ends);
  }
  EXPECT_FALSE(machine.isHeld());
}

TEST_F(KeypadDisplayTest, ReversePagesCountDownAndKeepEachRowsAttributes) {
  TestScreen screen("Screen", MenuItemType_NowPlaying);
  std::vector<MenuItem> items = rows(3, &screen);
  items[0].setFlags("@");  // checked
  items[2].setFlags("s");  // selected
  session_.pushContext();
  session_.pushContext();  // below the top
  QuilDisplay display(0, 3, 5, 15, 0);
  display.go(48, 10, 3, 20, items, true, streamer_, session_);
  std::vector<Received> got = receive();
  // Three rows and the end event; the loop below looks only at the rows.
  ASSERT_EQ(got.size(), 4u);
  struct Expect {
    long line, item;
    std::string text;
    std::vector<unsigned> attributes;
  };
  const Expect expected[] = {
      {10, 20, "Row 2", {DisplayAttr_Current}},
      {9, 19, "Row 1", {}},
      {8, 18, "Row 0", {DisplayAttr_Checked}},
  };
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(got[i].items[0].line, expected[i].line);
    EXPECT_EQ(got[i].items[0].item, expected[i].item);
    EXPECT_EQ(got[i].items[0].text, expected[i].text);
    EXPECT_EQ(got[i].items[0].attributes, expected[i].attributes);
  }
}

// The cases come in near pairs that differ in one condition. The row of source 4 carries 0 and 26
// while mode 4 plays but nothing once it is stopped, and a "+" row gets 33 only while playing, and
// not in mode 10.
TEST_F(KeypadDisplayTest, RowAttributesFollowKindModeAndPlayState) {
  // kind and mode belong to the screen behind the row, flags to the row itself, and providerMode,
  // playState and unrestorable to the streamer. unrestorable lists modes.
  struct Case {
    const char* name;
    int kind, mode;
    const char* flags;
    bool atTop;
    int providerMode, playState;
    std::vector<int> unrestorable;
    std::vector<unsigned> attributes;
  };
  const Case cases[] = {
      {"info row", MenuItemType_Info, 0, "", false, 0, PlayState_Play, {}, {0}},
      {"menu row below top", MenuItemType_Menu, 0, "", false, 0, PlayState_Play, {}, {0}},
      {"menu row at top", MenuItemType_Menu, 0, "", true, 0, PlayState_Play, {}, {0}},
      {"now-playing row at top", MenuItemType_NowPlaying, 0, "", true, 0, PlayState_Play, {}, {}},
      {"source that cannot restore",
       MenuItemType_NowPlaying,
       4,
       "",
       true,
       0,
       PlayState_Play,
       {4},
       {0}},
      {"the playing source", MenuItemType_NowPlaying, 4, "", true, 4, PlayState_Play, {}, {0, 26}},
      {"the stopped source", MenuItemType_NowPlaying, 4, "", true, 4, PlayState_Stopped, {}, {}},
      {"active row", MenuItemType_NowPlaying, 0, "+", false, 4, PlayState_Play, {}, {33}},
      {"active row while stopped",
       MenuItemType_NowPlaying,
       0,
       "+",
       false,
       4,
       PlayState_Stopped,
       {},
       {}},
      {"active row on AirPlay", MenuItemType_NowPlaying, 0, "+", false, 10, PlayState_Play, {}, {}},
      {"selected and checked",
       MenuItemType_NowPlaying,
       0,
       "s@",
       false,
       0,
       PlayState_Play,
       {},
       {26, 32}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestScreen screen("Screen", c.kind, c.mode);
    std::vector<MenuItem> items = {MenuItem(1, "Row", &screen)};
    items[0].setFlags(c.flags);
    // Every case gets a session of its own, because a pushed context would otherwise leave the
    // following cases below the top.
    StreamSession session("UI:0:3:5", topLevel_);
    if (!c.atTop) session.pushContext();
    streamer_.mode = c.providerMode;
    streamer_.state = c.playState;
    streamer_.unrestorable = c.unrestorable;
    QuilDisplay display(0, 3, 5, 15, 0);
    display.go(48, 0, 1, 0, items, false, streamer_, session);
    std::vector<Received> got = receive();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].items[0].attributes, c.attributes);
  }
}

TEST_F(KeypadDisplayTest, PartyRowIsMarkedWhilePartyPlays) {
  TestScreen screen("Party", MenuItemType_Menu);
  std::vector<MenuItem> items = {MenuItem(1, "Party", &screen)};
  streamer_.mode = ProviderMode_Party;
  QuilDisplay display(0, 3, 5, 15, 0);
  display.go(48, 0, 1, 0, items, false, streamer_, session_);
  // An ordinary menu row at the top carries just 0. The 33 is added here without a "+" flag on the
  // row, from the party mode alone.
  EXPECT_EQ(receive()[0].items[0].attributes, (std::vector<unsigned>{0, 33}));
}

// A module row longer than a display message can carry is cut like any
// other field instead of failing the encoding.
TEST_F(KeypadDisplayTest, AnOverlongRowIsCutNotFatal) {
  TestScreen screen("Screen", MenuItemType_NowPlaying);
  std::vector<MenuItem> items = {MenuItem(1, std::string(300, 'x'), &screen)};
  QuilDisplay display(0, 3, 5, 15, 0);
  display.go(48, 0, 1, 0, items, false, streamer_, session_);
  std::vector<Received> got = receive();
  ASSERT_EQ(got.size(), 2u);
  // The cut text is 200 characters long, the three dots included: 197 of the row's 300 are kept.
  EXPECT_EQ(got[0].items[0].text, std::string(197, 'x') + "...");
}

// ---- Single and multi-field displays -----------------------------------------------

TEST_F(KeypadDisplayTest, SingleFieldCarriesCursorAndHiddenMark) {
  QuilDisplay display(0, 3, 5, 15, 0);
  // The arguments after the text are instance, screen, field and cursor, and the flag asks for the
  // hidden mark. The cursor arrives as the item's byte value.
  sendSingleFieldDisplay(display, "secret", 15, 49, 24, 3, true);
  sendSingleFieldDisplay(display, "name", 15, 49, 25, 0, false);
  std::vector<Received> got = receive();
  ASSERT_EQ(got.size(), 2u);
  const Item& hidden = got[0].items[0];
  EXPECT_EQ(hidden.screen, 49);
  EXPECT_EQ(hidden.field, 24);
  EXPECT_EQ(hidden.byteValue, 3);
  EXPECT_EQ(hidden.text, "secret");
  EXPECT_EQ(hidden.attributes, (std::vector<unsigned>{DisplayAttr_Hidden}));
  EXPECT_TRUE(got[1].items[0].attributes.empty());
}

// The keypad byte picks the table row: 81 and 129 share the first, 82 has the second. The keypad
// gets the text cut to 200 characters, while the table keeps all 250.
TEST_F(KeypadDisplayTest, MultiFieldCutsLongTextsAndMirrorsTheSessionTable) {
  const std::string longText(250, 'a');
  struct Case {
    int keypad;
    int line;
    const char* row;  // session-table row that mirrors it, null for none
  };
  const Case cases[] = {{81, 3, "6.3.1.6.0.0.2."},
                        {129, 4, "6.3.1.6.0.0.2."},
                        {82, 5, "6.3.1.6.0.1.2."},
                        {80, 6, nullptr},
                        {83, -1, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keypad);
    // Emptied before each case, since 81 and 129 write to the same row: text left by the first
    // could otherwise pass for the second's.
    for (const char* row : {"6.3.1.6.0.0.2.", "6.3.1.6.0.1.2."})
      setText((std::string(row) + "1").c_str(), "");
    QuilDisplay display(0, 3, c.keypad, 15, 0);
    sendMultiFieldDisplay(display, longText, 15, 48, 2, c.line, {12, 14}, 7);
    std::vector<Received> got = receive();
    ASSERT_EQ(got.size(), 1u);
    const Item& item = got[0].items[0];
    EXPECT_EQ(item.text, std::string(197, 'a') + "...");
    EXPECT_EQ(item.line, c.line);
    EXPECT_EQ(item.wordValue, 7);
    EXPECT_EQ(item.attributes, (std::vector<unsigned>{12, 14}));
    std::string mirrored;
    if (c.row) {
      theQVTree.get(QVPath(std::string(c.row) + "1"), mirrored);
      EXPECT_EQ(mirrored, longText);
      int index = 0, screenId = 0;
      theQVTree.get(QVPath(std::string(c.row) + "4"), index);
      theQVTree.get(QVPath(std::string(c.row) + "0"), screenId);
      EXPECT_EQ(index, c.line);
      EXPECT_EQ(screenId, 48);
    }
  }
}

TEST_F(KeypadDisplayTest, MultiFieldLeavesOutAbsentLineAndValue) {
  QuilDisplay display(0, 3, 5, 15, 0);
  sendMultiFieldDisplay(display, "Title", 15, 48, 15, -1, {}, 0);
  // The reader gives -1 for a part that the frame lacks. The value passed was 0, so -1 here shows
  // that it was left out and not sent as zero.
  const Item item = receive().at(0).items.at(0);
  EXPECT_EQ(item.line, -1);
  EXPECT_EQ(item.wordValue, -1);
  EXPECT_EQ(item.text, "Title");
}

// ---- The source screen --------------------------------------------------------------

TEST_F(KeypadDisplayTest, StatusLineByModeAndPlayState) {
  // fields is compared as a whole, so a case also fails if a field it does not list is sent.
  // TuneIn loading expects nothing at all.
  struct Case {
    const char* name;
    int mode, state;
    bool muted, airPlayStreaming, moduleMuted;
    const char* channel;
    std::map<long, std::string> fields;
  };
  // For a stopped party the name is whatever follows the colon, leading space included: "Party
  // mode: Kitchen" gives "Waiting for  Kitchen" with two spaces. A channel text without that form
  // falls back to "STOPPED".
  const Case cases[] = {
      {"muted", 4, PlayState_Play, true, false, false, "", {{6, "MUTED"}}},
      {"AirPlay playing",
       10,
       PlayState_Play,
       false,
       true,
       false,
       "",
       {{6, "AirPlay"}, {7, "AirPlay"}}},
      {"AirPlay, module muted",
       10,
       PlayState_Play,
       false,
       true,
       true,
       "",
       {{6, "PAUSED"}, {7, "PAUSED"}}},
      {"AirPlay stopped",
       10,
       PlayState_Stopped,
       false,
       false,
       false,
       "",
       {{6, "Waiting for AirPlay."}, {7, "Waiting for AirPlay."}}},
      {"local service stopped",
       14,
       PlayState_Stopped,
       false,
       false,
       false,
       "",
       {{6, "Waiting for Spotify Connect."}}},
      {"party stopped",
       13,
       PlayState_Stopped,
       false,
       false,
       false,
       "Party mode: Kitchen",
       {{6, "Waiting for  Kitchen"}}},
      {"party stopped without a name",
       13,
       PlayState_Stopped,
       false,
       false,
       false,
       "Other",
       {{6, "STOPPED"}}},
      {"party playing",
       13,
       PlayState_Play,
       false,
       false,
       false,
       "Kitchen party",
       {{6, "Kitchen party"}}},
      {"party loading", 13, PlayState_Loading, false, false, false, "", {{6, "Party mode"}}},
      {"Pandora paused",
       4,
       PlayState_Paused,
       false,
       false,
       false,
       "",
       {{6, "PAUSED"}, {7, "PAUSED"}}},
      {"TuneIn paused", 12, PlayState_Paused, false, false, false, "", {{6, "PAUSED"}}},
      {"TuneIn loading", 12, PlayState_Loading, false, false, false, "", {}},
      {"TuneIn playing", 12, PlayState_Play, false, false, false, "", {{6, "Now Playing"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    theQVTree.set(QVPath("6.3.9"), c.mode, false);
    setText("6.3.0.1", c.channel);
    streamer_.state = c.state;
    // The same state text is set for every case. Where a line reads otherwise, such as "STOPPED"
    // or "Now Playing", it did not come from this text.
    streamer_.stateText = "PAUSED";
    streamer_.muted = c.muted;
    streamer_.airPlayStreaming = c.airPlayStreaming;
    streamer_.moduleMuted = c.moduleMuted;
    QuilDisplay display(0, 3, 5, 15, 0);
    sendSourceStatus(display, streamer_);
    EXPECT_EQ(sourceFields(), c.fields);
  }
}

TEST_F(KeypadDisplayTest, StatusLineInAccessPointModeShowsTheHostName) {
  streamer_.wifi = 1;
  // Muted as well, to show that access point mode comes before the "MUTED" text.
  streamer_.muted = true;
  QuilDisplay display(0, 3, 5, 15, 0);
  sendSourceStatus(display, streamer_);
  std::string status = sourceFields()[6];
  EXPECT_EQ(status.rfind("SSID: ", 0), 0u);
  // The host name depends on the machine running the test, so only the prefix and the length are
  // checked: 6 characters of "SSID: " and at most 20 of name.
  EXPECT_LE(status.size(), 6u + 20u);
}

// In mode 12 the song text is split at " - ", so "Artist - Title" fills fields 2 and 1 and the
// separate artist text "Someone" is not shown. In mode 4 the text stays whole in field 1 and
// "Someone" goes to field 2.
TEST_F(KeypadDisplayTest, SourceScreenSplitsSongTextsOfStreamServices) {
  struct Case {
    int mode;
    std::map<long, std::string> fields;
  };
  const Case cases[] = {
      {12,
       {{15, "Provider12"},
        {7, "Station"},
        {1, "Title"},
        {2, "Artist"},
        {4, "Album"},
        {23, "UNKNOWN"}}},
      {4,
       {{15, "Provider4"},
        {7, "Station"},
        {1, "Artist - Title"},
        {2, "Someone"},
        {4, "Album"},
        {23, "UNKNOWN"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    theQVTree.set(QVPath("6.3.9"), c.mode, false);
    setText("6.3.0.7", "Artist - Title");
    setText("6.3.0.4", "Someone");
    setText("6.3.0.6", "Album");
    setText("6.3.0.1", "Station");
    QuilDisplay display(0, 3, 5, 15, 0);
    sendSourceScreen(display, streamer_, false);
    // The map has no field 6, so the status line must not come with this call.
    EXPECT_EQ(sourceFields(), c.fields);
  }
}

TEST_F(KeypadDisplayTest, SourceScreenElementsAndIdleTexts) {
  theQVTree.set(QVPath("6.3.9"), ProviderMode_Usb, false);
  theQVTree.set(QVPath("6.3.0.9"), std::string("Shuffle"), false);
  theQVTree.set(QVPath("6.3.0.18"), std::string("Repeat"), false);
  setText("6.3.0.1", "Folder");
  setText("6.3.0.19", "LIKE");
  streamer_.state = PlayState_Stopped;
  QuilDisplay display(0, 3, 5, 15, 0);
  sendSourceScreen(display, streamer_, false);
  std::vector<Received> got = receive();
  // Keeps whole items, as this test also checks word values and attributes. at(0) throws on a
  // frame without items, so an event among the frames would fail the test.
  std::map<long, Item> byField;
  for (const Received& r : got) byField[r.items.at(0).field] = r.items[0];
  // The module's idle text, not the folder, is the song while stopped.
  EXPECT_EQ(byField[1].text, "Please make a selection.");
  // While stopped, the song field also carries a word value; the folder in field 7 has none and
  // reads as -1.
  EXPECT_EQ(byField[1].wordValue, 200);
  EXPECT_EQ(byField[7].text, "Folder");
  EXPECT_EQ(byField[7].wordValue, -1);
  EXPECT_EQ(byField[23].text, "LIKE");
  EXPECT_EQ(byField[15].attributes, (std::vector<unsigned>{18}));
  EXPECT_EQ(byField[11].text, "Shuffle");
  EXPECT_EQ(byField[22].text, "Repeat");
}

TEST_F(KeypadDisplayTest, ClearingEmptiesTheShownMetadata) {
  // Every node is filled first, because SetUp creates them empty and the check for emptiness would
  // pass without any clearing.
  for (const char* path : {"6.3.0.1", "6.3.0.4", "6.3.0.6", "6.3.0.7", "6.3.0.19", "6.3.0.9"})
    setText(path, "x");
  clearDisplayTextNodes();
  for (const char* path : {"6.3.0.1", "6.3.0.4", "6.3.0.6", "6.3.0.7", "6.3.0.19"}) {
    std::string value;
    theQVTree.get(QVPath(path), value);
    EXPECT_EQ(value, "") << path;
  }
  std::string shuffle;
  // The shuffle text is not metadata of a song and has to survive the clearing.
  theQVTree.get(QVPath("6.3.0.9"), shuffle);
  EXPECT_EQ(shuffle, "x");
}

// ---- Events -------------------------------------------------------------------------

TEST_F(KeypadDisplayTest, EventsGoToTheirAddressesWithTheirWordOrder) {
  // The first word given arrives as word2 and the second as word1: event(300, 1, 2) is received
  // with word1 2 and word2 1. With the flag set, the event goes to keypad 125 of the same zone
  // instead of the display's own keypad.
  QuilDisplay display(0, 3, 5, 15, 0);
  display.event(300, 1, 2, false);
  display.event(301, 1, 2, true);
  sendKeypadEvent(display, 302, 7, 8);
  broadcastDisplayEvent(nullptr, 303, 0);
  // Sends the same event 350 that ends a list page; the true arrives as 1 in word2.
  display.SendEndOfSagResultsEvent(true);
  std::vector<Received> got = receive();
  ASSERT_EQ(got.size(), 5u);
  struct Expect {
    QuilAddress target;
    uint16_t id, word1, word2;
  };
  // In sending order, since the frames are compared by position. The broadcast and the end event
  // share the target 0:0:127 and differ by id.
  const Expect expected[] = {
      {{0, 3, 5}, 300, 2, 1},   {{0, 3, 125}, 301, 2, 1}, {{119, 0, 15}, 302, 8, 7},
      {{0, 0, 127}, 303, 0, 0}, {{0, 0, 127}, 350, 0, 1},
  };
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(got[i].isEvent);
    EXPECT_EQ(got[i].target, expected[i].target);
    EXPECT_EQ(got[i].id, expected[i].id);
    EXPECT_EQ(got[i].word1, expected[i].word1);
    EXPECT_EQ(got[i].word2, expected[i].word2);
  }
}
