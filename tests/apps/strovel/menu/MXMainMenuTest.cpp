// The top menu: which rows it offers in which order as the main-menu table,
// the USB device, AirPlay and the provider mode change, and where a
// provider's row is.
#include <gtest/gtest.h>

#include "MXMainMenu.h"
#include "ScreenTestKit.h"
#include "TestTopLevel.h"

using Rows = std::vector<std::string>;

class MXMainMenuTest : public ScreenFixture {
 protected:
  // The Streamer's top menu is the screen under test.
  void SetUp() override {
    ScreenFixture::SetUp();
    streamer.remove(&mainScreen);
    streamer.add(&top, 1);
  }

  void select(const std::string& selection) {
    std::string text = selection;
    menu.setSelected(text);
  }
  // The session's new top level, as the Streamer opens it.
  Rows open(StreamSession& session) {
    session.clear();
    return rowTexts(session);
  }

  static std::string joined(const Rows& rows) {
    std::string text;
    for (const std::string& row : rows) text += (text.empty() ? "" : ", ") + row;
    return text;
  }

  MXMainMenu top{menu};
};

TEST_F(MXMainMenuTest, RowsFollowTheTableTheDeviceAndThePlayingSource) {
  struct Case {
    const char* name;
    const char* selection;
    int providerMode;
    bool usb;
    bool airPlay;
    const char* rows;
  };
  const Case cases[] = {
      {"media server playing", "TuneIn:vTuner:Media Server:", 2, false, false,
       "Now Playing, Party, TuneIn, vTuner, Media Server, Settings"},
      {"AirPlay streams: no Settings", "TuneIn:vTuner:Media Server:", 2, false, true,
       "Now Playing, Party, TuneIn, vTuner, Media Server"},
      {"a radio source: no Settings", "Media Server:TuneIn:", 12, false, false,
       "Now Playing, Party, Media Server, TuneIn"},
      {"the module's own service is local media", "vTuner:", 14, false, false,
       "Now Playing, Party, vTuner, Settings"},
      {"USB without a device", "TuneIn:USB:vTuner:", 8, false, false,
       "Now Playing, Party, TuneIn, vTuner, Settings"},
      {"USB with a device, in table order", "TuneIn:USB:vTuner:", 8, true, false,
       "Now Playing, Party, TuneIn, USB, vTuner, Settings"},
      {"empty table", ":", 0, false, false, "Now Playing, Party"},
      {"the fresh device's table", "Pandora:SiriusXM:TuneIn:vTuner:Media Server:", 4, false, false,
       "Now Playing, Party, Pandora, SiriusXM, TuneIn, vTuner, Media Server"},
      {"providers without an entry screen", "AirPlay:Rhapsody:TuneIn:Last.fm:", 0, false, false,
       "Now Playing, Party, TuneIn"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    select(c.selection);
    streamer.setProviderMode(c.providerMode);
    usbPresent(c.usb);
    airPlayStreaming(c.airPlay);
    EXPECT_EQ(joined(open(keypad)), c.rows);
    EXPECT_EQ(keypad.contextCount(), 1u);
  }
  // The GoHome task that opens the top menu replies; the screen does not.
  EXPECT_TRUE(replies().empty());
  EXPECT_TRUE(taken().empty());
}

TEST_F(MXMainMenuTest, RowsAreNumberedInOrderAndTranslatedWhenOpened) {
  select("TuneIn:vTuner:");
  locale.set(Locale::German);
  open(keypad);
  const std::vector<MenuItem> all = rows(keypad);
  ASSERT_EQ(all.size(), 4u);
  for (size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i].id(), i + 1);
  EXPECT_EQ(all[0].description(), tr("Now Playing"));
  EXPECT_NE(all[0].description(), "Now Playing");
  EXPECT_EQ(top.title(), tr("Menu"));
  EXPECT_NE(top.title(), "Menu");
  // The top menu has no info text: a keypad that draws its info screen at
  // the top draws it empty.
  EXPECT_EQ(streamer.info(keypad), "");
}

TEST_F(MXMainMenuTest, ItemIdForModeFindsTheEntryRow) {
  select("TuneIn:Media Server:USB:vTuner:SiriusXM:Pandora:");
  usbPresent(false);
  open(keypad);
  struct Case {
    int mode;
    int id;
  };
  const Case atTop[] = {
      {ProviderMode_TuneIn, 3},
      {ProviderMode_MediaServer, 4},
      {ProviderMode_VTuner, 5},
      {ProviderMode_SiriusXM, 6},
      {ProviderMode_Pandora, 7},
      // USB is selected but has no row without a device.
      {ProviderMode_Usb, -1},
      // No entry screen of their own.
      {ProviderMode_Party, -1},
      {ProviderMode_AirPlay, -1},
      {ProviderMode_None, -1},
  };
  for (const Case& c : atTop) EXPECT_EQ(top.itemIdForMode(c.mode, keypad), c.id) << c.mode;

  // Below the top the top level's rows are still found.
  openModuleList(keypad, {{"Local Radio", "u1"}, {"Music", "u2"}});
  EXPECT_EQ(top.itemIdForMode(ProviderMode_VTuner, keypad), 5);

  TestTopLevel noRows;
  StreamSession elsewhere("nobody", noRows);
  EXPECT_EQ(top.itemIdForMode(ProviderMode_TuneIn, elsewhere), -1);
}

TEST_F(MXMainMenuTest, ChoosingARowIsTheModuleTasks) {
  select("TuneIn:");
  open(keypad);
  top.selectItem(2, 9, keypad);
  EXPECT_EQ(
      taken(),
      (std::vector<TaskRow>{{StreamerTaskType::SelectAbsoluteItem, 9, 2, 0, "", "", kKeypad}}));
  EXPECT_TRUE(replies().empty());
}
