// TuneIn's search and favourites and the module's party refusals against
// the simulated module: what reaches the module, the screen the keypad
// gets, and the events for the processor and the system control.
#include <string>
#include <vector>

#include "DebugStreamCapture.h"
#include "StationFlow.h"

using namespace flow;

namespace {

TEST_F(StationFlowTest, TuneInSearchListsTheResultsOrSaysThereAreNone) {
  enter(BC_CBID_TUNEIN);
  descend({"TuneIn", "Search"});
  size_t from = sent();
  ASSERT_TRUE(runTask(Type::TuneInSearch, keypad_, 0, "rock"));
  EXPECT_EQ(sentSince(from), (Keys{"9b", "7a", "72", "6f", "63", "6b", "1e"}));
  std::vector<MenuItem> rows;
  keypad_.currentContext().getChoiceList(rows);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].description(), "Rock FM");
  expectReply(ui_, StreamerEvent::SelectItemStatus, MenuReply_Done);
  EXPECT_EQ(streamerSession_.contextCount(), keypad_.contextCount());

  // Nothing found: the info screen names the text, under no entry text.
  module_->drcCmdLeftArrow();
  settle();
  descend({"TuneIn", "Search"});
  ui_.received.clear();
  ASSERT_TRUE(runTask(Type::TuneInSearch, keypad_, 0, "zzz"));
  MXTuneInSearchInfo& info = screens().tuneInSearchInfo;
  ASSERT_EQ(shown(keypad_), &info);
  EXPECT_EQ((keypad_.end() - 2)->selected().description(), "");
  EXPECT_EQ(info.info(keypad_), "No search results for \"zzz\". Please try again.");
  EXPECT_TRUE(eventsOf(ui_, StreamerEvent::SelectItemStatus).empty());
}

TEST_F(StationFlowTest, RatingATuneInStationAddsOrRemovesTheFavourite) {
  StreamCapture procLog(cstrmproc);
  play(BC_CBID_TUNEIN, 0);
  record.providerMode = ProviderMode_TuneIn;
  struct Case {
    uint32_t rating;
    const char* key;
    const char* title;
    const char* event;
  };
  const Case cases[] = {
      {Task::kRatingDislike, "2e", "TuneIn Favorite Removed", "TuneIn Favorite Removed"},
      {Task::kRatingLike, "2d", "TuneIn Favorite Added", "TuneIn Favorite Added"},
  };
  MXTuneInFavoriteInfo& info = screens().tuneInFavoriteInfo;
  for (const Case& c : cases) {
    descend({"TuneIn", "Rock FM"});
    nowPlaying_.copyContextList(keypad_);
    size_t from = sent();
    queue(Type::PlayOptsRateTrack, keypad_, c.rating);
    run();
    // The announcement takes the processor to its info-screen wait.
    ASSERT_TRUE(serveUntil([&] { return task().type() == Type::None; })) << c.key;
    EXPECT_EQ(sentSince(from), Keys{c.key}) << c.key;
    EXPECT_EQ(shown(keypad_), &info) << c.key;
    EXPECT_EQ(info.name(), c.title) << c.key;
    EXPECT_NE(procLog.text().find(std::string("infoScreenHndlr() for ") + c.event),
              std::string::npos)
        << c.key;
    EXPECT_EQ(state(), "infoScreen") << c.key;
    // The screen's time runs out.
    ticks(600);
    EXPECT_TRUE(idle()) << c.key;
    EXPECT_TRUE(task().msgView().isEmpty()) << c.key;
  }
}

TEST_F(StationFlowTest, TuneInMessages) {
  enter(BC_CBID_TUNEIN);
  ASSERT_TRUE(runTask(Type::SendControl, keypad_, 0));
  // The module's search prompt opens the keypad's search entry.
  descend({"TuneIn", "Search"});
  message("132 Search");
  EXPECT_EQ(shown(keypad_), &screens().tuneInSearch);

  // A failed favourite.
  descend({"TuneIn", "Rock FM"});
  message("99 Could not add");
  EXPECT_EQ(shown(keypad_), &screens().tuneInFavoriteInfo);
  EXPECT_EQ(screens().tuneInFavoriteInfo.name(), "TuneIn Favorite Error");

  // A TuneIn message nobody expects ends the held task with its failure
  // answer and leaves the program running.
  descend({"TuneIn", "Search"});
  task().assign(Type::TuneInSearch, &keypad_, kReqId, &streamer(), 0, 0, "x", "");
  ui_.received.clear();
  message("92 Favorite removed");
  EXPECT_EQ(task().type(), Type::None);
  EXPECT_TRUE(logged("Unsupported TuneIn Msg"));
  settle();
  expectReply(ui_, StreamerEvent::SelectItemStatus, MenuReply_Failed);
}

TEST_F(StationFlowTest, PartyRefusals) {
  play(BC_CBID_PANDORA, 1);
  // A full party: the keypad's info screen, PartyJoin 3 for everyone.
  ASSERT_TRUE(runTask(Type::SendControl, keypad_, 0));
  descend({"Party"});
  nowPlaying_.copyContextList(keypad_);
  message("499 Could not join party - Party Full");
  MXPartyInfo& info = screens().partyInfo;
  EXPECT_EQ(shown(keypad_), &info);
  EXPECT_EQ(info.info(keypad_),
            "I'm sorry, this party is full.\nYou can create up to two parties, with up to four "
            "rooms participating in each party at any given time.\nTo create a new party, select "
            "Party->Share.");
  std::vector<Msg> join = eventsOf(sys_, StreamerEvent::PartyJoin);
  ASSERT_EQ(join.size(), 1u);
  EXPECT_EQ(join[0].d1, 3);
  module_->drcCmdLeftArrow();
  settle();

  // Content that cannot be shared: a keypad reads why, the module goes
  // Home.
  size_t from = sent();
  command("message 83 This content can't be shared");
  EXPECT_EQ(sentAtLeast(from, 1), Keys{"ac"});
  settle();
  EXPECT_EQ(shown(keypad_), &info);
  EXPECT_EQ(info.info(keypad_),
            "I'm sorry, High Definition audio cannot be shared.\nTo continue sharing, please "
            "select different content.\nTo play this content, please discontinue sharing.");

  // The system's session has no screen: the system control hears it.
  StreamSession system("0:0:115", topLevel_, StreamSession::Kind::System);
  ASSERT_TRUE(runTask(Type::SendControl, system, 0));
  sys_.received.clear();
  from = sent();
  command("message 83 This content can't be shared");
  EXPECT_EQ(sentAtLeast(from, 1), Keys{"ac"});
  settle();
  EXPECT_EQ(system.contextCount(), 1u);
  std::vector<Msg> refused = eventsOf(sys_, StreamerEvent::PartyUnsupportedFmt);
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_NE(refused[0].d1, 14);
}

}  // namespace
