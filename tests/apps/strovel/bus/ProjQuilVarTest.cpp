// The flag at 6.0 and list browsing through 6.3.5, reached by path as the
// bus reaches them.
#include <gtest/gtest.h>

#include <string>

#include "DebugStreamCapture.h"
#include "ProjQuilVar.h"
#include "QVBranch.h"
#include "QVInteger.h"
#include "QVTree.h"
#include "QuilResult.h"
#include "QuilVar.h"
#include "StateMachineMgr.h"
#include "StrovelStreams.h"
#include "Timer.h"
#include "TreeFixture.h"
#include "WireTestKit.h"

namespace {

// The UI machine of keypad 3:2:1: keeps what it is posted.
class KeypadUi : public StateMachine {
 public:
  KeypadUi() : StateMachine("3:2:1", &KeypadUi::topHandler, 0) {}

 private:
  const Msg* topHandler(const Msg*) { return nullptr; }
};

KeypadUi& keypadUi() {
  static KeypadUi* ui = new KeypadUi;
  // The registry forgets its machines before each test.
  if (theStateMachineMgr().get(3, 2, 1) != ui) theStateMachineMgr().add(3, 2, 1, ui);
  return *ui;
}

// The clock as the timer thread moves it, with due timers run each tick.
void advanceTicks(unsigned ticks) {
  for (unsigned i = 0; i < ticks; ++i) {
    TIMER_Tick();
    TIMER_MainTimerUpdate();
  }
}

int timerNotifications = 0;
void countTimerNotification() { ++timerNotifications; }

uint8_t listOf0x302(uint8_t, uint32_t* size) {
  *size = 0x302;
  return QUIL_OK;
}

std::vector<Msg> postedToKeypad() {
  std::vector<Msg> posted;
  Msg msg;
  while (keypadUi().pop(msg)) posted.push_back(msg);
  return posted;
}

struct ListRequest {
  uint8_t screenId = 4;
  uint32_t start = 10;
  uint32_t numItems = 6;
  uint16_t item = 0x0203;
  uint8_t flag = 0;
  Bytes bytes() const {
    return concat({Bytes{screenId, 0}, u32(start), u32(numItems), u16Bytes(item),
                   Bytes{9, 9, 9}, Bytes{flag}});
  }
  static Bytes u32(uint32_t v) {
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 24)};
  }
};

struct ProjQuilVarTest : TreeFixture {
  void SetUp() override {
    TreeFixture::SetUp();
    TIMER_Init();
    keypadUi();
    postedToKeypad();
    PROJQUILVAR_Register(1);
    const uint8_t none[3] = {0, 0, 0};
    PROJQUILVAR_SetCurrentKeypad(none);
    // A size read left by an earlier test is used up (no machine for 0:0:0).
    setBytes("6.3.5.2.15.1", ListRequest().bytes());
  }
  void TearDown() override {
    if (theQVTree.exists(QVPath("6.3.7"))) theQVTree.remove(QVPath("6.3.7"));
    QUILVAR_SetHooks(nullptr);
    TreeFixture::TearDown();
  }
  static int setBytes(const char* path, Bytes data) {
    return theQVTree.set(QVPath(path), data.data(), static_cast<unsigned>(data.size()), 0);
  }
  static Bytes getBytes(const char* path, unsigned n, unsigned offset) {
    char out[8] = {};
    unsigned got = theQVTree.get(QVPath(path), out, n, offset);
    return Bytes(out, out + got);
  }
  // totalChoices of keypad 3:2:1.
  static void publishListSize(int size) {
    addBranches("6.3.7.7.3.2.1.0");
    theQVTree.add(QVPath("6.3.7.7.3.2.1.0"), new QVInteger(size, "totalChoices", 0, 4, 0, 9999),
                  false);
  }
  static int readFlag() {
    int value = -1;
    theQVTree.get(QVPath("6.0"), value);
    return value;
  }
};

}  // namespace

TEST_F(ProjQuilVarTest, FlagIsTakenByAReadForFourSeconds) {
  EXPECT_EQ(readFlag(), 0);
  EXPECT_EQ(readFlag(), 1);
  advanceTicks(399);
  EXPECT_EQ(readFlag(), 1);
  advanceTicks(1);
  EXPECT_EQ(readFlag(), 0);  // free again, and taken by this read
  // A write of 0 frees it at once.
  EXPECT_EQ(theQVTree.set(QVPath("6.0"), 0, true), 0);
  EXPECT_EQ(readFlag(), 0);
  advanceTicks(400);
  EXPECT_EQ(readFlag(), 0);
}

TEST_F(ProjQuilVarTest, IndexFilterFifteenNamesTheBrowsingKeypad) {
  uint8_t keypad[3];
  EXPECT_EQ(setBytes("6.3.5.1.3.0", {0x01, 0x02, 0x03, 0x00}), 0);
  PROJQUILVAR_GetCurrentKeypad(keypad);
  EXPECT_EQ(Bytes(keypad, keypad + 3), (Bytes{0, 0, 0}));
  EXPECT_EQ(setBytes("6.3.5.1.15.0", {0x01, 0x02, 0x03, 0x00}), 0);
  PROJQUILVAR_GetCurrentKeypad(keypad);
  EXPECT_EQ(Bytes(keypad, keypad + 3), (Bytes{3, 2, 1}));
}

TEST_F(ProjQuilVarTest, FilterCommandZeroIsTheOnlyOneTaken) {
  StreamCapture log(csag);
  EXPECT_EQ(theQVTree.set(QVPath("6.3.5.0"), 0, true), 1);  // accepted, value unchanged
  EXPECT_EQ(theQVTree.set(QVPath("6.3.5.0"), 1, true), -1);
  EXPECT_EQ(log.text(), "PROJQUILVAR_ClearFilters\n");
}

TEST_F(ProjQuilVarTest, ListSizeOfTheBrowsingKeypad) {
  publishListSize(37);
  setBytes("6.3.5.1.15.0", {0x01, 0x02, 0x03, 0x00});
  StreamCapture log(csag);
  EXPECT_EQ(getBytes("6.3.5.2.15.0", 4, 0), (Bytes{37, 0, 0, 0}));
  EXPECT_EQ(getBytes("6.3.5.2.15.0", 1, 1), (Bytes{0}));
  EXPECT_EQ(log.text(),
            "PROJQUILVAR_GetListSize: inst-15 pHandler->DataOffset: 0\n"
            "PROJQUILVAR_GetListSize: inst-15 post(StreamerEvent_GetSize)\n"
            "List Size = 37\n"
            "PROJQUILVAR_GetListSize: inst-15 pHandler->DataOffset: 1\n");
  // A keypad address the tree cannot hold has no list.
  setBytes("6.3.5.1.15.0", {0xFD, 0x02, 0x03, 0x00});
  EXPECT_EQ(getBytes("6.3.5.2.15.0", 4, 0), (Bytes{0, 0, 0, 0}));
}

TEST_F(ProjQuilVarTest, AWindowRequestNeedsAFreshSizeRead) {
  publishListSize(37);
  setBytes("6.3.5.1.15.0", {0x01, 0x02, 0x03, 0x00});
  ListRequest request;
  StreamCapture log(csag);
  EXPECT_EQ(setBytes("6.3.5.2.15.1", request.bytes()), -1);
  EXPECT_NE(log.text().find("PROJQUILVAR_SetListAndGo - redundant request\n"), std::string::npos);
  EXPECT_TRUE(postedToKeypad().empty());

  getBytes("6.3.5.2.15.0", 4, 0);
  EXPECT_EQ(setBytes("6.3.5.2.15.1", request.bytes()), 0);
  std::vector<Msg> posted = postedToKeypad();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].event, PROJQUILVAR_STREAMER_SAG_GO);
  EXPECT_EQ(posted[0].d1, 4 << 16 | 0x0203);
  EXPECT_EQ(posted[0].d2, 10 << 16 | 6);
  EXPECT_EQ(posted[0].sData, "");
  EXPECT_NE(log.text().find(" screenId=4, start=10, numItems=6, deviceId=9:9:9\n"),
            std::string::npos);
  // Used up.
  EXPECT_EQ(setBytes("6.3.5.2.15.1", request.bytes()), -1);

  request.flag = 0xFF;
  getBytes("6.3.5.2.15.0", 4, 0);
  EXPECT_EQ(setBytes("6.3.5.2.15.1", request.bytes()), 0);
  posted = postedToKeypad();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(static_cast<uint32_t>(posted[0].d1), 0x80000000u | 4 << 16 | 0x0203);
}

// start and numItems travel in 16 bits: a request beyond is refused and the
// program goes on.
TEST_F(ProjQuilVarTest, WindowsBeyondSixteenBitsAreRefused) {
  setBytes("6.3.5.1.15.0", {0x01, 0x02, 0x03, 0x00});
  for (int field = 0; field < 2; ++field) {
    ListRequest request;
    (field == 0 ? request.start : request.numItems) = 0x10000;
    getBytes("6.3.5.2.15.0", 4, 0);
    StreamCapture log(csag);
    EXPECT_EQ(setBytes("6.3.5.2.15.1", request.bytes()), -1);
    EXPECT_NE(log.text().find("start or nItems too large"), std::string::npos);
  }
  EXPECT_TRUE(postedToKeypad().empty());
}

TEST_F(ProjQuilVarTest, OnlyTheCurrentKeypadsMachineIsPosted) {
  // No machine for 4:4:4: nothing is posted anywhere.
  setBytes("6.3.5.1.15.0", {0x04, 0x04, 0x04, 0x00});
  getBytes("6.3.5.2.15.0", 4, 0);
  EXPECT_EQ(setBytes("6.3.5.2.15.1", ListRequest().bytes()), 0);
  EXPECT_TRUE(postedToKeypad().empty());
}

TEST_F(ProjQuilVarTest, ListObjectsRefuseBeforeTheHooksAreInstalled) {
  QUILVAR_SetHooks(nullptr);
  EXPECT_EQ(setBytes("6.3.5.1.15.0", {1, 2, 3, 0}), -1);
  EXPECT_EQ(theQVTree.set(QVPath("6.3.5.0"), 0, true), -1);
  EXPECT_EQ(setBytes("6.3.5.2.15.1", ListRequest().bytes()), -1);
}

// Back to start-up: the flag free with no lease running and no list size
// cached; the installed hooks stay.
TEST_F(ProjQuilVarTest, ResetFreesTheFlagAndForgetsTheCachedListSize) {
  static const ProjQuilVarHooks kSized = {nullptr, nullptr, nullptr, nullptr, listOf0x302, nullptr};
  QUILVAR_SetHooks(&kSized);
  QuilHandler whole{};
  whole.length = 4;
  QuilHandler secondByte{};
  secondByte.length = 1;
  secondByte.DataOffset = 1;
  uint8_t out[4] = {};
  ASSERT_EQ(QUILVAR_GetListSize(&whole, out), QUIL_OK);
  ASSERT_EQ(QUILVAR_GetListSize(&secondByte, out), QUIL_OK);
  ASSERT_EQ(out[0], 3);
  ASSERT_EQ(readFlag(), 0);
  ASSERT_EQ(readFlag(), 1);  // taken, with its lease running

  QUILVAR_Reset();
  out[0] = 0xEE;
  EXPECT_EQ(QUILVAR_GetListSize(&secondByte, out), QUIL_OK);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(QUILVAR_GetHooks(), &kSized);
  // The lease of the flag taken before runs no more: after an update no
  // timer falls due.
  TIMER_MainTimerUpdate();
  timerNotifications = 0;
  TIMER_SetNotifyCallback(countTimerNotification);
  for (int tick = 0; tick < 500; ++tick) TIMER_Tick();
  TIMER_SetNotifyCallback(nullptr);
  EXPECT_EQ(timerNotifications, 0);
  EXPECT_EQ(readFlag(), 0);
}
