// The TuneIn screens the module task shows: the search entry, the empty
// search result, the favourite result and the account association page.
#include <gtest/gtest.h>

#include "MXTuneInAcctAssociationInfo.h"
#include "MXTuneInFavoriteInfo.h"
#include "MXTuneInSearch.h"
#include "MXTuneInSearchInfo.h"
#include "ServiceScreenKit.h"

using T = StreamerTaskType;

namespace {
// Five levels give the ways out different ends to check: 4 after a search, 3 after OK on an empty
// result, 2 after Back or Home, and 1 after OK on the association page.
constexpr size_t kDepth = 5;
}  // namespace

// Adds nothing to the service screen fixture; it only gives these tests a suite name. The tests
// rely on replies() and taken() handing over what has gathered since the last call, so a check
// also clears the way for the next one.
class MXTuneInScreensTest : public ServiceScreenFixture {};

TEST_F(MXTuneInScreensTest, SearchEntryQueuesTheTypedSearch) {
  MXTuneInSearch search;
  EXPECT_EQ(search.help(), (std::vector<std::string>{"Enter search string"}));
  EXPECT_EQ(search.type(), MenuItemType_TextEntry);
  openLevels(2);
  search.select(3, keypad);
  // Two levels were open and select() pushed one for the search, so three are expected.
  EXPECT_EQ(keypad.contextCount(), 3u);
  ASSERT_EQ(keypad.currentContext().startChoices().size(), 1u);
  EXPECT_EQ(keypad.currentContext().startChoices().begin()->description(), "TuneIn Search Results");
  EXPECT_EQ(replies(), (std::vector<std::vector<int>>{{StreamerEvent::SelectItemStatus, 1, 3}}));

  // Opening it again does not add the results row twice.
  search.select(3, keypad);
  EXPECT_EQ(keypad.currentContext().startChoices().size(), 1u);
  // Drops the reply to the second select(), which would otherwise turn up in the check for no
  // replies after the search.
  replies();

  // The text has to be set before selectItem(), which puts it into the queued task. It outlasts
  // the levels being opened again in between.
  search.setUserText(0, "jazz", keypad);
  openLevels(kDepth);
  search.selectItem(7, 4, keypad);
  EXPECT_EQ(keypad.contextCount(), kDepth - 1);
  EXPECT_TRUE(keypad.currentContext().startChoices().empty());
  // The task carries the request id 4 and the typed text; the 7 passed as the item appears nowhere
  // in it.
  EXPECT_EQ(taken(), (std::vector<TaskRow>{{T::TuneInSearch, 4, 0, 0, "jazz", "", kKeypad}}));
  EXPECT_TRUE(replies().empty());
  EXPECT_EQ(sentBytes(), 0u);
}

TEST_F(MXTuneInScreensTest, BackAndHomeLeaveTheSearchThroughTheModule) {
  MXTuneInSearch search;
  openLevels(kDepth);
  search.goBack(1, 5, keypad);
  EXPECT_EQ(keypad.contextCount(), kDepth - 3);
  // Back queues a GoTo to TuneIn under request id 5 and sends no reply itself, while Home below
  // answers the keypad at once and queues nothing.
  EXPECT_EQ(taken(), (std::vector<TaskRow>{{T::GoTo, 5, StreamSource_TuneIn, 0, "", "", kKeypad}}));
  EXPECT_TRUE(replies().empty());
  EXPECT_GT(sentBytes(), 0u);

  openLevels(kDepth);
  search.goHome(6, keypad);
  EXPECT_EQ(keypad.contextCount(), kDepth - 3);
  EXPECT_TRUE(taken().empty());
  EXPECT_EQ(replies(), (std::vector<std::vector<int>>{{StreamerEvent::GoBackStatus, 1, 6}}));
  EXPECT_GT(sentBytes(), 0u);
}

TEST_F(MXTuneInScreensTest, OkOnAnEmptyResultLeavesItOnTheModule) {
  MXTuneInSearchInfo empty;
  empty.setText("No search results for \"zz\". Please try again.");
  EXPECT_EQ(empty.info(keypad), "No search results for \"zz\". Please try again.");
  openLevels(kDepth);
  empty.selectItem(0, 2, keypad);
  EXPECT_EQ(keypad.contextCount(), kDepth - 2);
  EXPECT_GT(sentBytes(), 0u);
  EXPECT_EQ(replies(), (std::vector<std::vector<int>>{{StreamerEvent::SelectItemStatus, 1, 2}}));
  EXPECT_TRUE(taken().empty());
}

TEST_F(MXTuneInScreensTest, FavouriteResultsAndTheWayBackToWhatPlays) {
  MXTuneInFavoriteInfo favourite;
  EXPECT_EQ(MXTuneInFavoriteInfo::infoId(), 5);
  // The page lists no buttons of its own, yet selectItem() still handles OK below.
  EXPECT_TRUE(favourite.buttons().empty());
  struct Case {
    void (MXTuneInFavoriteInfo::*set)();
    const char* title;
    const char* text;
  };
  const Case cases[] = {
      {&MXTuneInFavoriteInfo::setAdded, "TuneIn Favorite Added",
       "Your Favorite can be accessed by selecting \"My Favorites\" from the TuneIn menu."},
      {&MXTuneInFavoriteInfo::setRemoved, "TuneIn Favorite Removed",
       "This selection has been removed from your TuneIn Favorites."},
      {&MXTuneInFavoriteInfo::setError, "TuneIn Favorite Error",
       "This operation could not be performed at this time, Please try again later."},
  };
  // One object goes through all three setters, so each must replace both the title and the text
  // left by the one before.
  for (const Case& c : cases) {
    (favourite.*c.set)();
    EXPECT_EQ(favourite.name(), c.title);
    EXPECT_EQ(favourite.info(keypad), c.text);
  }

  // OK puts the keypad where the playing stream was chosen.
  StreamSession& playing = streamer.getNowPlayingSession();
  playing.clear();
  // With its top level the playing session is three levels deep, which is the count the keypad,
  // opened at five, must have after OK.
  for (int i = 0; i < 2; ++i) playing.pushContext();
  openLevels(kDepth);
  favourite.selectItem(0, 4, keypad);
  EXPECT_EQ(keypad.contextCount(), 3u);
  EXPECT_EQ(replies(), (std::vector<std::vector<int>>{{StreamerEvent::SelectItemStatus, 1, 4}}));
}

TEST_F(MXTuneInScreensTest, AssociationTextFromTheModulesLine) {
  const std::string disassociate =
      "To disassociate this device from your account, visit tunein.com/devices\r\n";
  const std::string associate =
      "To associate this device with your account, visit tunein.com/devices\r\n"
      "To create an account, visit tunein.com";
  struct Case {
    const char* line;
    std::string text;
  };
  // The part before the first ':' chooses the page: "Associated with" gives the account text, and
  // the other lines here give the code text. The blank after the ':' is dropped and a full stop
  // added, so "Code: 12:34" shows "12:34.".
  const Case cases[] = {
      {"Associated with: jazzfan", "Your account is associated with jazzfan.\r\n" + disassociate},
      {"Code: X7K2Q", "Your Association Code is \r\nX7K2Q.\r\n" + associate},
      // Only the first ':' separates: the value keeps the rest.
      {"Code: 12:34", "Your Association Code is \r\n12:34.\r\n" + associate},
      // A line without ':' is the value itself; a line ending at its ':'
      // or an empty line gives an empty value.
      {"X7K2Q", "Your Association Code is \r\nX7K2Q.\r\n" + associate},
      {"Code:", "Your Association Code is \r\n.\r\n" + associate},
      {"", "Your Association Code is \r\n.\r\n" + associate},
  };
  // The page is reused for every line, with the associated one first, so the code lines also show
  // that nothing of the account text stays behind.
  MXTuneInAcctAssociationInfo page;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    page.setAssociation(c.line);
    EXPECT_EQ(page.info(keypad), c.text);
  }

  openLevels(kDepth);
  page.selectItem(0, 3, keypad);
  // Unlike Back from the search, which keeps two levels, OK here returns the keypad to its top
  // level before the queued GoTo opens TuneIn again.
  EXPECT_EQ(keypad.contextCount(), 1u);
  EXPECT_EQ(taken(), (std::vector<TaskRow>{{T::GoTo, 3, StreamSource_TuneIn, 0, "", "", kKeypad}}));
  EXPECT_TRUE(replies().empty());
}
