// A client's browse history: popping past the top, titles and kinds of the
// rows that opened each level, the history text, copying contexts between
// sessions and the source chosen in the top menu.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ChildProcess.h"
#include "Locale.h"
#include "MenuTestScreens.h"
#include "StreamSession.h"

class StreamSessionTest : public ::testing::Test {
 protected:
  // Pushes a level with the given row texts and selects row `chosen`
  // (0-based), or nothing when chosen is -1.
  StreamContext& level(StreamSession& owner, const std::vector<std::string>& rows, int chosen) {
    StreamContext& context = owner.pushContext();
    for (const std::string& text : rows) context.addStartChoice(MenuItem(0, text, &screen), -1);
    if (chosen >= 0) context.selectedItem(static_cast<unsigned>(chosen));
    return context;
  }

  Locale locale;
  TestScreen screen{"Browse"};
  TestScreen nowPlaying{"Playing", MenuItemType_NowPlaying};
  StreamSession session{"UI:1:2:81"};
};

TEST_F(StreamSessionTest, NewSessionIsAtItsTop) {
  EXPECT_EQ(session.contextCount(), 0u);
  EXPECT_EQ(session.linesPerPage(), 5u);
  EXPECT_FALSE(session.listStale());
  EXPECT_TRUE(session.atTop());
  EXPECT_EQ(session.title(), "");
  EXPECT_EQ(session.parentTitle(), "");
  EXPECT_EQ(session.selectedType(), MenuItemType_Menu);
  EXPECT_EQ(session.totalChoices(), 0u);
  EXPECT_EQ(session.topMenuMode(), StreamSource_None);
  EXPECT_EQ(session.previousSelectedId(), 1u);
  EXPECT_EQ(session.currentSelectedId(), 0u);
  EXPECT_EQ(session.historyString(), "");
}

TEST_F(StreamSessionTest, PoppingNeverLeavesAPoppedListEmpty) {
  struct Case {
    size_t levels;
    int pops;
    size_t left;
  };
  const Case cases[] = {
      {2, 3, 1}, {0, 0, 0}, {0, -2, 0}, {3, 1, 2}, {3, 2, 1}, {1, 1, 1}, {0, 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.levels) + " levels, pop " + std::to_string(c.pops));
    StreamSession owner("UI:9");
    for (size_t i = 0; i < c.levels; ++i) level(owner, {"A", "B"}, 1);
    owner.popContext(c.pops);
    EXPECT_EQ(owner.contextCount(), c.left);
    // Popping the last level replaces it with a fresh, empty one.
    if (c.pops > 0 && static_cast<size_t>(c.pops) >= c.levels) {
      EXPECT_EQ(owner.currentSelectedId(), 0u);
      EXPECT_EQ(owner.currentContext().session(), &owner);
    }
  }

  level(session, {"A"}, 0);
  level(session, {"B", "C"}, 1);
  level(session, {"D"}, -1);
  session.popToTop();
  EXPECT_EQ(session.historyString(), "1 ");
  session.clear();
  EXPECT_EQ(session.contextCount(), 0u);
}

TEST_F(StreamSessionTest, LevelsKnowTheRowsThatOpenedThem) {
  level(session, {"Music", "Radio"}, 1);
  level(session, {"Genres", "Jazz", "Rock"}, 2);
  StreamContext& current = level(session, {"Song"}, -1);
  current.addStartChoice(MenuItem(0, "Now", &nowPlaying), -1);

  EXPECT_EQ(session.title(), "Rock");
  EXPECT_EQ(session.parentTitle(), "Radio");
  EXPECT_EQ(session.selectedType(), MenuItemType_Menu);
  EXPECT_EQ(session.currentMx(), &screen);
  EXPECT_EQ(session.previousSelectedId(), 3u);
  EXPECT_EQ(session.currentSelectedId(), 0u);
  EXPECT_EQ(session.totalChoices(), 2u);
  EXPECT_EQ(session.history(), (std::vector<unsigned>{2, 3, 0}));
  EXPECT_EQ(session.historyString(), "2 3 0 ");

  current.selectedItem(1);
  level(session, {}, -1);
  EXPECT_EQ(session.selectedType(), MenuItemType_NowPlaying);
  EXPECT_EQ(session.title(), "Now");

  const std::string info = session.info();
  EXPECT_EQ(info.rfind("\n=== SESSION INFO \nUI Name        : UI:1:2:81\nLines Per Page : 5\n\n"
                       "Context List  (4) 2 3 2 0 \n * Session            UI:1:2:81\n",
                       0),
            0u)
      << info;
}

TEST_F(StreamSessionTest, CopiedContextsReadThePageSizeOfTheirSession) {
  StreamSession source("Streamer");
  source.setLinesPerPage(8);
  level(source, {"Media Server", "Pandora"}, 1);
  level(source, {"Stations"}, 0);
  session.setListStale(true);

  EXPECT_TRUE(session.copyContextList(source));
  EXPECT_EQ(session.name(), "UI:1:2:81");
  EXPECT_EQ(session.linesPerPage(), 5u);
  EXPECT_TRUE(session.listStale());
  EXPECT_EQ(session.historyString(), "2 1 ");
  for (const StreamContext& context : session) EXPECT_EQ(context.linesPerPage(), 5u);

  StreamSession partial("UI:3");
  partial.copyContexts(source, 1);
  EXPECT_EQ(partial.contextCount(), 1u);
  EXPECT_EQ(partial.currentContext().linesPerPage(), 8u);
  partial.copyContexts(source, 9);
  EXPECT_EQ(partial.contextCount(), 2u);

  // Only a walk below a source's top-menu row counts as a copied path.
  StreamSession playing("NowPlaying");
  level(playing, {"Now Playing"}, 0);
  level(playing, {"Song"}, -1);
  EXPECT_FALSE(session.copyContextList(playing));
  StreamSession top("Top");
  level(top, {"USB"}, 0);
  EXPECT_FALSE(session.copyContextList(top));
  EXPECT_FALSE(session.copyContextList(session));
  EXPECT_EQ(session.contextCount(), 1u);
}

TEST_F(StreamSessionTest, TopMenuModeFollowsTheTopRowText) {
  struct Case {
    const char* row;
    StreamSourceCode source;
  };
  const Case cases[] = {
      {"Pandora", StreamSource_Pandora},      {"USB", StreamSource_Usb},
      {"vTuner", StreamSource_InternetRadio}, {"AirPlay", StreamSource_AirPlay},
      {"Party", StreamSource_None},           {"pandora", StreamSource_None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    StreamSession owner("UI:5");
    level(owner, {"Settings", c.row}, 1);
    EXPECT_EQ(owner.topMenuMode(), StreamSource_None);  // one level: still at the top
    level(owner, {"Row"}, -1);
    EXPECT_EQ(owner.topMenuMode(), c.source);
  }

  level(session, {"Pandora"}, -1);
  level(session, {"Row"}, -1);
  ChildResult unselected = runInChild([this] { session.topMenuMode(); });
  EXPECT_NE(unselected.signal, 0);
  EXPECT_NE(unselected.err.find("No selected ID in top menu Context!\n=== SESSION INFO"),
            std::string::npos)
      << unselected.err;
  EXPECT_NE(unselected.err.find("(context_.begin()->selectedChoiceId() > 0)"), std::string::npos);
}
