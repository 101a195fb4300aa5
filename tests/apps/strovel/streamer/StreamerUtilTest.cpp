// Shuffle and repeat conversions, the play state, the breadcrumb checksum and
// the two variables with behaviour of their own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DebugStreamCapture.h"
#include "DeviceRoot.h"
#include "Locale.h"
#include "StreamSession.h"
#include "StreamerTask.h"
#include "StreamerUtil.h"
#include "TestTopLevel.h"

// Exercises small streamer helpers and two variables directly, with no task processor behind them.
// The conversion functions are checked against tables of inputs, and where a fallback is logged,
// the log stream is captured as well. The password variable is given a callback that collects its
// tasks in a vector, so a test can compare what was handed on with what a read shows. The build
// number is read from files written into a temporary device tree, which the test changes between
// reads.
TEST(StreamerUtilTest, TextsAndModes) {
  struct Row {
    const char* text;
    int shuffleMode;
    int repeatMode;
  };
  // Each text goes through both conversions, so a word of one also tests the fallback of the
  // other: "ALL" gives repeat all but shuffle off. Matching is case-sensitive, so "on" and "all"
  // count as unknown.
  const Row rows[] = {
      {"ON", ShuffleMode_On, RepeatMode_Off},   {"OFF", ShuffleMode_Off, RepeatMode_Off},
      {"ALL", ShuffleMode_Off, RepeatMode_All}, {"SINGLE", ShuffleMode_Off, RepeatMode_Single},
      {"on", ShuffleMode_Off, RepeatMode_Off},  {"", ShuffleMode_Off, RepeatMode_Off},
      {"all", ShuffleMode_Off, RepeatMode_Off},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(STREAMER_ShuffleTextToMode(row.text), row.shuffleMode) << row.text;
    EXPECT_EQ(STREAMER_RepeatTextToMode(row.text), row.repeatMode) << row.text;
  }
  // The index is the mode number. Shuffle has no text for 0 and 3, while repeat starts at 0 with
  // "OFF" and has none for 3.
  const std::vector<std::string> shuffleTexts = {"", "OFF", "ON", ""};
  const std::vector<std::string> repeatTexts = {"OFF", "ALL", "SINGLE", ""};
  for (int mode = 0; mode < 4; ++mode) {
    EXPECT_EQ(STREAMER_ShuffleModeToText(mode), shuffleTexts[mode]) << mode;
    EXPECT_EQ(STREAMER_RepeatModeToText(mode), repeatTexts[mode]) << mode;
  }
  EXPECT_EQ(STREAMER_ShuffleModeToText(-1), "");
}

TEST(StreamerUtilTest, ControlsOfKnownTexts) {
  StreamCapture log(cstreamer);
  EXPECT_EQ(STREAMER_ShuffleTextToControl("ON"), 15);
  EXPECT_EQ(STREAMER_ShuffleTextToControl("OFF"), 16);
  EXPECT_EQ(STREAMER_RepeatTextToControl("ALL"), 18);
  EXPECT_EQ(STREAMER_RepeatTextToControl("SINGLE"), 19);
  EXPECT_EQ(STREAMER_RepeatTextToControl("OFF"), 20);
  // A lone newline is what the capture returns when nothing was logged, which is why the expected
  // text in the next test ends in two.
  EXPECT_EQ(log.finish(), "\n");
}

TEST(StreamerUtilTest, UnknownTextsTakeTheDefaultWithOneLogLine) {
  StreamCapture log(cstreamer);
  // The fallbacks differ: unknown shuffle text turns shuffle off, but unknown repeat text selects
  // repeat all, whereas the text-to-mode conversion falls back to repeat off.
  EXPECT_EQ(STREAMER_ShuffleTextToControl("on"), StreamerControl_ShuffleOff);
  EXPECT_EQ(STREAMER_RepeatTextToControl("Single"), StreamerControl_RepeatAll);
  EXPECT_EQ(log.finish(),
            "STREAMER_ShuffleTextToControl: unknown shuffle text \"on\", taken as OFF\n"
            "STREAMER_RepeatTextToControl: unknown repeat text \"Single\", taken as ALL\n\n");
}

TEST(StreamerUtilTest, PlayStateNames) {
  Locale locale;
  NamedValue state = STREAMER_PlayStateValue();
  EXPECT_EQ(state.value(), PlayState_Stopped);
  EXPECT_EQ(state.text(), "STOPPED");
  state.set(PlayState_Loading);
  EXPECT_EQ(state.text(), "Loading...");
  // The text is looked up at each read, so a language change shows without setting the state
  // again.
  locale.set(Locale::Chinese);
  EXPECT_EQ(state.text(), "加载中...");
  // A number without a name is kept as the value and reads as empty text.
  state.set(7);
  EXPECT_EQ(state.value(), 7);
  EXPECT_EQ(state.text(), "");
  state.set(PlayState_Paused);
  EXPECT_EQ(state.text(), "暂停");
}

TEST(StreamerUtilTest, BreadCrumbChecksum) {
  // With no bytes the seed 5381 (0x1505) is left, and its low byte is 5.
  EXPECT_EQ(STREAMER_BreadCrumbChecksum(""), 5);
  // djb2 of "a": 5381 * 33 + 97 = 177670, low byte 0x06; bytes count unsigned.
  EXPECT_EQ(STREAMER_BreadCrumbChecksum("a"), 177670 & 0xFF);
  EXPECT_EQ(STREAMER_BreadCrumbChecksum("\xff"), (5381 * 33 + 255) & 0xFF);
}

class AirPlayPasswordTest : public ::testing::Test {
 protected:
  // Declaration order matters: the session is built on topLevel, and the password takes the
  // session's address.
  TestTopLevel topLevel;
  StreamSession session{"Streamer", topLevel};
  std::vector<StreamerTask> queued;
  QVAirPlayPassword password{nullptr, &session,
                             [this](const StreamerTask& task) { queued.push_back(task); }};

  std::string value() {
    std::string text;
    password.get(text);
    return text;
  }
};

TEST_F(AirPlayPasswordTest, CheckedWriteHandsThePasswordOnAndKeepsOnlyAMask) {
  EXPECT_EQ(password.name(), "password");
  EXPECT_EQ(password.set(std::string("s3cret"), true), 0);
  EXPECT_EQ(value(), "........");
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0].type(), StreamerTaskType::SetAirTunesPasswd);
  EXPECT_EQ(queued[0].pSession(), &session);
  EXPECT_EQ(queued[0].reqID(), 0);
  EXPECT_EQ(queued[0].string1(), "s3cret");
  EXPECT_EQ(queued[0].string2(), "");
  // Clearing it queues the empty password and leaves the variable empty.
  EXPECT_EQ(password.set(std::string(), true), 0);
  EXPECT_EQ(value(), "");
  ASSERT_EQ(queued.size(), 2u);
  EXPECT_EQ(queued[1].string1(), "");
}

TEST_F(AirPlayPasswordTest, BusWritesAreMaskedAndUncheckedWritesStoreTheirText) {
  // The zero byte ends the text: four bytes are passed, but "pw" is queued and the 'x' is dropped.
  unsigned char bytes[] = {'p', 'w', 0, 'x'};
  password.set(bytes, 4, 0);
  EXPECT_EQ(value(), "........");
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0].string1(), "pw");
  EXPECT_EQ(password.set(bytes, 2, 1), -1);
  // An unchecked write stores the text readable and queues no task; the queue still holds just the
  // bus write.
  EXPECT_EQ(password.set(std::string("restored"), false), 0);
  EXPECT_EQ(value(), "restored");
  EXPECT_EQ(queued.size(), 1u);
}

TEST(BuildNumberTest, ReadsTheFirstWordOnEveryRead) {
  DeviceRoot root;
  QVBuildNumberString build("", "buildNumber", 5);
  std::string text;
  EXPECT_EQ(build.get(text), 0);
  // No file has been written yet, and the read still returns 0.
  EXPECT_EQ(text, "Unknown");
  root.write(QVBuildNumberString::kFile, "  1234 extra\n");
  build.get(text);
  EXPECT_EQ(text, "1234");
  root.write(QVBuildNumberString::kFile, "1235\n");
  char bytes[8] = {};
  // The returned count is the text's length, 4, without a terminator.
  EXPECT_EQ(build.get(bytes, 5, 0), 4u);
  EXPECT_STREQ(bytes, "1235");
  root.write(QVBuildNumberString::kFile, "");
  build.get(text);
  EXPECT_EQ(text, "Unknown");
}
