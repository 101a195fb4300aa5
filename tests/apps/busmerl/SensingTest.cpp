// Signal sensing and the factory-reset button, polled by hand.
#include <gtest/gtest.h>

#include <vector>

#include "BoardGpio.h"
#include "ControllerEvent.h"
#include "DeviceRoot.h"
#include "FactoryButton.h"
#include "InputSense.h"
#include "SentEvents.h"
#include "Timer.h"

namespace {

// Gives each test fresh GPIO lines, timers and an empty event list. The lines must exist before
// BOARD_InitGpio, and root_, being a member, outlives TearDown, so the GPIOs are closed before
// their files go.
class Board : public ::testing::Test {
 protected:
  void SetUp() override {
    TIMER_Init();
    for (int line : {104, 81, 92, 97}) root_.addGpio(line, "1");
    BOARD_InitGpio();
    gEvents.clear();
    CONTROLLER_SetEventSender(recordEvent);
    INPUTSENSE_Init();
    INPUT_SetSharedInput(2);
  }
  void TearDown() override {
    CONTROLLER_SetEventSender(nullptr);
    BOARDGPIO_CloseAll();
    TIMER_Init();
  }
  // Sets a line and polls once.
  void senseThenPoll(int line, bool present) {
    // Sense lines are active low: "0" means a signal is present.
    root_.setGpio(line, present ? "0" : "1");
    INPUTSENSE_Poll();
  }
  void buttonPoll(bool pressed) {
    // The button's line is the other way round from the sense lines: "1" means pressed.
    root_.setGpio(92, pressed ? "1" : "0");
    CONTROLLER_FactoryButtonPoll();
  }
  DeviceRoot root_;
};

TEST_F(Board, InputStateReadsTheSenseLines) {
  // Neither 0 nor 1, so the first check passes only if the call wrote the state.
  uint8_t state = 9;
  root_.setGpio(104, "0");
  EXPECT_EQ(0, INPUT_GetState(1, &state));
  EXPECT_EQ(1, state);
  EXPECT_EQ(0, INPUT_GetState(5, &state));
  EXPECT_EQ(0, state) << "inputs 2 to 8 read line 81";
  root_.setGpio(81, "0");
  EXPECT_EQ(0, INPUT_GetState(8, &state));
  EXPECT_EQ(1, state);
  // Inputs run from 1 to 8; the numbers on either side are refused with 255.
  EXPECT_EQ(255, INPUT_GetState(0, &state));
  EXPECT_EQ(255, INPUT_GetState(9, &state));
  EXPECT_EQ(255, INPUT_SetSensing(0, 1));
}

TEST_F(Board, FivePresentPollsInARowReportTheSignal) {
  root_.setGpio(104, "0");
  INPUT_SetSensing(1, 1);  // polls at once: 1 present poll
  for (int i = 0; i < 3; ++i) senseThenPoll(104, true);
  senseThenPoll(104, false);  // 4 present polls, then the run breaks
  EXPECT_TRUE(gEvents.empty());
  for (int i = 0; i < 5; ++i) senseThenPoll(104, true);  // state 2 again after 1, then 4 more
  EXPECT_TRUE(gEvents.empty());
  // The sixth present poll after the break reports, one more than from a fresh start, because the
  // first one only restarts the run.
  senseThenPoll(104, true);
  EXPECT_EQ((Events{{185, 1, 1}}), gEvents);
  for (int i = 0; i < 10; ++i) senseThenPoll(104, true);
  EXPECT_EQ(1u, gEvents.size()) << "reported once";
}

TEST_F(Board, FortyOneAbsentPollsReportTheLossForTheRememberedInput) {
  root_.setGpio(81, "0");
  INPUT_SetSensing(6, 1);
  for (int i = 0; i < 4; ++i) senseThenPoll(81, true);
  ASSERT_EQ((Events{{185, 1, 6}}), gEvents);
  for (int i = 0; i < 40; ++i) senseThenPoll(81, false);
  // Without this poll the next absent one would be the 41st in a row and report the loss; with it
  // the count starts again from zero.
  senseThenPoll(81, true);  // breaks the absent run
  for (int i = 0; i < 40; ++i) senseThenPoll(81, false);
  EXPECT_EQ(1u, gEvents.size());
  senseThenPoll(81, false);
  EXPECT_EQ((Events{{185, 1, 6}, {185, 0, 6}}), gEvents);
}

// Each loop makes ten present polls, twice the five that would report a signal if sensing were on.
TEST_F(Board, StoppedSensingPollsNothingAndStopsTheTimer) {
  root_.setGpio(104, "0");
  INPUT_SetSensing(1, 1);
  INPUT_SetSensing(1, 0);
  for (int i = 0; i < 10; ++i) senseThenPoll(104, true);
  EXPECT_TRUE(gEvents.empty());
  INPUT_SetSensing(1, 7);  // neither on nor off
  for (int i = 0; i < 10; ++i) senseThenPoll(104, true);
  EXPECT_TRUE(gEvents.empty());
}

TEST_F(Board, SensingRunsFromTheSoftwareTimers) {
  root_.setGpio(104, "0");
  INPUT_SetSensing(1, 1);
  // The SetSensing call makes the first present poll and the timer the other four, hence four poll
  // periods; the 5 extra ticks are slack.
  for (int tick = 0; tick < 4 * INPUTSENSE_POLL_TICKS + 5; ++tick) {
    TIMER_Tick();
    TIMER_MainTimerUpdate();
  }
  EXPECT_EQ((Events{{185, 1, 1}}), gEvents);
}

// A change counts once two polls in a row agree on it. Event 501 carries 1 for the press and 0 for
// the release in its last value.
TEST_F(Board, FactoryButtonPressAndReleaseOverTwoPolls) {
  root_.setGpio(92, "0");
  CONTROLLER_FactoryButtonInit();
  buttonPoll(true);
  buttonPoll(false);  // a press of one poll is forgotten
  EXPECT_TRUE(gEvents.empty());
  buttonPoll(true);
  buttonPoll(true);
  EXPECT_EQ((Events{{501, 0, 1}}), gEvents);
  buttonPoll(true);
  buttonPoll(false);
  buttonPoll(true);  // a bounce while held
  buttonPoll(false);
  EXPECT_EQ(1u, gEvents.size());
  buttonPoll(false);
  EXPECT_EQ((Events{{501, 0, 1}, {501, 0, 0}}), gEvents);
}

// The line is set before the init, which takes the level it finds as the starting state. A button
// already down is therefore no press, while letting it go is still a change.
TEST_F(Board, FactoryButtonHeldAtStartUpReportsOnlyItsRelease) {
  root_.setGpio(92, "1");
  CONTROLLER_FactoryButtonInit();
  buttonPoll(true);
  buttonPoll(true);
  EXPECT_TRUE(gEvents.empty());
  buttonPoll(false);
  buttonPoll(false);
  EXPECT_EQ((Events{{501, 0, 0}}), gEvents);
}

TEST_F(Board, FactoryButtonIsPolledEveryTenTicks) {
  root_.setGpio(92, "0");
  CONTROLLER_FactoryButtonInit();
  // Raised only after the init, so that the press is a change from the starting state.
  root_.setGpio(92, "1");
  // Two poll periods give the two agreeing polls a press needs, with 2 ticks of slack.
  for (int tick = 0; tick < 2 * FACTORY_BUTTON_POLL_TICKS + 2; ++tick) {
    TIMER_Tick();
    TIMER_MainTimerUpdate();
  }
  EXPECT_EQ((Events{{501, 0, 1}}), gEvents);
}

}  // namespace
