// A client's browse history: the top level it is made with and keeps,
// popping up to that level, titles and kinds of the rows that opened each
// level, the history text, copying contexts between sessions and the source
// chosen in the top menu.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ChildProcess.h"
#include "Locale.h"
#include "MenuTestScreens.h"
#include "StreamSession.h"
#include "TestTopLevel.h"

class StreamSessionTest : public ::testing::Test {
 protected:
  // Fills the session's top level with the given row texts and selects row
  // `chosen` (0-based), or nothing when chosen is -1.
  StreamContext& top(StreamSession& owner, const std::vector<std::string>& rows, int chosen) {
    return fill(owner.topContext(), rows, chosen);
  }
  // The same in a new level below the current one.
  StreamContext& level(StreamSession& owner, const std::vector<std::string>& rows, int chosen) {
    return fill(owner.pushContext(), rows, chosen);
  }
  StreamContext& fill(StreamContext& context, const std::vector<std::string>& rows, int chosen) {
    for (const std::string& text : rows) context.addStartChoice(MenuItem(0, text, &screen), -1);
    if (chosen >= 0) context.selectedItem(static_cast<unsigned>(chosen));
    return context;
  }
  static std::vector<std::string> rowTexts(StreamContext& context) {
    std::vector<MenuItem> rows;
    context.getChoiceList(rows);
    std::vector<std::string> texts;
    for (const MenuItem& row : rows) texts.push_back(row.description());
    return texts;
  }

  Locale locale;
  TestScreen screen{"Browse"};
  TestScreen nowPlaying{"Playing", MenuItemType_NowPlaying};
  // The top menu every session here opens: two rows.
  TestScreen menu{"Menu"};
  TestScreen music{"Music"};
  TestScreen radio{"Radio"};
  TestTopLevel topMenu{&menu};
  TestTopLevel noTopMenu;
  StreamSession session{"UI:1:2:81", noTopMenu};

  void SetUp() override {
    menu.add(&music, 1);
    menu.add(&radio, 1);
  }
};

TEST_F(StreamSessionTest, NewSessionIsAtItsTop) {
  EXPECT_EQ(session.contextCount(), 1u);
  EXPECT_EQ(session.currentContext().session(), &session);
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
  EXPECT_EQ(session.historyString(), "0 ");

  // The top level holds what the session's top menu lists.
  StreamSession keypad("UI:1:2:82", topMenu);
  ASSERT_EQ(keypad.contextCount(), 1u);
  EXPECT_EQ(rowTexts(keypad.topContext()), (std::vector<std::string>{"Music", "Radio"}));
  EXPECT_EQ(keypad.topContext().session(), &keypad);
}

// Nothing that drops levels drops the top one: popping stops at it and
// keeps it as it was; clearing opens it again as the top menu is now.
TEST_F(StreamSessionTest, TheTopLevelStays) {
  struct Case {
    size_t below;
    int pops;
    size_t left;
  };
  const Case cases[] = {
      {2, 3, 1}, {0, 0, 1}, {0, -2, 1}, {3, 1, 3}, {3, 2, 2}, {1, 1, 1}, {0, 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.below) + " levels below the top, pop " + std::to_string(c.pops));
    StreamSession owner("UI:9", topMenu);
    owner.topContext().selectedItem(1);
    for (size_t i = 0; i < c.below; ++i) level(owner, {"A", "B"}, 1);
    owner.popContext(c.pops);
    EXPECT_EQ(owner.contextCount(), c.left);
    EXPECT_EQ(owner.historyString().substr(0, 2), "2 ") << "the top level's choice is kept";
    EXPECT_EQ(rowTexts(owner.topContext()), (std::vector<std::string>{"Music", "Radio"}));
  }

  StreamSession keypad("UI:9", topMenu);
  keypad.topContext().selectedItem(0);
  level(keypad, {"B", "C"}, 1);
  level(keypad, {"D"}, -1);
  keypad.popToTop();
  EXPECT_EQ(keypad.historyString(), "1 ");

  // The top menu lists another row by now: a cleared session shows it.
  level(keypad, {"E"}, 0);
  TestScreen party("Party");
  menu.add(&party, 1);
  keypad.clear();
  ASSERT_EQ(keypad.contextCount(), 1u);
  EXPECT_EQ(rowTexts(keypad.topContext()), (std::vector<std::string>{"Music", "Radio", "Party"}));
  EXPECT_EQ(keypad.historyString(), "0 ");
  EXPECT_EQ(keypad.topContext().session(), &keypad);
  menu.remove(&party);

  // Without a top menu the top level is one empty level.
  level(session, {"F"}, 0);
  session.clear();
  EXPECT_EQ(session.contextCount(), 1u);
  EXPECT_EQ(session.totalChoices(), 0u);
}

TEST_F(StreamSessionTest, LevelsKnowTheRowsThatOpenedThem) {
  top(session, {"Music", "Radio"}, 1);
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
  StreamSession source("Streamer", noTopMenu);
  source.setLinesPerPage(8);
  top(source, {"Media Server", "Pandora"}, 1);
  level(source, {"Stations"}, 0);
  session.setListStale(true);

  EXPECT_TRUE(session.copyContextList(source));
  EXPECT_EQ(session.name(), "UI:1:2:81");
  EXPECT_EQ(session.linesPerPage(), 5u);
  EXPECT_TRUE(session.listStale());
  EXPECT_EQ(session.historyString(), "2 1 ");
  for (const StreamContext& context : session) EXPECT_EQ(context.linesPerPage(), 5u);

  // A partial copy takes at least the top level.
  StreamSession partial("UI:3", noTopMenu);
  partial.copyContexts(source, 1);
  EXPECT_EQ(partial.contextCount(), 1u);
  EXPECT_EQ(partial.currentContext().linesPerPage(), 8u);
  partial.copyContexts(source, 9);
  EXPECT_EQ(partial.contextCount(), 2u);
  partial.copyContexts(source, 0);
  EXPECT_EQ(partial.historyString(), "2 ");

  // Only a walk below a source's top-menu row counts as a copied path.
  StreamSession playing("NowPlaying", noTopMenu);
  top(playing, {"Now Playing"}, 0);
  level(playing, {"Song"}, -1);
  EXPECT_FALSE(session.copyContextList(playing));
  StreamSession atTheTop("Top", noTopMenu);
  top(atTheTop, {"USB"}, 0);
  EXPECT_FALSE(session.copyContextList(atTheTop));
  EXPECT_FALSE(session.copyContextList(session));
  EXPECT_EQ(session.contextCount(), 1u);
  EXPECT_EQ(session.historyString(), "1 ");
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
    StreamSession owner("UI:5", noTopMenu);
    top(owner, {"Settings", c.row}, 1);
    EXPECT_EQ(owner.topMenuMode(), StreamSource_None);  // one level: still at the top
    level(owner, {"Row"}, -1);
    EXPECT_EQ(owner.topMenuMode(), c.source);
  }

  top(session, {"Pandora"}, -1);
  level(session, {"Row"}, -1);
  ChildResult unselected = runInChild([this] { session.topMenuMode(); });
  EXPECT_NE(unselected.signal, 0);
  EXPECT_NE(unselected.err.find("No selected ID in top menu Context!\n=== SESSION INFO"),
            std::string::npos)
      << unselected.err;
  EXPECT_NE(unselected.err.find("(context_.begin()->selectedChoiceId() > 0)"), std::string::npos);
}
