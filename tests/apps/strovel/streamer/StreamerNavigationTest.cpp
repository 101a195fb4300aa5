// The Streamer's navigation: who takes lists, selections and back steps,
// the tasks queued at Streamer level, the page size, jump letters the module
// cannot take, and the fixed back routes (repair, Pandora, TuneIn search,
// the station list, a provider removed from the top menu).
#include <gtest/gtest.h>

#include "BcReg.h"
#include "MXCommon.h"
#include "StreamerEvent.h"
#include "StreamerTestKit.h"

using T = StreamerTaskType;

namespace {

struct Reply {
  int event;
  int d1;
  int d2;
  bool operator==(const Reply& o) const { return event == o.event && d1 == o.d1 && d2 == o.d2; }
};
std::ostream& operator<<(std::ostream& os, const Reply& r) {
  return os << std::hex << r.event << std::dec << " {" << r.d1 << ", " << r.d2 << "}";
}

// A top menu as the program's: it answers for its own lists, and opening it
// answers nothing.
class TopMenu : public MXMenu {
 public:
  TopMenu() : MXMenu("Menu") {}
  void select(int reqId, StreamSession& session) override { MenuExtension::select(reqId, session); }
};

}  // namespace

class StreamerNavigationTest : public StreamerFixture {
 protected:
  void SetUp() override {
    StreamerFixture::SetUp();
    // goBack reads the Streamer's own history; a sound one unless a test
    // says otherwise.
    openTop(streamer.session(), 0);
  }
  std::vector<Reply> replies() {
    std::vector<Reply> out;
    for (const Msg& msg : keypadMessages()) out.push_back({msg.event, msg.d1, msg.d2});
    return out;
  }
  void openStreamerLevel(int providerLine = kPandoraLine) {
    openTop(keypad, providerLine);
    openModuleList(keypad, {{"Rock", "ST41"}, {"Join Party", "P"}}, 1);
    openModuleList(keypad, {{"a", "1"}, {"b", "2"}, {"c", "3"}});
  }
  // The Streamer's own history: the id chosen at each level, the first one
  // a row of the top menu.
  void setStreamerHistory(std::initializer_list<unsigned> ids) {
    StreamSession& own = streamer.session();
    own.clear();
    auto id = ids.begin();
    own.topContext().selectedItem(*id - 1);
    for (++id; id != ids.end(); ++id) {
      StreamContext& level = own.pushContext();
      level.addStartChoice(MenuItem(*id, "row", &streamer), static_cast<int>(*id));
      level.selectedItem(0);
    }
  }
  void airPlayStreams() {
    BcCmd status;
    status.setType(BC_CMD_SHORT_WRITE);
    status.setReg(BC_REG_AIRPLAY_STREAM_STATUS);
    const uint8_t start = 6;
    status.setData(&start, 1);
    streamer.module.processCommand(status);
  }
};

TEST_F(StreamerNavigationTest, TheTopMenuAndScreensAnswerForThemselves) {
  // A session at its top: the main menu takes the selection, even in a menu
  // titled "Join Party".
  openTop(keypad);
  streamer.selectItem(1, 3, keypad);
  EXPECT_EQ(replies(), (std::vector<Reply>{{StreamerEvent::SelectItemStatus, 1, 3}}));
  streamer.getList(0, 5, 4, keypad);
  EXPECT_EQ(taken(), (std::vector<TaskRow>{{T::GetList, 4, 0, 5, "", "", kKeypad}}));

  // Below a provider row: the provider's screen answers.
  keypad.currentContext().selectedItem(kSiriusLine);
  keypad.pushContext();
  streamer.goBack(1, 5, keypad);
  EXPECT_EQ(replies(), (std::vector<Reply>{{StreamerEvent::GoBackStatus, 1, 5}}));
  streamer.goHome(6, keypad);
  EXPECT_TRUE(taken().empty());
}

// A session is made with the Streamer's top menu as its level, and a
// cleared one stands there again. The program's top menu answers a session
// at its top by itself, from that level: a list asked for there, or a row
// chosen.
TEST_F(StreamerNavigationTest, ASessionStandsAtTheTopMenuFromTheStart) {
  TopMenu top;
  for (TestScreen* screen : {&nowPlaying, &party, &pandora}) top.add(screen, 1);
  streamer.remove(&mainScreen);
  streamer.add(&top, 1);

  StreamSession made(kKeypad, streamer);
  streamer.getList(0, 5, 7, made);
  EXPECT_EQ(replies(), (std::vector<Reply>{{StreamerEvent::GetListStatus, 1, 7}}));
  ASSERT_EQ(made.contextCount(), 1u);
  EXPECT_EQ(made.totalChoices(), 3u);

  keypad.clear();
  streamer.selectItem(2, 8, keypad);
  EXPECT_EQ(taken(), (std::vector<TaskRow>{{T::SelectAbsoluteItem, 8, 2, 0, "", "", kKeypad}}));
  ASSERT_EQ(keypad.contextCount(), 1u);
  EXPECT_EQ(keypad.totalChoices(), 3u);
}

TEST_F(StreamerNavigationTest, AtStreamerLevelRequestsBecomeTasks) {
  openStreamerLevel();
  streamer.getList(10, 5, 1, keypad);
  streamer.goHome(2, keypad);
  streamer.selectItem(2, 3, keypad);
  EXPECT_EQ(taken(), (std::vector<TaskRow>{{T::GetList, 1, 10, 5, "", "", kKeypad},
                                           {T::GoHome, 2, 0, 0, "", "", kKeypad},
                                           {T::SelectAbsoluteItem, 3, 2, 0, "", "", kKeypad}}));
  EXPECT_TRUE(replies().empty());
}

TEST_F(StreamerNavigationTest, JoiningAPartyWhileAirPlayStreamsHandsAirPlayOverFirst) {
  openStreamerLevel();
  airPlayStreams();
  ASSERT_TRUE(streamer.isAirPlayStreaming());
  streamer.selectItem(2, 9, keypad);
  EXPECT_EQ(taken(), (std::vector<TaskRow>{{T::AirPlayPrevent, 9, 2, 0, "", "", kKeypad},
                                           {T::AirPlayBusy, 9, 2, 0, "", "", kKeypad},
                                           {T::AirPlayAllow, 9, 2, 0, "", "", kKeypad},
                                           {T::SelectAbsoluteItem, 9, 2, 0, "", "", kKeypad}}));
}

TEST_F(StreamerNavigationTest, LinesPerPageOnlyAsksTheModuleForLargerPages) {
  struct Case {
    unsigned current;
    unsigned n;
    bool queued;
  };
  const Case cases[] = {
      {40, 5, false}, {5, 40, true}, {40, 40, false},
      {5, 39, false}, {5, 60, true}, {60, 60, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.current) + " -> " + std::to_string(c.n));
    keypad.setLinesPerPage(c.current);
    streamer.linesPerPage(c.n, 7, keypad);
    EXPECT_EQ(keypad.linesPerPage(), c.n);
    const std::vector<TaskRow> expected =
        c.queued
            ? std::vector<TaskRow>{{T::LinesPerPage, 7, static_cast<int>(c.n), 0, "", "", kKeypad}}
            : std::vector<TaskRow>{};
    EXPECT_EQ(taken(), expected);
  }
}

TEST_F(StreamerNavigationTest, JumpQueuesOnlyLettersTheModuleTakes) {
  struct Case {
    char letter;
    int d1;  // 0: refused
  };
  const Case cases[] = {
      {'K', 'K'},
      {'"', 34},
      {'}', 125},
      {'!', 0},
      {'~', 0},
      {' ', 0},
      {'\0', 0},
      {static_cast<char>(0xE9), 0},
      {static_cast<char>(0x7f), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(static_cast<unsigned char>(c.letter)));
    streamer.jump(c.letter, 11, keypad);
    if (c.d1 != 0) {
      EXPECT_EQ(taken(), (std::vector<TaskRow>{{T::Jump, 11, c.d1, 0, "", "", kKeypad}}));
      EXPECT_TRUE(replies().empty());
    } else {
      EXPECT_TRUE(taken().empty());
      EXPECT_EQ(replies(), (std::vector<Reply>{{StreamerEvent::JumpStatus, 2, 11}}));
    }
  }
}

TEST_F(StreamerNavigationTest, SelectedChoiceId) {
  EXPECT_EQ(streamer.selectedChoiceId(keypad), 0);
  openTop(keypad);
  EXPECT_EQ(streamer.selectedChoiceId(keypad), 0);  // nothing selected
  keypad.currentContext().selectedItem(kTuneInLine);
  EXPECT_EQ(streamer.selectedChoiceId(keypad), kTuneInLine + 1);
}

// Back at the top opens the top menu again, as it is now.
TEST_F(StreamerNavigationTest, BackAtTheTopReturnsToANewTopMenu) {
  openTop(keypad, kPandoraLine);
  streamer.goBack(1, 12, keypad);
  ASSERT_EQ(keypad.contextCount(), 1u);
  EXPECT_EQ(keypad.currentSelectedId(), 0u);
  EXPECT_EQ(keypad.currentContext().size(), 6u);
  EXPECT_EQ(replies(), (std::vector<Reply>{{StreamerEvent::GoBackStatus, 1, 12}}));
  EXPECT_TRUE(taken().empty());
}

TEST_F(StreamerNavigationTest, BackAtStreamerLevelPopsOneLevelAndReplies) {
  openStreamerLevel(kTuneInLine);
  streamer.goBack(1, 13, keypad);
  EXPECT_EQ(keypad.contextCount(), 2u);
  EXPECT_EQ(replies(), (std::vector<Reply>{{StreamerEvent::GoBackStatus, 1, 13}}));
}

TEST_F(StreamerNavigationTest, PandoraBackRoutesFollowTheStreamersHistory) {
  // Pandora third among the providers, Party shown: its top-menu row is 5.
  std::string selection = "TuneIn:SiriusXM:Pandora:";
  menu.setSelected(selection);
  streamer.setProviderMode(ProviderMode_Pandora);
  struct Case {
    std::initializer_list<unsigned> history;
    size_t keys;
    size_t contextsLeft;
    bool replied;
  };
  const Case cases[] = {
      // "510": Left Arrow, then the ordinary back step.
      {{5, 1, 0}, 1, 2, true},
      // "5110" and "5120...": two levels up, Left Arrow, reply.
      {{5, 1, 1, 0}, 1, 1, true},
      {{5, 1, 2, 0, 7}, 1, 1, true},
      // Another history: only the ordinary back step.
      {{5, 2, 0}, 0, 2, true},
  };
  const size_t keyBytes = [&] {
    streamer.module.drcCmdLeftArrow();
    return sentBytes();
  }();
  ASSERT_GT(keyBytes, 0u);
  for (const Case& c : cases) {
    keypad.clear();
    openStreamerLevel(kTuneInLine);
    setStreamerHistory(c.history);
    streamer.goBack(1, 14, keypad);
    EXPECT_EQ(sentBytes(), c.keys * keyBytes);
    EXPECT_EQ(keypad.contextCount(), c.contextsLeft);
    EXPECT_EQ(replies().size(), c.replied ? 1u : 0u);
  }
}

TEST_F(StreamerNavigationTest, BackFromTuneInSearchLandsOnTuneInsScreen) {
  openTop(keypad, kTuneInLine);
  StreamContext& search = keypad.pushContext();
  search.addStartChoice(MenuItem(1, "Search", &streamer), 1);
  search.selectedItem(0);
  openModuleList(keypad, {{"Radio", "u77"}});
  streamer.goBack(1, 15, keypad);
  // TuneIn's screen opened its level below the top menu; no reply of the
  // Streamer's own.
  ASSERT_EQ(keypad.contextCount(), 2u);
  EXPECT_EQ(keypad.topContext().selectedMx(), &tuneIn);
  EXPECT_TRUE(replies().empty());
}

TEST_F(StreamerNavigationTest, BackFromAStationListLevel) {
  // The row that opened the current level has id 3.
  const auto openStationLevel = [&] {
    keypad.clear();
    openTop(keypad, kPandoraLine);
    openModuleList(keypad, {{"a", "1"}, {"b", "2"}, {"Stations", "3"}}, 2);
    openModuleList(keypad, {});
  };
  // Outside Pandora: one level up.
  openStationLevel();
  streamer.goBack(1, 16, keypad);
  EXPECT_EQ(keypad.contextCount(), 2u);
  EXPECT_EQ(replies(), (std::vector<Reply>{{StreamerEvent::GoBackStatus, 1, 16}}));

  // Pandora with its account in order: the module brings the station list.
  streamer.setProviderMode(ProviderMode_Pandora);
  setStreamerHistory({1, 0});
  streamer.module.acctStatus(BC_SERVICE_PANDORA, 0);
  openStationLevel();
  streamer.goBack(1, 17, keypad);
  EXPECT_EQ(taken(), (std::vector<TaskRow>{{T::PandoraStationList, 17, 0, 0, "", "", kKeypad}}));

  // Without an account: Pandora's screen below the top menu.
  streamer.module.acctStatus(BC_SERVICE_PANDORA, 1);
  openStationLevel();
  streamer.goBack(1, 18, keypad);
  ASSERT_EQ(keypad.contextCount(), 2u);
  EXPECT_EQ(keypad.topContext().selectedMx(), &pandora);
  EXPECT_TRUE(taken().empty());

  // Pandora since removed from the top menu: back to the top, answered.
  openStationLevel();
  std::string selection = "TuneIn:SiriusXM:vTuner:";
  menu.setSelected(selection);
  mainScreen.remove(&pandora);
  streamer.goBack(1, 19, keypad);
  ASSERT_EQ(keypad.contextCount(), 1u);
  EXPECT_EQ(keypad.currentContext().size(), 5u);
  EXPECT_EQ(replies(), (std::vector<Reply>{{StreamerEvent::GoBackStatus, 1, 19}}));
}
