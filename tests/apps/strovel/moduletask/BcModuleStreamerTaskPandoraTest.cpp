// Pandora's station operations and message views against the simulated
// module: the keys and search texts each operation sends, the screens the
// module's answers become in the keypad's session, and what the processor
// and the subscribers are told.
#include <string>
#include <vector>

#include "StationFlow.h"

using namespace flow;

namespace {

TEST_F(StationFlowTest, StationListGoesBackToTheFirstStation) {
  // Outside Pandora's station list: straight back to the top.
  descend({"Pandora", "Now Playing"});
  ASSERT_TRUE(runTask(Type::PandoraStationList, keypad_));
  EXPECT_TRUE(logged(" Not in Pandora Station List! Punting back to top menu."));
  expectReply(ui_, StreamerEvent::GoBackStatus, MenuReply_Done);
  EXPECT_EQ(keypad_.contextCount(), 1u);

  // Three lines a page and the cursor on the seventh row: the page starts
  // at row 5, so the module scrolls up until row 1 heads it.
  enter(BC_CBID_PANDORA);
  module_->reg73_drcLines(3);
  module_->scrollLines(6);
  ASSERT_TRUE(serveUntil([&] { return module_->currentListPos() == 7; }));
  settle();
  descend({"Pandora"});
  ui_.received.clear();
  size_t from = sent();
  ASSERT_TRUE(runTask(Type::PandoraStationList, keypad_));
  EXPECT_EQ(sentSince(from), (Keys{"21", "04", "1e", "21", "02", "1e"}));
  expectReply(ui_, StreamerEvent::GoBackStatus, MenuReply_Done);
  EXPECT_EQ(keypad_.contextCount(), 2u);

  // Already at the first station: done at once, nothing sent.
  ui_.received.clear();
  from = sent();
  ASSERT_TRUE(runTask(Type::PandoraStationList, keypad_));
  EXPECT_TRUE(quietSince(from));
  expectReply(ui_, StreamerEvent::GoBackStatus, MenuReply_Done);
}

TEST_F(StationFlowTest, AddStationSearchesShowsTheSearchAndTheResults) {
  enter(BC_CBID_PANDORA);
  // The module's search prompt becomes the keypad's entry.
  ASSERT_TRUE(runTask(Type::SendControl, keypad_, 0));
  descend({"Pandora", "Create Station"});
  message("232 PandoraSearch Waiting for search string");
  EXPECT_EQ(shown(keypad_), &screens().pandoraCreateStation);

  descend({"Pandora", "Create Station", "New Station"});
  size_t from = sent();
  ASSERT_TRUE(runTask(Type::AddStation, keypad_, 0, "rock"));
  EXPECT_EQ(sentSince(from), (Keys{"9b", "7a", "72", "6f", "63", "6b", "1e"}));
  EXPECT_EQ(screens().pandoraCreateStationInfo.info(keypad_),
            "Searching for Stations that match \"rock\"");
  EXPECT_TRUE(logged("Step 3/3 - Search Results"));
  // The results are the keypad's list now, and the keypad leaves the
  // searching screen.
  std::vector<MenuItem> rows;
  keypad_.currentContext().getChoiceList(rows);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].description(), "Rock Classics");
  EXPECT_EQ(rows[1].description(), "Rock FM");
  const std::vector<Msg> done = eventsOf(ui_, StreamerEvent::InfoScreenDone);
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0].d1, 0);
}

TEST_F(StationFlowTest, SearchTextsTheModuleCannotTakeAreRefusedUnsent) {
  enter(BC_CBID_PANDORA);
  const std::pair<Type, std::string> cases[] = {
      {Type::AddStation, std::string("ro") + char{0x1e} + "ck"},
      {Type::RenameStation, "Caf\xc3\xa9"},
      {Type::TuneInSearch, std::string("a\nb")},
  };
  for (const auto& [type, text] : cases) {
    ui_.received.clear();
    size_t from = sent();
    ASSERT_TRUE(runTask(type, keypad_, 0, text)) << static_cast<int>(type);
    EXPECT_TRUE(quietSince(from)) << static_cast<int>(type);
    expectReply(ui_, StreamerEvent::SelectItemStatus, MenuReply_Failed);
  }
  EXPECT_TRUE(logged("is not one the module takes; nothing sent"));
}

TEST_F(StationFlowTest, CreationMessagesShowTheirResults) {
  enter(BC_CBID_PANDORA);
  ASSERT_TRUE(runTask(Type::SendControl, keypad_, 0));
  struct Case {
    const char* message;
    const char* title;  // of the session's level
    std::string text;   // of the screen shown
  };
  const Case cases[] = {
      {"79 Pandora - Station Create Failed! 1005", "Blues",
       "I'm sorry but you may only create 100 stations."},
      {"79 Pandora - Station Create Error 1000", "Blues",
       "Pandora is performing system maintenance. Please try again later."},
      {"79 Pandora - Station Create Failed! 4321", "Blues", "Failed to create station \"Blues\"."},
  };
  for (const Case& c : cases) {
    descend({"Pandora", c.title});
    message(c.message);
    EXPECT_EQ(shown(keypad_), &screens().pandoraCreateStationInfo) << c.message;
    EXPECT_EQ(screens().pandoraCreateStationInfo.info(keypad_), c.text) << c.message;
    module_->drcCmdLeftArrow();
    settle();
  }

  // A created station is named by the song's title alone; between tasks
  // the session goes up two levels first.
  descend({"Pandora", "Create Station", "Song by Artist"});
  message("92 Station Created");
  MXPlayOptionInfo& info = screens().playOptionInfo;
  EXPECT_EQ(shown(keypad_), &info);
  EXPECT_EQ(info.name(), "Song");
  EXPECT_EQ(info.screenId(), 92);
  EXPECT_EQ(info.info(keypad_), "Station Created.");
  // Four levels less two, plus the result's.
  EXPECT_EQ(keypad_.contextCount(), 4u);
}

TEST_F(StationFlowTest, RenameTypesTheNameOnceAndShowsTheSavedStation) {
  play(BC_CBID_PANDORA, 1);
  // The module's rename prompt opens the entry with the station's name.
  ASSERT_TRUE(runTask(Type::SendControl, keypad_, 0));
  descend({"Pandora", "Rock Classics", "Options", "Rename Station"});
  message("232 PandoraRenameFunction");
  ASSERT_EQ(shown(keypad_), &screens().pandoraRenameStation);
  EXPECT_EQ(screens().pandoraRenameStation.getUserText(0, keypad_), "Stations");

  screens().pandoraRenameStation.setUserText(0, "Jazz", keypad_);
  size_t from = sent();
  ASSERT_TRUE(runTask(Type::RenameStation, keypad_, 0, "Jazz"));
  EXPECT_EQ(sentSince(from), (Keys{"9b", "7a", "4a", "61", "7a", "7a", "1e"}));
  MXPlayOptionInfo& info = screens().playOptionInfo;
  EXPECT_EQ(shown(keypad_), &info);
  EXPECT_EQ(info.name(), "Jazz");
  EXPECT_EQ(info.info(keypad_), "Station Saved.");
  EXPECT_TRUE(nowPlaying_.listStale());

  // A shared station keeps its name.
  ASSERT_TRUE(runTask(Type::SendControl, keypad_, 0));
  descend({"Pandora", "Shared One"});
  message("499 Unable to rename a shared station");
  EXPECT_EQ(info.info(keypad_), "Sorry, shared stations cannot be renamed.");
}

TEST_F(StationFlowTest, DeleteStationWalksItsStepsAndStopsThePlay) {
  play(BC_CBID_PANDORA, 1);
  descend({"Pandora", "Rock Classics"});
  size_t from = sent();
  ASSERT_TRUE(runTask(Type::DeleteStation, keypad_));
  // Options, down to "Delete Station", into it, "Yes", then the play view.
  EXPECT_EQ(sentAtLeast(from, 7), (Keys{"27", "22", "02", "1e", "27", "27", "ba"}));
  EXPECT_TRUE(logged("Step 6/6 - Station has been deleted. Update menu and sessions."));
  settle();
  bool stopped = false;
  for (const Msg& channel : eventsOf(ui_, StreamerEvent::ChannelChange))
    stopped = stopped || channel.sData == "STOPPED";
  EXPECT_TRUE(stopped);
  for (int cleared : {StreamerEvent::ArtistChange, StreamerEvent::AlbumChange,
                      StreamerEvent::SongChange, StreamerEvent::AlbumArtChange}) {
    std::vector<Msg> events = eventsOf(sys_, cleared);
    ASSERT_FALSE(events.empty()) << cleared;
    EXPECT_EQ(events.back().sData, "") << cleared;
  }
  std::vector<Msg> done = eventsOf(ui_, StreamerEvent::InfoScreenDone);
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0].d1, 0);
  EXPECT_EQ(seams().clearedRestores, std::vector<int>{ProviderMode_Pandora});
  EXPECT_EQ(stationSeams().breadCrumbsCleared, 1);
  EXPECT_EQ(streamerSession_.contextCount(), keypad_.contextCount());
}

// The module answers with a list's size but none of its rows (the list the
// deletion's last step takes up): the task ends with its failure reply
// instead of the program stopping on a row that is not there.
TEST_F(StationFlowTest, AListWithoutItsRowsEndsTheDeletionFailed) {
  play(BC_CBID_PANDORA, 1);
  descend({"Pandora", "Rock Classics"});
  command("data no-rows Delete Station");
  ASSERT_TRUE(runTask(Type::DeleteStation, keypad_));
  EXPECT_TRUE(logged("Step 6/6 - Station has been deleted. Update menu and sessions."));
  expectReply(ui_, StreamerEvent::SelectItemStatus, MenuReply_Failed);
  EXPECT_TRUE(seams().clearedRestores.empty());
}

TEST_F(StationFlowTest, ARefusedOptionsMenuEndsTheDeletionReadOnly) {
  // The module refuses the deletion with its options message.
  std::string menu = kStationMenu;
  const std::string row = R"({"text": "Delete Station", "open": "confirm"})";
  menu.replace(menu.find(row), row.size(),
               R"({"text": "Delete Station", "message": {"scrid": 253, "text": "No options"}})");
  useMenu(menu);
  play(BC_CBID_PANDORA, 1);
  descend({"Pandora", "Rock Classics"});
  queue(Type::DeleteStation, keypad_);
  run();
  ASSERT_TRUE(serveUntil([&] { return module_->isMsgView(); }));
  settle();
  // The refusal shows its result; the task waits for its next run.
  MXPlayOptionInfo& info = screens().playOptionInfo;
  EXPECT_EQ(shown(keypad_), &info);
  EXPECT_EQ(info.info(keypad_),
            "Pandora is performing system maintenance. Please try again later.");
  EXPECT_EQ(task().type(), Type::DeleteStation);
  proc_->post(Msg(StreamerEvent::ListPosition, 0, 0));
  ASSERT_TRUE(serveUntil([&] { return idle(); }));
  EXPECT_TRUE(logged(" Pandora is in read-only mode"));
  EXPECT_TRUE(seams().clearedRestores.empty());
}

TEST_F(StationFlowTest, PandoraMessagesShowTheirResultsAndEndTheTask) {
  play(BC_CBID_PANDORA, 1);
  struct Case {
    const char* message;
    std::string title;
    std::string text;
    bool ends;
  };
  const Case cases[] = {
      {"233 Because you like jazz", "Why is this track playing?", "Because you like jazz", true},
      {"499 Pandora will play more music like this", "Rock Classics",
       "Pandora will play more music like this.", true},
      {"263 Feedback is not allowed on shared stations.", "Mine",
       "Feedback is not allowed on Shared Stations.", false},
      {"250 Skip limit", "",
       "Unfortunately, our music licenses force us to limit the amount of tracks you can skip "
       "in an hour.",
       true},
      {"499 Maximum Stations Reached", "", "I'm sorry but you may only create 100 stations.", true},
      {"499 Creating station for you", "Mine", "Creating station for you", false},
  };
  MXPlayOptionInfo& info = screens().playOptionInfo;
  for (const Case& c : cases) {
    descend({"Pandora", "Mine"});
    nowPlaying_.copyContextList(keypad_);
    task().assign(Type::SelectPlayOption, &keypad_, kReqId, &streamer(), 0, 0, "", "");
    message(c.message);
    EXPECT_EQ(shown(keypad_), &info) << c.message;
    EXPECT_EQ(info.name(), c.title) << c.message;
    EXPECT_EQ(info.info(keypad_), c.text) << c.message;
    EXPECT_EQ(task().type() == Type::None, c.ends) << c.message;
    if (!c.ends) task().taskDone();
    // Leaving the message acknowledges it: the session is tidied.
    module_->drcCmdLeftArrow();
    ASSERT_TRUE(serveUntil([&] { return !module_->isMsgView(); }));
    settle();
  }

  // While a station is deleted only "Context Menu Not Available" ends it.
  for (const auto& [text, ends] : {std::pair<const char*, bool>{"499 Station rated", false},
                                   {"499 Context Menu Not Available", true}}) {
    descend({"Pandora", "Mine"});
    task().assign(Type::DeleteStation, &keypad_, kReqId, &streamer(), 0, 0, "", "");
    message(text);
    EXPECT_EQ(task().type() == Type::None, ends) << text;
    if (!ends) task().taskDone();
    // Leaving the message acknowledges it: the session is tidied.
    module_->drcCmdLeftArrow();
    ASSERT_TRUE(serveUntil([&] { return !module_->isMsgView(); }));
    settle();
  }
  // Maximum stations while rating is the generic result.
  descend({"Pandora", "Mine"});
  task().assign(Type::PlayOptsRateTrack, &keypad_, kReqId, &streamer(), 1, 0, "", "");
  message("499 Maximum Stations Reached");
  EXPECT_EQ(info.name(), "Mine");
  EXPECT_EQ(info.info(keypad_), "Maximum Stations Reached");
}

TEST_F(StationFlowTest, AccountAndCountryRefusals) {
  enter(BC_CBID_PANDORA);
  ASSERT_TRUE(runTask(Type::SendControl, keypad_, 0));
  // An ended subscription: the inactive-account screen, Pandora's restore
  // record forgotten, the module's message left.
  descend({"Pandora", "Mine"});
  size_t from = sent();
  command("message 230 Subscription ended");
  EXPECT_EQ(sentAtLeast(from, 1), Keys{"25"});
  settle();
  EXPECT_EQ(shown(keypad_), &screens().pandoraAcctInactive);
  EXPECT_EQ(seams().clearedRestores, std::vector<int>{ProviderMode_Pandora});
  EXPECT_TRUE(task().msgView().isEmpty());

  // Pandora is not offered here: the restore gives up, the Streamer stops
  // offering Pandora.
  descend({"Pandora"});
  message("234 Not in your country");
  EXPECT_EQ(shown(keypad_), &screens().pandoraInvalidCountry);
  EXPECT_EQ(stationSeams().pandoraAvailable, std::vector<bool>{false});
  EXPECT_EQ(eventsOf(ui_, StreamerEvent::RestoreBreadCrumbFailure).size(), 1u);

  // During a breadcrumb restore the search prompt only fails the restore.
  descend({"Pandora"});
  ui_.received.clear();
  task().assign(Type::RestoreBreadCrumb, &keypad_, kReqId, &streamer(), 0, 0, "", "");
  from = sent();
  command("message 232 PandoraSearch Waiting for search string");
  EXPECT_EQ(sentAtLeast(from, 1), Keys{"25"});
  settle();
  EXPECT_EQ(task().type(), Type::None);
  EXPECT_EQ(eventsOf(ui_, StreamerEvent::RestoreBreadCrumbFailure).size(), 1u);
}

TEST_F(StationFlowTest, AStationListTheModuleCouldNotFetchShowsTheServerError) {
  std::string menu = kStationMenu;
  const std::string row = R"({"text": "Rock Classics", "play": true, "id": "s1"})";
  menu.replace(menu.find(row), row.size(),
               R"({"text": "retrieving stations error!", "flags": "d"})");
  useMenu(menu);
  enter(BC_CBID_PANDORA);
  descend({"Pandora"});
  task().assign(Type::GetList, &keypad_, kReqId, &streamer(), 0, 5, "", "");
  EXPECT_TRUE(task().processListPosition());
  EXPECT_EQ(task().type(), Type::None);
  MXServerError& error = screens().serverError;
  EXPECT_EQ(shown(keypad_), &error);
  EXPECT_EQ(error.info(keypad_),
            "Unable to communicate with Server. Please check network settings and try again.");

  // During a breadcrumb restore it only fails the restore.
  descend({"Pandora"});
  task().assign(Type::RestoreBreadCrumb, &keypad_, kReqId, &streamer(), 0, 0, "", "");
  EXPECT_TRUE(task().processListPosition());
  EXPECT_EQ(keypad_.contextCount(), 2u);
  settle();
  EXPECT_EQ(eventsOf(ui_, StreamerEvent::RestoreBreadCrumbFailure).size(), 1u);
}

}  // namespace
