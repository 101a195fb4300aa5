// The play-option result screen: how the module's texts are shown, its
// buttons, and where OK and Back take the keypad.
#include <gtest/gtest.h>

#include <functional>

#include "MXPlayOptionInfo.h"
#include "ScreenTestKit.h"

using T = StreamerTaskType;

// Runs the screen under test against the inherited keypad session and checks both ends of it: the
// keypad's levels and replies, and the tasks, bytes and levels on the module's side. Most
// navigation tests start from the four levels that inPlayOptions builds, so an expected count of 2
// means two levels were left in the end and 4 means nothing moved.
class MXPlayOptionInfoTest : public ScreenFixture {
 protected:
  // A keypad in the Pandora options: the top menu with Pandora (row id 3)
  // chosen, the station list, the options menu, and the result level.
  void inPlayOptions(StreamSession& session) {
    openTop(session, kPandoraLine);
    openModuleList(session, {{"Rock Radio", "s1"}, {"Jazz Radio", "s2"}}, 0);
    openModuleList(session, {{"Why is this track playing?", "o1"}}, 0);
    // This last level has no rows. It brings the count to four: top menu, station list, options
    // menu and result.
    session.pushContext();
  }
  std::vector<std::string> buttons() {
    std::vector<std::string> labels;
    // Joins id and text so that one string checks both: id 1 with the text "OK" gives "1OK".
    for (const MXButton& b : screen.buttons()) labels.push_back(std::to_string(b.id()) + b.text());
    return labels;
  }

  MXPlayOptionInfo screen;
};

TEST_F(MXPlayOptionInfoTest, ResultsAreShownInShape) {
  struct Case {
    int screenId;
    const char* text;
    const char* shown;
    std::vector<std::string> buttons;
  };
  // A missing full stop is added, but an existing one is not doubled. The "Not Available" text is
  // reworded under 499 and left as it came, without a full stop, under 263. Only 233 has a button.
  const Case cases[] = {
      {499, "Station Saved", "Station Saved.", {}},
      {499, "Station Saved.", "Station Saved.", {}},
      {92, "Station Created", "Station Created.", {}},
      {499,
       "Pandora will play more music like this",
       "Pandora will play more music like this.",
       {}},
      {499,
       "This track won't play again on this station",
       "This track won't play again on this station.",
       {}},
      {499,
       "Station deleted, please select a new station",
       "Station deleted, please select a new station.",
       {}},
      {499, "Context Menu Not Available", "This option is not currently available.", {}},
      {263, "Context Menu Not Available", "Context Menu Not Available", {}},
      {233, "This track has a driving beat.", "This track has a driving beat.", {"1OK"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The same screen object serves every case, so each call must fully replace the text and id of
    // the case before.
    screen.setResult(c.screenId, "Result", c.text);
    EXPECT_EQ(screen.info(keypad), c.shown);
    EXPECT_EQ(screen.title(), "Result");
    EXPECT_EQ(screen.screenId(), c.screenId);
    EXPECT_EQ(buttons(), c.buttons);
  }
  EXPECT_EQ(screen.type(), MenuItemType_Info);
}

TEST_F(MXPlayOptionInfoTest, OkOnTheExplanationDismissesItOnTheModule) {
  inPlayOptions(keypad);
  screen.setResult(233, "Why is this track playing?", "Because it rocks.");
  // Called for its effect only, so that the check after selectItem counts what OK sends and not
  // what building the levels sent.
  sentBytes();
  screen.selectItem(0, 6, keypad);
  EXPECT_GT(sentBytes(), 0u) << "Left Arrow goes to the module";
  // Unwound to the station list, whose level is then fresh.
  EXPECT_EQ(keypad.contextCount(), 2u);
  EXPECT_TRUE(rows(keypad).empty());
  // The module's session has to be unwound as far as the keypad's, or the two would disagree about
  // which level is open.
  EXPECT_EQ(streamer.session().contextCount(), 2u);
  EXPECT_EQ(replies(), (Replies{{StreamerEvent::SelectItemStatus, 3, 6}}));
  EXPECT_TRUE(taken().empty());
}

TEST_F(MXPlayOptionInfoTest, OkOnOtherResultsGoesToNowPlayingAsItIs) {
  inPlayOptions(keypad);
  screen.setResult(499, "Song", "Pandora will play more music like this");
  sentBytes();
  screen.selectItem(0, 6, keypad);
  EXPECT_EQ(sentBytes(), 0u);
  EXPECT_EQ(keypad.contextCount(), 4u);
  // The last number is the request id given to selectItem, so the keypad can match the answer to
  // its key press.
  EXPECT_EQ(replies(), (Replies{{StreamerEvent::SelectItemStatus, 3, 6}}));
}

TEST_F(MXPlayOptionInfoTest, OkAfterADeletedStationGoesBackToTheStationList) {
  inPlayOptions(keypad);
  // The id is 233, as for the explanation, yet OK takes another path here, so the id alone does
  // not decide it.
  screen.setResult(233, "Station", "Station deleted, please select a new station");
  screen.selectItem(0, 11, keypad);
  // All levels above the top menu are gone. The GoTo task, under the same request id 11, opens
  // Pandora anew, and the screen itself queues no reply.
  EXPECT_EQ(keypad.contextCount(), 1u);
  EXPECT_EQ(taken(),
            (std::vector<TaskRow>{{T::GoTo, 11, StreamSource_Pandora, 0, "", "", kKeypad}}));
  EXPECT_TRUE(replies().empty());
}

TEST_F(MXPlayOptionInfoTest, BackUnwindsThePlayOptions) {
  inPlayOptions(keypad);
  screen.goBack(1, 12, keypad);
  EXPECT_EQ(keypad.contextCount(), 2u);
  EXPECT_EQ(replies(), (Replies{{StreamerEvent::GoBackStatus, 1, 12}}));
}

TEST_F(MXPlayOptionInfoTest, LeavingPlayOptionsStopsAtTheStationListOrCreateStation) {
  struct Case {
    const char* name;
    std::function<void(StreamSession&)> build;
    size_t levelsLeft;
  };
  const Case cases[] = {
      {"two levels: one popped, one pushed",
       [this](StreamSession& s) {
         openTop(s, kTuneInLine);
         s.pushContext();
       },
       2},
      // Popping stops at the top level, and one more is pushed.
      {"the top level alone", [](StreamSession&) {}, 2},
      {"deep below a row that is not the station list",
       [this](StreamSession& s) {
         // Four levels are built. None of the chosen rows is a stopping place, so popping runs
         // down to 1 and the push makes 2.
         openTop(s, kTuneInLine);
         openModuleList(s, {{"a", "1"}}, 0);
         openModuleList(s, {{"b", "2"}}, 0);
         s.pushContext();
       },
       2},
      {"below Create New Station",
       [this](StreamSession& s) {
         // Four levels again, but popping stops at level 2, where Create New Station is the chosen
         // row, and the push makes 3.
         openTop(s, kPandoraLine);
         openModuleList(s, {{"Create New Station", "c"}}, 0);
         openModuleList(s, {{"Rock", "r"}}, 0);
         s.pushContext();
       },
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A session of its own for each case, so that no levels carry over from the one before.
    StreamSession session(kKeypad, streamer);
    c.build(session);
    MXPlayOptionInfo::leavePlayOptions(session);
    EXPECT_EQ(session.contextCount(), c.levelsLeft);
    EXPECT_TRUE(rows(session).empty()) << "the last level is a fresh one";
    EXPECT_EQ(streamer.session().contextCount(), c.levelsLeft);
  }
}
