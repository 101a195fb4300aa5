// The Pandora station list and the options menu of a playing track: the
// rows the menu offers for each play state, station and rating switch, the
// tasks its rows queue, and the delete prompt.
#include <gtest/gtest.h>

#include "MXPandoraOptionDeleteStation.h"
#include "MXPandoraOptions.h"
#include "MXPandoraOptionsMenu.h"
#include "MXPandoraStationList.h"
#include "PandoraScreenKit.h"
#include "StreamerEvent.h"

namespace {

// Request id handed to the menus and expected back in each task and status reply.
constexpr int kReq = 11;

using MXPandoraOptionsMenuTest = PandoraScreenFixture;

}  // namespace

TEST_F(MXPandoraOptionsMenuTest, RowsFollowPlayStateStationAndRating) {
  struct Case {
    const char* name;
    const char* play;
    const char* station;
    bool rating;
    std::vector<std::string> rows;
  };
  // The order matters beyond this test: others pick rows by position, such as 2 for "New Station
  // from Track" and 7 for "Delete Station".
  const std::vector<std::string> everything = {"I like this Track",
                                               "I don't like this Track",
                                               "New Station from Track",
                                               "New Station from Artist",
                                               "Bookmark Track",
                                               "I'm Tired of this Track",
                                               "Rename Station",
                                               "Delete Station",
                                               "Why is this track playing?",
                                               "Sign Out"};
  // Pausing changes nothing. Switching rating off drops the first two rows, so the rest move up:
  // "Delete Station" goes from 7 to 5. A station named "QuickMix" loses the rename and delete
  // rows, and a stopped player leaves only "Sign Out", even with rating on.
  const Case cases[] = {
      {"playing", "play", "Rock Radio", true, everything},
      {"paused", "pause", "Rock Radio", true, everything},
      {"rating switched off",
       "play",
       "Rock Radio",
       false,
       {"New Station from Track", "New Station from Artist", "Bookmark Track",
        "I'm Tired of this Track", "Rename Station", "Delete Station", "Why is this track playing?",
        "Sign Out"}},
      {"QuickMix",
       "play",
       "QuickMix",
       true,
       {"I like this Track", "I don't like this Track", "New Station from Track",
        "New Station from Artist", "Bookmark Track", "I'm Tired of this Track",
        "Why is this track playing?", "Sign Out"}},
      {"stopped", "stop", "Rock Radio", true, {"Sign Out"}},
  };
  // One menu object, owned by the streamer, serves all cases, so select() has to build the rows
  // anew from the present state each time.
  MXPandoraOptionsMenu& menu = streamer.pandoraOptionsMenu();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    modulePlays(c.play);
    moduleStation(c.station);
    streamer.setPandoraRatingEnabled(c.rating);
    keypad.clear();
    keypad.pushContext();
    menu.select(kReq, keypad);
    EXPECT_EQ(rows(), c.rows);
    EXPECT_EQ(replies(),
              (std::vector<std::vector<int>>{{StreamerEvent::SelectItemStatus, 1, kReq}}));
  }
  EXPECT_EQ(menu.mode(), ProviderMode_Pandora);
  EXPECT_EQ(menu.type(), MenuItemType_Menu);
}

TEST_F(MXPandoraOptionsMenuTest, ARowIsChosenByTheTaskAndItsOptionByItsEnglishLabel) {
  modulePlays("play");
  moduleStation("Rock Radio");
  keypad.pushContext();
  MXPandoraOptionsMenu& menu = streamer.pandoraOptionsMenu();
  menu.select(kReq, keypad);
  keypadMessages();
  // Choosing a row queues only its position, and the option itself does not run yet. The steps
  // below play the part of the task that later acts on it.
  menu.selectItem(2, kReq, keypad);
  EXPECT_EQ(
      taken(),
      (std::vector<TaskRow>{{StreamerTaskType::SelectAbsoluteItem, kReq, 2, 0, "", "", kKeypad}}));

  // What the task then does with the row: the option asks the module for
  // its label, whatever the keypad's language.
  locale.set(Locale::German);
  // The row is marked first, because selectedMx() gives the screen of the selected row.
  keypad.currentContext().selectedItem(2);
  keypad.currentContext().selectedMx()->select(kReq, keypad);
  // The option is identified by its English label in the first string; the position 2 is no longer
  // part of the task.
  EXPECT_EQ(taken(), (std::vector<TaskRow>{{StreamerTaskType::SelectPlayOption, kReq, 0, 0,
                                            "New Station from Track", "", kKeypad}}));
  EXPECT_TRUE(replies().empty());
  locale.set(Locale::English);

  // Back leaves one level, whatever it is asked.
  menu.goBack(3, kReq, keypad);
  EXPECT_EQ(keypad.contextCount(), 2u);
  EXPECT_EQ(replies(), (std::vector<std::vector<int>>{{StreamerEvent::GoBackStatus, 1, kReq}}));
}

TEST_F(MXPandoraOptionsMenuTest, EveryOptionTypeHasItsLabelAndNoOtherTypeIsBuilt) {
  // Neither label appears among the menu rows above: there is no artist bookmark row, and the menu
  // says "Sign Out" where this type says "Logout". Type labels and menu rows are therefore
  // separate things.
  EXPECT_EQ(MXPandoraOptions(PandoraOption_BookmarkArtist).title(), "Bookmark Artist");
  EXPECT_EQ(MXPandoraOptions(PandoraOption_Logout).title(), "Logout");
  EXPECT_EQ(MXPandoraOptions(PandoraOption_WhyPlaying).optionType(), PandoraOption_WhyPlaying);
  // A type without a label stops the program in the constructor, so a bad number never becomes a
  // menu row.
  EXPECT_DEATH(MXPandoraOptions(0), "Invalid Pandora Option type");
  EXPECT_DEATH(MXPandoraOptions(12), "Invalid Pandora Option type");
}

TEST_F(MXPandoraOptionsMenuTest, DeletePromptQuotesTheStationInTheKeypadsStyle) {
  modulePlays("play");
  moduleStation("Rock Radio");
  keypad.pushContext();
  streamer.pandoraOptionsMenu().select(kReq, keypad);
  // Position 7 holds only with rating on and a station other than "QuickMix". The title check
  // below catches a shifted row before the prompts are compared.
  keypad.currentContext().selectedItem(7);
  MenuExtension* remove = keypad.currentContext().selectedMx();
  ASSERT_EQ(remove->title(), "Delete Station");
  const std::pair<int, const char*> prompts[] = {
      {0, "Are you sure that you want to delete \"Rock Radio\"?"},
      {1, "If you want to delete \"Rock Radio\", press OK. If not, press the Back/Prev button."},
      {2, "Are you sure that you want to delete \"Rock Radio\"?"},
  };
  for (const auto& prompt : prompts) {
    // The same screen is asked again after each change, so the prompt has to follow the keypad's
    // style when it is read.
    keypad.setDisplayStyle(prompt.first);
    EXPECT_EQ(remove->info(keypad), prompt.second);
  }
  ASSERT_EQ(remove->buttons().size(), 2u);
  EXPECT_EQ(remove->buttons()[0].text(), "Delete");

  keypadMessages();
  remove->select(kReq, keypad);
  EXPECT_EQ(replies(), (std::vector<std::vector<int>>{{StreamerEvent::InfoScreen, 0, 0}}));
  remove->selectItem(0, kReq, keypad);
  // The task carries neither the station's name nor a position, so the prompt's quoted name is for
  // the user only.
  EXPECT_EQ(taken(),
            (std::vector<TaskRow>{{StreamerTaskType::DeleteStation, kReq, 0, 0, "", "", kKeypad}}));
  // The prompt has two buttons, but this method takes only row 0 and aborts on anything else.
  EXPECT_DEATH(remove->selectItem(1, kReq, keypad), "n == 0");
}

TEST_F(MXPandoraOptionsMenuTest, StationListBrowsesTheModuleOrResumesTheLastStream) {
  MXPandoraStationList list;
  signIn(true);
  storePandoraRestore();
  keypad.pushContext();

  // While Pandora plays, the list is browsed with GoTo even though a restore is stored.
  modulePlays("play");
  list.select(kReq, keypad);
  EXPECT_EQ(taken(), (std::vector<TaskRow>{{StreamerTaskType::GoTo, kReq, StreamSource_Pandora, 0,
                                            "", "", kKeypad}}));
  EXPECT_TRUE(replies().empty());

  // A restore under way does not matter here, unlike on the entry.
  modulePlays("stop");
  restorePending() = true;
  list.select(kReq, keypad);
  EXPECT_TRUE(taken().empty());
  // Exactly one restore is asked for, although one is marked as under way; the Pandora entry would
  // queue a GoTo in that state.
  EXPECT_EQ(restored(), std::vector<int>{ProviderMode_Pandora});
  EXPECT_EQ(replies(), (std::vector<std::vector<int>>{{StreamerEvent::SelectItemStatus, 3, kReq}}));

  // With nothing left to restore, the stopped player is no reason to resume, and the choice queues
  // a task again.
  streamer.clearServiceRestore(ProviderMode_Pandora);
  list.select(kReq, keypad);
  EXPECT_EQ(taken().size(), 1u);

  // Both numbers pass to the task unchanged, 0 in the first and 5 in the second, and so does the
  // row chosen below. The list does no paging or offset of its own.
  list.getList(0, 5, kReq, keypad);
  EXPECT_EQ(taken(),
            (std::vector<TaskRow>{{StreamerTaskType::GetList, kReq, 0, 5, "", "", kKeypad}}));
  list.selectItem(4, kReq, keypad);
  EXPECT_EQ(
      taken(),
      (std::vector<TaskRow>{{StreamerTaskType::SelectAbsoluteItem, kReq, 4, 0, "", "", kKeypad}}));
}
