// Settings and the play-mode menus: the rows, the "@" mark of the module's
// current mode, and the control a choice sends.
#include <gtest/gtest.h>

#include "MXPlayModeRepeatMenu.h"
#include "MXPlayModeShuffleMenu.h"
#include "MXSettingsMenu.h"
#include "ScreenTestKit.h"

using Rows = std::vector<std::string>;
using T = StreamerTaskType;

class MXSettingsMenuTest : public ScreenFixture {
 protected:
  void SetUp() override {
    ScreenFixture::SetUp();
    openTop(keypad);
  }
  // Chooses row n of the current level as the module task does: selects it
  // and runs the row's screen.
  void choose(unsigned n, int reqId) {
    keypad.currentContext().selectedItem(n).mx()->select(reqId, keypad);
  }
};

TEST_F(MXSettingsMenuTest, SettingsListsShuffleThenRepeat) {
  MXSettingsMenu settings;
  settings.select(4, keypad);
  EXPECT_EQ(rowTexts(keypad), (Rows{"Shuffle", "Repeat"}));
  EXPECT_EQ(replies(), (Replies{{StreamerEvent::SelectItemStatus, 1, 4}}));
  // Opening again rebuilds the rows rather than adding to them.
  settings.select(5, keypad);
  EXPECT_EQ(rowTexts(keypad), (Rows{"Shuffle", "Repeat"}));
}

TEST_F(MXSettingsMenuTest, TheModulesModeIsMarked) {
  MXPlayModeShuffleMenu shuffle;
  MXPlayModeRepeatMenu repeat;
  struct Case {
    bool shuffleOn;
    const char* repeatText;
    Rows shuffleFlags;
    Rows repeatFlags;
  };
  const Case cases[] = {
      {false, "", {"@", ""}, {"@", "", ""}},
      {true, "all", {"", "@"}, {"", "", "@"}},
      {false, "single", {"@", ""}, {"", "@", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.repeatText);
    moduleStatus("play", c.shuffleOn, c.repeatText);
    shuffle.select(1, keypad);
    EXPECT_EQ(rowTexts(keypad), (Rows{"Off", "On"}));
    EXPECT_EQ(rowFlags(keypad), c.shuffleFlags);
    repeat.select(2, keypad);
    EXPECT_EQ(rowTexts(keypad), (Rows{"Off", "Single", "All"}));
    EXPECT_EQ(rowFlags(keypad), c.repeatFlags);
    EXPECT_EQ(replies(), (Replies{{StreamerEvent::SelectItemStatus, 1, 1},
                                  {StreamerEvent::SelectItemStatus, 1, 2}}));
  }
}

TEST_F(MXSettingsMenuTest, AChoiceSendsItsControl) {
  MXPlayModeShuffleMenu shuffle;
  MXPlayModeRepeatMenu repeat;
  struct Case {
    MenuExtension* menu;
    unsigned row;
    int control;
  };
  const Case cases[] = {
      {&shuffle, 0, StreamerControl_ShuffleOff}, {&shuffle, 1, StreamerControl_ShuffleOn},
      {&repeat, 0, StreamerControl_RepeatOff},   {&repeat, 1, StreamerControl_RepeatSingle},
      {&repeat, 2, StreamerControl_RepeatAll},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.control);
    c.menu->select(3, keypad);
    replies();
    const size_t levels = keypad.contextCount();
    EXPECT_EQ(keypad.currentContext().selectedItem(c.row).mx()->type(), MenuItemType_TextString);
    choose(c.row, 8);
    EXPECT_EQ(taken(), (std::vector<TaskRow>{{T::SendControl, 8, c.control, 0, "", "", kKeypad}}));
    EXPECT_EQ(keypad.contextCount(), levels + 1);
    EXPECT_TRUE(rows(keypad).empty());
    EXPECT_EQ(replies(), (Replies{{StreamerEvent::SelectItemStatus, 1, 8}}));
  }
}

// The rows carry the labels as translated when the menu opened; after a
// change of language no label matches and nothing is sent, but the keypad
// still gets its answer.
TEST_F(MXSettingsMenuTest, AChoiceInAnotherLanguageSendsNothing) {
  MXPlayModeRepeatMenu repeat;
  repeat.select(3, keypad);
  locale.set(Locale::German);
  replies();
  choose(2, 8);
  EXPECT_TRUE(taken().empty());
  EXPECT_EQ(replies(), (Replies{{StreamerEvent::SelectItemStatus, 1, 8}}));

  // Opened in German, the German row sends its control.
  repeat.select(3, keypad);
  EXPECT_EQ(rowTexts(keypad), (Rows{"Aus", tr("Single"), "Alle"}));
  choose(2, 9);
  EXPECT_EQ(
      taken(),
      (std::vector<TaskRow>{{T::SendControl, 9, StreamerControl_RepeatAll, 0, "", "", kKeypad}}));
}
