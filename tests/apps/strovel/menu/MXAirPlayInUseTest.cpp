// The AirPlay-in-use screen: its texts, the info screen it opens, and OK
// sending the keypad home through a GoHome task.
#include <gtest/gtest.h>

#include "MXAirPlayInUse.h"
#include "ScreenTestKit.h"

using MXAirPlayInUseTest = ScreenFixture;

TEST_F(MXAirPlayInUseTest, AirPlayInUseOpensAnInfoScreenAndOkGoesHome) {
  MXAirPlayInUse screen;
  EXPECT_EQ(screen.title(), "AirPlay In Use");
  EXPECT_EQ(screen.info(keypad),
            "To make another media selection, please discontinue AirPlay streaming.");
  ASSERT_EQ(screen.buttons().size(), 1u);
  EXPECT_EQ(screen.buttons()[0].text(), "OK");

  openTop(keypad, kTuneInLine);
  screen.select(5, keypad);
  EXPECT_EQ(keypad.contextCount(), 2u);
  EXPECT_EQ(replies(), (Replies{{StreamerEvent::InfoScreen, 0, 0}}));

  screen.selectItem(0, 6, keypad);
  EXPECT_EQ(taken(), (std::vector<TaskRow>{{StreamerTaskType::GoHome, 6, 0, 0, "", "", kKeypad}}));
  EXPECT_TRUE(replies().empty());
}
