// The server error screen: the message its owner sets, shown in the current
// language, and OK and Back both leaving for the top menu.
#include <gtest/gtest.h>

#include "MXServerError.h"
#include "ScreenTestKit.h"
#include "ServiceScreen.h"

// Sets texts on the screen and reads them back through info, then leaves it from four levels deep
// by each key.
class MXServerErrorTest : public ScreenFixture {
 protected:
  void fourLevels() {
    openTop(keypad, kTuneInLine);
    openModuleList(keypad, {{"Local Radio", "a"}}, 0);
    openModuleList(keypad, {{"Jazz", "b"}}, 0);
    keypad.pushContext();
  }
  MXServerError screen{""};
};

TEST_F(MXServerErrorTest, ShowsTheMessageItWasGiven) {
  EXPECT_EQ(screen.title(), "Error");
  EXPECT_EQ(screen.info(keypad), "");
  ASSERT_EQ(screen.buttons().size(), 1u);
  EXPECT_EQ(screen.buttons()[0].id(), kConfirmButtonId);
  EXPECT_EQ(screen.buttons()[0].text(), "OK");
  screen.setErrorText("Unknown");
  EXPECT_EQ(screen.info(keypad), "Unknown");
  // The text is set before the language changes, so the German result shows that info translates
  // when it is called, not setErrorText.
  screen.setErrorText("Menu");
  locale.set(Locale::German);
  EXPECT_EQ(screen.info(keypad), "Menü");
  EXPECT_EQ(MXServerError("Off").info(keypad), "Aus");
}

TEST_F(MXServerErrorTest, OkAndBackLeaveForTheTopMenu) {
  fourLevels();
  screen.goBack(3, 21, keypad);
  EXPECT_EQ(keypad.contextCount(), 1u);
  // Back has already unwound the keypad to one level, so OK needs the levels built again.
  fourLevels();
  screen.selectItem(0, 22, keypad);
  EXPECT_EQ(keypad.contextCount(), 1u);
  // Both replies carry 1, although goBack was passed 3.
  EXPECT_EQ(replies(), (Replies{{StreamerEvent::GoBackStatus, 1, 21},
                                {StreamerEvent::SelectItemStatus, 1, 22}}));
  EXPECT_TRUE(taken().empty());
}
