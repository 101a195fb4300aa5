// busmerl's object tree through the engine's object operations, with the
// board's hook tables installed and the audio chip recorded.
#include "ObjectTree.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "AudioHw.h"
#include "BoardGpio.h"
#include "ControllerHooks.h"
#include "DeviceRoot.h"
#include "PortTable.h"
#include "QuilDisplay.h"
#include "QuilObject.h"
#include "RunMode.h"
#include "Timer.h"
#include "dbstrm.h"

namespace {

// Lets a test tell whether a hook got as far as the chip, by comparing the count before and after
// a set.
int gAudioWrites;
void noSelect(uint8_t) {}
uint8_t countWrite(uint8_t, uint8_t) {
  ++gAudioWrites;
  return 0;
}
// The audio code takes 255 as a failed write and the 0 of countWrite as success.
uint8_t failWrite(uint8_t, uint8_t) { return 255; }

// The value-initialised path starts with NumLevels at 0, and each id is stored at the current
// depth before the depth grows: {6, 1, 3} gives levels 6, 1, 3 and NumLevels 3.
PATH pathOf(std::initializer_list<uint8_t> ids) {
  PATH path{};
  for (uint8_t id : ids) path.levels[path.NumLevels++] = id;
  return path;
}

class Tree : public ::testing::Test {
 protected:
  void SetUp() override {
    TIMER_Init();
    // The files of the lines must exist before the hooks are installed and used, since they take
    // the place of the board's sysfs entries.
    for (int line : {32, 33, 37, 38, 39, 84, 97, 104, 81, 92, 99, 82, 108}) root_.addGpio(line);
    CONTROLLER_InstallObjectTree();
    AUDIOHW_SetAmpLineFn([](int) {});
    QUILHW_Init(&kAudioHwOps, noSelect, countWrite);
    CONTROLLER_InstallControllerHooks();
    CONTROLLER_InstallSystemHooks();
    INPUT_InstallHooks();
    RegisterDebugStream("hwcapture", &hw_);
    // The redirection names hwcapture, so that stream has to be registered first.
    RedirectDebugStream("chwsim=Shwcapture");
    // Cleared last, so that chip writes made during the setup are not counted.
    gAudioWrites = 0;
  }
  void TearDown() override {
    // Undone in the reverse order of SetUp: chwsim lets go of hwcapture before it is unregistered,
    // and both happen before hw_ is destroyed with the fixture.
    RedirectDebugStream("chwsim=n");
    UnregisterDebugStream("hwcapture");
    AUDIOHW_SetAmpLineFn(nullptr);
    TIMER_Init();
  }
  // Returns 0 when the path leads to something in the tree and nonzero when it does not. The
  // cursor is rebuilt each time, so no offset or length from an earlier access carries over.
  int resolve(std::initializer_list<uint8_t> ids) {
    PATH path = pathOf(ids);
    cursor_ = QuilHandler{};
    QUILOBJ_ParsePath(&cursor_, &path);
    return QUILOBJ_Resolve(&cursor_);
  }
  // Sends a single byte at offset 0, so it suits one-byte objects or a refusal check.
  uint8_t set(std::initializer_list<uint8_t> ids, uint8_t value) {
    EXPECT_EQ(0, resolve(ids));
    cursor_.segmentLength = 1;
    cursor_.DataOffset = 0;
    return QUILOBJ_Set(&cursor_, &value);
  }
  std::vector<uint8_t> get(std::initializer_list<uint8_t> ids) {
    EXPECT_EQ(0, resolve(ids));
    // The spare byte keeps the buffer non-empty even for an object of size 0, and the 0xEE fill
    // makes bytes that were not written stand out.
    std::vector<uint8_t> out(QUILOBJ_Size(&cursor_) + 1, 0xEE);
    cursor_.length = QUILOBJ_Size(&cursor_);
    cursor_.DataOffset = 0;
    uint8_t result = QUILOBJ_Get(&cursor_, out.data());
    if (result != 0) return {};
    // The length is read back from the cursor after the get, so the result holds as many bytes as
    // the object reported. A refused get yields an empty vector instead.
    out.resize(cursor_.length);
    return out;
  }
  uint8_t event(std::initializer_list<uint8_t> ids, uint16_t id, uint16_t d1 = 0) {
    EXPECT_EQ(0, resolve(ids));
    QuilEvent e = {id, d1, 0};
    return QUILOBJ_Event(&cursor_, &e);
  }
  // Byte by byte, as a GET answer reads an object.
  std::vector<uint8_t> getBytes(std::initializer_list<uint8_t> ids) {
    EXPECT_EQ(0, resolve(ids));
    std::vector<uint8_t> out;
    uint16_t size = QUILOBJ_Size(&cursor_);
    for (uint16_t i = 0; i < size; ++i) {
      uint8_t byte = 0xEE;
      cursor_.DataOffset = i;
      cursor_.length = 1;
      // A refusal ends the loop early, so the caller sees a result shorter than the object's size.
      if (QUILOBJ_Get(&cursor_, &byte) != 0) break;
      out.push_back(byte);
    }
    return out;
  }
  std::string hwLines() { return hw_.str(); }

  DeviceRoot root_;
  QuilHandler cursor_{};
  std::ostringstream hw_;
};

// The pairs probe the edges of the tree: 6.1.3.0.0 is found while 6.1.3.1.0 is absent, and
// 6.3.4.7.4 is found while 6.3.4.8.0 is not. The empty path resolves too. Going one level below
// the object 0.0 gives -1, which differs from the 1 of an absent id.
TEST_F(Tree, WalkFindsObjectsAndAbsentIds) {
  struct Case {
    std::initializer_list<uint8_t> ids;
    int result;
  } cases[] = {
      {{}, 0},           {{0, 0}, 0},        {{6, 1, 3, 0, 0}, 0}, {{6, 1, 3, 1, 0}, 1},
      {{6, 1, 3, 0, 9}, 1}, {{6, 1, 3, 0, 11}, 1}, {{3}, 1},        {{5}, 1},
      {{0, 8}, 1},       {{6, 3, 4, 7, 4}, 0}, {{6, 3, 4, 8, 0}, 1}, {{6, 6, 0, 5, 4}, 0},
      {{6, 6, 0, 6, 0}, 1}, {{6, 6, 1, 1, 2}, 0}, {{6, 6, 1, 0}, 1}, {{1, 7, 4}, 0},
      {{2, 0}, 0},       {{0, 0, 1}, -1},    {{7}, 1},
  };
  for (const Case& c : cases) {
    std::string text;
    for (uint8_t id : c.ids) text += std::to_string(id) + ".";
    EXPECT_EQ(c.result, resolve(c.ids)) << text;
  }
}

TEST_F(Tree, IdentityObjects) {
  std::vector<uint8_t> name = getBytes({0, 0});
  // Ten characters of name and two zero bytes make up the twelve.
  ASSERT_EQ(12u, name.size());
  EXPECT_EQ("Orvalin-N6", std::string(name.begin(), name.begin() + 10));
  EXPECT_EQ(0, name[10]);
  EXPECT_EQ(0, name[11]);
  EXPECT_EQ(255, set({0, 0}, 'X')) << "read-only";
  EXPECT_EQ((std::vector<uint8_t>{20}), get({0, 4}));
  EXPECT_EQ((std::vector<uint8_t>{79}), get({0, 7}));
  EXPECT_EQ((std::vector<uint8_t>{255}), get({0, 10}));
  root_.setGpio(37, "1");
  root_.setGpio(39, "1");
  EXPECT_EQ((std::vector<uint8_t>{5}), get({0, 19}));
  EXPECT_EQ((std::vector<uint8_t>{0}), get({6, 1, 1, 6})) << "the controller id reads 0";
  EXPECT_NE(std::string::npos, hwLines().find("QVSHAREDCONTROLLER_GetControllerId() ==> 0);"));
}

// The display text written into 1.1 is what a GET of 1.1 (and the display
// sender's SET, which reads the object) carries.
TEST_F(Tree, DisplayTextReadsBackWhatWasWritten) {
  // The text is kept outside the fixture, so it is reset both before the test and after it.
  QUILDISPLAY_ResetText();
  ASSERT_EQ(0, resolve({1, 1}));
  const uint8_t block[] = {0x10, 1, 0, 'H', 'i', 0};
  cursor_.segmentLength = sizeof block;
  cursor_.DataOffset = 0;
  ASSERT_EQ(0, QUILOBJ_Set(&cursor_, block));
  // The block goes in as one six-byte set and comes back through six one-byte gets, so this also
  // checks that the offset is honoured.
  EXPECT_EQ(std::vector<uint8_t>(block, block + sizeof block), getBytes({1, 1}));
  QUILDISPLAY_ResetText();
}

TEST_F(Tree, ZoneColumnsReachTheAudioHooksOnChangeOnly) {
  EXPECT_EQ(255, set({6, 1, 3, 0, 0}, 51));
  // The out-of-range volume is refused before anything reaches the chip.
  EXPECT_EQ(0, gAudioWrites);
  EXPECT_EQ(0, set({6, 1, 3, 0, 0}, 20));
  int writes = gAudioWrites;
  EXPECT_GT(writes, 0);
  EXPECT_EQ(0, set({6, 1, 3, 0, 0}, 20));
  EXPECT_EQ(writes, gAudioWrites) << "an unchanged cached value does not call the hook";
  uint8_t volume = 0;
  // Asks the audio code itself, which shows that the value went through the hook and not just into
  // the zone table.
  AUDIOHW_GetVolume(0, &volume);
  EXPECT_EQ(20, volume);
  EXPECT_NE(std::string::npos, hwLines().find("QVSHAREDCONTROLLER_SetAudioVolume( 0, 20 );"));
  EXPECT_EQ(0, set({6, 1, 3, 0, 8}, 0));  // unmute
  EXPECT_NE(std::string::npos, hwLines().find("QVSHAREDCONTROLLER_MuteCommand( 0, 0 );"));
}

// The table keeps what the chip holds: the same value sent once more after a
// failed write reaches the chip.
TEST_F(Tree, AudioHookWhoseWriteFailedRefusesTheSetAndKeepsTheOldValue) {
  // Read beforehand so that the later comparison does not depend on what the defaults are.
  const std::vector<uint8_t> trim = get({6, 1, 3, 0, 1});
  const std::vector<uint8_t> bass = get({6, 1, 3, 0, 2});
  AUDIOHW_Init(noSelect, failWrite);
  EXPECT_EQ(255, set({6, 1, 3, 0, 1}, 5));
  EXPECT_EQ(255, set({6, 1, 3, 0, 2}, 12));
  EXPECT_EQ(trim, get({6, 1, 3, 0, 1}));
  EXPECT_EQ(bass, get({6, 1, 3, 0, 2}));

  AUDIOHW_Init(noSelect, countWrite);
  gAudioWrites = 0;
  // Had the table stored the 5 of the failed attempt, this set would count as unchanged, the hook
  // would be skipped and the counter would stay at 0.
  EXPECT_EQ(0, set({6, 1, 3, 0, 1}, 5));
  EXPECT_GT(gAudioWrites, 0) << "the trim reached the chip";
  const int writes = gAudioWrites;
  EXPECT_EQ(0, set({6, 1, 3, 0, 2}, 12));
  EXPECT_GT(gAudioWrites, writes) << "the bass reached the chip";
  EXPECT_EQ(std::vector<uint8_t>{12}, get({6, 1, 3, 0, 2}));
}

TEST_F(Tree, BoardEntriesOfTheZone) {
  EXPECT_EQ(0, set({6, 1, 3, 0, 6}, 5));  // source 5 -> 2
  EXPECT_NE(std::string::npos, hwLines().find("PROJQVCONTROLLER_SetAudioSourceMap( 0, 5 );"));
  EXPECT_EQ(0, set({6, 1, 3, 0, 7}, 3));
  // Only the first character is compared, so a line end after the digit does not matter.
  EXPECT_EQ("1", root_.read(root_.gpioFile(32, "value")).substr(0, 1));
  EXPECT_EQ(0, set({6, 1, 3, 0, 7}, 0));
  EXPECT_EQ("0", root_.read(root_.gpioFile(32, "value")).substr(0, 1));
  EXPECT_EQ(0, set({6, 1, 3, 0, 10}, 1));
  EXPECT_EQ("1", root_.read(root_.gpioFile(33, "value")).substr(0, 1));
  EXPECT_EQ(0, set({6, 1, 3, 0, 12}, 1));
  EXPECT_EQ("1", root_.read(root_.gpioFile(108, "value")).substr(0, 1));
  EXPECT_NE(std::string::npos,
            hwLines().find("rtnVal = PROJQVCONTROLLER_SetAudioLineLevel( 0, 1 );"));
  EXPECT_EQ(0, set({6, 1, 1, 10}, 1));
  EXPECT_EQ("1", root_.read(root_.gpioFile(99, "value")).substr(0, 1));
  EXPECT_EQ(0, set({6, 1, 1, 11}, 1));
  EXPECT_EQ("1", root_.read(root_.gpioFile(82, "value")).substr(0, 1));
  EXPECT_EQ(0, set({6, 1, 1, 8}, 1));
  EXPECT_NE(std::string::npos, hwLines().find("QVSHAREDCONTROLLER_SetStatusLine( 1 );"));
}

TEST_F(Tree, SourceMapAboveSevenIsRefusedAfterItsPrint) {
  // Called directly rather than through the tree, so the refusal comes from the function itself.
  // The trace line shows that printing precedes the range check.
  EXPECT_EQ(255, PROJQVCONTROLLER_SetAudioSourceMap(0, 8));
  EXPECT_NE(std::string::npos, hwLines().find("PROJQVCONTROLLER_SetAudioSourceMap( 0, 8 );"));
  EXPECT_EQ(255, PROJQVCONTROLLER_LedCommand(0, 5));
  EXPECT_EQ(255, PROJQVCONTROLLER_SetOutputTrigger(1, 0));
  EXPECT_EQ(255, PROJQVCONTROLLER_SetAudioLineLevel(1, 0));
}

TEST_F(Tree, PortTableObjects) {
  std::vector<uint8_t> name = get({6, 6, 0, 3, 0});
  ASSERT_GE(name.size(), 5u);
  EXPECT_EQ("USB0", std::string(name.begin(), name.begin() + 4));
  EXPECT_EQ((std::vector<uint8_t>{5}), get({6, 6, 0, 4, 3}));
  EXPECT_EQ((std::vector<uint8_t>{3}), get({6, 6, 0, 4, 1}));
  EXPECT_EQ(255, set({6, 6, 0, 4, 3}, 0)) << "eth0's speed cannot be changed";
  EXPECT_EQ(0, set({6, 6, 0, 0, 3}, 2));
  uint8_t index = 0;
  PORT_GetBaudIndex(0, &index);
  // The value set through the tree arrives in the port table as the baud index of port 0.
  EXPECT_EQ(2, index);
  // The indexes belong to the port table and not to the fixture, so they are put back by hand.
  PORT_ResetBaudIndexes();
}

TEST_F(Tree, EventsToDirectoriesAndTheRunMode) {
  EXPECT_EQ(0, event({2}, 100)) << "the run-mode directory consumes everything";
  EXPECT_EQ(0, event({6}, 176)) << "construct is accepted";
  EXPECT_EQ(0, event({6}, 100)) << "not taken by 6, then consumed by the project's handler";
  EXPECT_EQ(0, event({2, 0}, 341));
  EXPECT_EQ(0, event({4, 2}, 178));
}

TEST_F(Tree, GetValueReadsOnlyResolvedObjects) {
  uint8_t value = 0;
  EXPECT_TRUE(getValue(pathOf({0, 4}), &value));
  EXPECT_EQ(20, value);
  EXPECT_FALSE(getValue(pathOf({6, 1, 7, 0, 1, 0}), &value)) << "busmerl has no 6.1.7";
  EXPECT_FALSE(getValue(pathOf({0, 0}), &value)) << "not a one-byte object";
  PATH tooLong{};
  // A depth of 21 must be turned down by its count alone, since the levels themselves are all
  // zero.
  tooLong.NumLevels = 21;
  EXPECT_FALSE(getValue(tooLong, &value));
}

TEST_F(Tree, AlternateSourceRestoreRunsFiftyTicksLater) {
  set({6, 1, 3, 0, 0}, 30);
  AUDIOHW_SetVolume(0, 7);  // changed behind the zone table
  EXPECT_EQ(0, event({1, 0}, EVENT_ALTERNATE_SOURCE_SELECT, 2)) << "nothing to scan";
  EXPECT_EQ(0, event({1, 0}, EVENT_ALTERNATE_SOURCE_SELECT, 0));
  uint8_t volume = 0;
  // Stops two ticks short of the delay, when the volume must still be 7. The four ticks of the
  // second loop end two past it, so the check does not hang on the exact tick of the restore.
  for (int tick = 0; tick < RUNMODE_RESTORE_TICKS - 2; ++tick) {
    TIMER_Tick();
    TIMER_MainTimerUpdate();
  }
  AUDIOHW_GetVolume(0, &volume);
  EXPECT_EQ(7, volume);
  for (int tick = 0; tick < 4; ++tick) {
    TIMER_Tick();
    TIMER_MainTimerUpdate();
  }
  AUDIOHW_GetVolume(0, &volume);
  EXPECT_EQ(30, volume) << "zone 0 restored from the zone table";
}

}  // namespace
