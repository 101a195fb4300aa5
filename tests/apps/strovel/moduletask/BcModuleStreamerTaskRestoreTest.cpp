// Breadcrumb restore against the simulated module: the walk down a saved
// path one level per module answer, the play-id step that selects or only
// adopts what plays, the single scroll of a restore, the media server found
// by name, and every failure with the text the system shows for it.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "ModuleTaskFlow.h"
#include "StreamerUtil.h"

using namespace flow;

namespace {

using Keys = std::vector<std::string>;

// Pandora with a folder two levels deep; a long radio list whose rows lie
// beyond the first page; the home list doubles as the media servers.
constexpr const char* kRestoreMenu = R"({
  "home": "top",
  "sources": {"3": "radio", "26": "pandora", "1": "usb", "18": "sirius"},
  "lists": {
    "top": {"title": "Home", "scrid": "89", "rows": [
      {"text": "Den Server", "open": "served"}, {"text": "Office Server", "open": "served"}]},
    "served": {"title": "Music", "scrid": "102.2", "rows": [
      {"text": "Song One", "play": true, "id": "m1"}]},
    "pandora": {"title": "Stations", "scrid": "102.1", "cbid": 26, "rows": [
      {"text": "Jazz Radio", "play": true, "id": "s1"},
      {"text": "Genres", "open": "genres"}]},
    "genres": {"title": "Genres", "scrid": "102.3", "cbid": 26, "rows": [
      {"text": "Blues", "open": "blues"}, {"text": "Soul", "open": "blues"}]},
    "blues": {"title": "Blues", "scrid": "102.4", "cbid": 26, "rows": [
      {"text": "Delta", "play": true, "id": "d1"},
      {"text": "Chicago", "play": true, "id": "c1"},
      {"text": "Not Playable", "id": "np"}]},
    "radio": {"title": "Radio", "scrid": "102.1", "cbid": 3, "rows": [
      {"text": "Station {n}", "count": 60, "open": "far"}]},
    "far": {"title": "Far", "scrid": "102.5", "cbid": 3, "rows": [
      {"text": "Far {n}", "count": 60, "play": true}]},
    "usb": {"title": "USB", "scrid": "102.1", "cbid": 1, "rows": [{"text": "Track"}]},
    "sirius": {"title": "Channels", "scrid": "102.1", "cbid": 18, "rows": [
      {"text": "Hits", "play": true, "id": "x1"}]}
  }
})";

// One saved level: the row's text (for its checksum) and its id.
struct Level {
  std::string text;
  unsigned id;
};

std::string breadCrumb(unsigned source, const std::vector<Level>& levels,
                       const std::string& playId = "") {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%x]", source);
  std::string text = buffer;
  for (const Level& level : levels) {
    std::snprintf(buffer, sizeof buffer, "%02x%x:", STREAMER_BreadCrumbChecksum(level.text),
                  level.id);
    text += buffer;
  }
  if (!playId.empty()) text += "pid=" + playId;
  return text;
}

class BreadCrumbRestoreTest : public ModuleTaskFlowTest {
 protected:
  std::string menuJson() const override { return kRestoreMenu; }

  void SetUp() override {
    ModuleTaskFlowTest::SetUp();
    for (MenuExtension* entry : entries_) topMenu_.add(entry, 1);
    topLevel_.setScreen(&topMenu_);
    siriusEntry_.add(&siriusChannels_, 1);
    keypad_.clear();
  }

  bool restore(const std::string& text) {
    return runTask(Type::RestoreBreadCrumb, keypad_, 0, text);
  }
  // The failure texts the system machine got.
  std::vector<std::string> failures() const {
    std::vector<std::string> texts;
    for (const Msg& msg : sys_.received)
      if (msg.event == StreamerEvent::RestoreBreadCrumbFailure) texts.push_back(msg.sData);
    return texts;
  }
  size_t steps() const {
    size_t count = 0;
    for (const Msg& msg : sys_.received) count += msg.event == StreamerEvent::RestoreBreadCrumbStep;
    return count;
  }
  static size_t count(const Keys& keys, const std::string& key) {
    size_t n = 0;
    for (const std::string& k : keys) n += k == key;
    return n;
  }

  // The top menu, every session's top level: one row per source, in this
  // order.
  TestScreen topMenu_{"Top Menu"};
  TestScreen nowPlayingEntry_{"Now Playing"};
  TestScreen mediaServerEntry_{"Media Server"};
  TestScreen radioEntry_{"Radio"};
  TestScreen pandoraEntry_{"Pandora"};
  TestScreen usbEntry_{"USB"};
  // Our own SiriusXM screen, whose one row leads to the module's channels.
  TestScreen siriusEntry_{"SiriusXM"};
  TestScreen siriusChannels_{"All Channels"};
  std::vector<MenuExtension*> entries_{&nowPlayingEntry_, &mediaServerEntry_, &radioEntry_,
                                       &pandoraEntry_,    &usbEntry_,         &siriusEntry_};
};

const char* const kRightArrow = "27";
const char* const kInformation = "ba";
const char* const kScrollDown = "28";

TEST_F(BreadCrumbRestoreTest, PandoraPathIsWalkedOneLevelPerAnswerAndItsPlayIdSelected) {
  const std::string text =
      breadCrumb(StreamSource_Pandora, {{"Pandora", 4}, {"Genres", 2}, {"Blues", 1}}, "c1");
  size_t from = sent();
  ASSERT_TRUE(restore(text));
  EXPECT_EQ(failures(), std::vector<std::string>{}) << taskLog_.text();
  ASSERT_TRUE(serveUntil([&] { return module_->isPlaying(); }));
  // Genres (one line down), Blues, then the station of the play id (one
  // line down), with the mute released before it is selected.
  Keys keys = sentSince(from);
  const Keys walk(keys.end() - 7, keys.end());
  EXPECT_EQ(walk, (Keys{kScrollDown, kRightArrow, kRightArrow, "c8 30", kScrollDown, "c8 30",
                        kRightArrow}))
      << ::testing::PrintToString(keys);
  EXPECT_EQ(module_->curPlayId(), "c1");
  // One step per module answer: the source and every line moved to.
  EXPECT_EQ(steps(), 5u);
  EXPECT_TRUE(logged(" Found Play ID c1"));
  EXPECT_TRUE(logged("BC not playing, selecting Chicago"));
  // The keypad's session holds the walked path, and now playing follows.
  const std::vector<unsigned> history = keypad_.history();
  ASSERT_GE(history.size(), 4u);
  EXPECT_EQ(std::vector<unsigned>(history.begin(), history.begin() + 4),
            (std::vector<unsigned>{4, 2, 1, 2}));
  EXPECT_EQ(nowPlaying_.contextCount(), keypad_.contextCount());
}

TEST_F(BreadCrumbRestoreTest, ItemThatAlreadyPlaysIsAdoptedWithoutItsSelectionKey) {
  const std::string text =
      breadCrumb(StreamSource_Pandora, {{"Pandora", 4}, {"Genres", 2}, {"Blues", 1}}, "d1");
  // The module plays Delta and shows its list.
  module_->drcCmdGoTo(BC_CBID_PANDORA);
  ASSERT_TRUE(serveUntil([&] { return module_->currentListPos() == 1; }));
  for (const char* step : {"down", "right", "right"}) {
    if (std::string(step) == "down") {
      module_->scrollLines(1);
    } else {
      module_->drcCmdRightArrow();
    }
    settle();
  }
  module_->drcCmdRightArrow();
  ASSERT_TRUE(serveUntil([&] { return module_->isPlaying(); }));
  module_->drcCmdLeftArrow();
  settle();
  ASSERT_FALSE(module_->isPlayView());
  sys_.received.clear();

  size_t from = sent();
  ASSERT_TRUE(restore(text));
  EXPECT_EQ(failures(), std::vector<std::string>{});
  Keys keys;
  serveUntil([&] {
    keys = sentSince(from);
    return !keys.empty() && keys.back() == kInformation;
  });
  // Genres and Blues are entered; Delta is not selected again, only its
  // play view asked for, after the mute is released.
  const Keys end(keys.end() - std::min<size_t>(keys.size(), 3), keys.end());
  EXPECT_EQ(end, (Keys{kRightArrow, "c8 30", kInformation})) << ::testing::PrintToString(keys);
  EXPECT_EQ(count(keys, kRightArrow), 2u) << ::testing::PrintToString(keys);
  EXPECT_TRUE(logged("BC is playing, not selecting Delta"));
  EXPECT_EQ(module_->curPlayId(), "d1");
}

TEST_F(BreadCrumbRestoreTest, PathWithoutPlayIdEndsOnTheAnswerAfterItsLastLevel) {
  ASSERT_TRUE(restore(breadCrumb(StreamSource_Pandora, {{"Pandora", 4}, {"Genres", 2}})));
  EXPECT_EQ(failures(), std::vector<std::string>{});
  // The level the last selection opened is there, empty until listed.
  EXPECT_EQ(keypad_.history(), (std::vector<unsigned>{4, 2, 0}));
  EXPECT_FALSE(module_->isPlaying());
}

TEST_F(BreadCrumbRestoreTest, FailuresEndTheRestoreWithTheirText) {
  struct Case {
    const char* what;
    std::string text;
    std::string failure;
    const char* logLine;
  };
  const Case cases[] = {
      {"top-menu entry gone", breadCrumb(StreamSource_Pandora, {{"Rhapsody", 4}, {"Genres", 2}}),
       "", " Could not find PlayMode "},
      {"damaged text", "7]zz", "", " Damaged breadcrumb."},
      {"no top-menu level", "7]", "", " Damaged breadcrumb."},
      {"menu changed", breadCrumb(StreamSource_Pandora, {{"Pandora", 4}, {"Moods", 2}}), "",
       " Menu list has changed, cannot find 2/"},
      {"no such id", breadCrumb(StreamSource_Pandora, {{"Pandora", 4}, {"Genres", 2}, {"X", 9}}),
       "", " Prevent infinate scrolling looking for 9."},
      {"play id not playable",
       breadCrumb(StreamSource_Pandora, {{"Pandora", 4}, {"Genres", 2}, {"Blues", 1}}, "np"), "",
       "Not Playable is not a playable item!"},
      {"play id gone",
       breadCrumb(StreamSource_Pandora, {{"Pandora", 4}, {"Genres", 2}, {"Blues", 1}}, "zz"), "",
       " Unable to find Play ID zz"},
      {"media server gone",
       breadCrumb(StreamSource_MediaServer, {{"Media Server", 2}, {"Attic Server", 1}}),
       "Could not find the last used media server.", " Could not find the last used media server."},
      {"USB drive missing", breadCrumb(StreamSource_Usb, {{"USB", 5}, {"Track", 1}}),
       "USB drive is not inserted.", " USB drive is not inserted. bc="},
      // SiriusXM's second level is a row of our own screen: a breadcrumb
      // without it, or with a row the screen lacks, selects nothing.
      {"SiriusXM without its screen level", breadCrumb(StreamSource_SiriusXM, {{"SiriusXM", 6}}),
       "", " SiriusXM breadcrumb without its channel level."},
      {"SiriusXM screen level 0",
       breadCrumb(StreamSource_SiriusXM, {{"SiriusXM", 6}, {"All Channels", 0}}), "",
       " SiriusXM breadcrumb without its channel level."},
      {"SiriusXM screen row beyond the screen",
       breadCrumb(StreamSource_SiriusXM, {{"SiriusXM", 6}, {"All Channels", 7}}), "",
       " SiriusXM breadcrumb without its channel level."},
      {"SiriusXM play id only", breadCrumb(StreamSource_SiriusXM, {{"SiriusXM", 6}}, "x1"), "",
       " SiriusXM breadcrumb without its channel level."},
  };
  module_->acctStatus(BC_SERVICE_SIRIUSXM, 0);
  for (const Case& c : cases) {
    module_->drcCmdHome();
    settle();
    sys_.received.clear();
    taskLog_.clear();
    ASSERT_TRUE(restore(c.text)) << c.what;
    EXPECT_EQ(failures(), std::vector<std::string>{c.failure}) << c.what;
    EXPECT_TRUE(logged(c.logLine)) << c.what << "\n" << taskLog_.text();
  }
}

TEST_F(BreadCrumbRestoreTest, SiriusXmNeedsItsAccountAndWalksThroughOurScreen) {
  const std::string text =
      breadCrumb(StreamSource_SiriusXM, {{"SiriusXM", 6}, {"All Channels", 1}, {"Hits", 1}});
  ASSERT_TRUE(restore(text));
  EXPECT_EQ(failures(), std::vector<std::string>{"User not logged in to SiriusXM."});

  sys_.received.clear();
  module_->acctStatus(BC_SERVICE_SIRIUSXM, 0);
  ASSERT_TRUE(restore(text));
  EXPECT_EQ(failures(), std::vector<std::string>{});
  EXPECT_TRUE(serveUntil([&] { return module_->curPlayId() == "x1"; }));
  EXPECT_EQ(keypad_.history(), (std::vector<unsigned>{6, 1, 1, 0}));
  EXPECT_EQ(record.playStates.back(), BcModuleStreamerTask::kPlayStatePlay);
}

TEST_F(BreadCrumbRestoreTest, ARestoreWhoseSessionWentBackToItsTopOnTheWayFails) {
  queue(Type::RestoreBreadCrumb, keypad_, 0,
        breadCrumb(StreamSource_Pandora, {{"Pandora", 4}, {"Genres", 2}, {"Blues", 1}}, "c1"));
  // The source is asked for; before its answer the session goes back to its
  // top level.
  ASSERT_TRUE(serveUntil([&] { return task().type() == Type::RestoreBreadCrumb; }));
  keypad_.clear();
  ASSERT_TRUE(serveUntil([&] { return idle(); }));
  EXPECT_EQ(failures(), std::vector<std::string>{""});
}

TEST_F(BreadCrumbRestoreTest, FailureBeforeTheSourceSendsTheModuleNothing) {
  size_t from = sent();
  ASSERT_TRUE(restore(breadCrumb(StreamSource_Pandora, {{"Rhapsody", 4}})));
  EXPECT_EQ(failures(), std::vector<std::string>{""});
  settle();
  // Only the keys that bring the module's list view.
  for (const std::string& key : sentSince(from)) EXPECT_EQ(key, kInformation);
}

TEST_F(BreadCrumbRestoreTest, OneScrollPerRestoreAcrossAllLevels) {
  // Station 50 lies beyond the first page: the restore's one scroll.
  ASSERT_TRUE(restore(breadCrumb(StreamSource_InternetRadio, {{"Radio", 3}, {"Station 50", 50}})));
  EXPECT_EQ(failures(), std::vector<std::string>{});
  EXPECT_TRUE(logged(" -- scroll 49"));

  // A second level that needs one too fails.
  module_->drcCmdHome();
  settle();
  ASSERT_TRUE(restore(
      breadCrumb(StreamSource_InternetRadio, {{"Radio", 3}, {"Station 50", 50}, {"Far 55", 55}})));
  EXPECT_EQ(failures(), std::vector<std::string>{""});
  EXPECT_TRUE(logged(" Prevent infinate scrolling looking for 55."));
}

TEST_F(BreadCrumbRestoreTest, MediaServerIsFoundByItsNameWhereverItMoved) {
  // Saved when the office server was the first in the list.
  ASSERT_TRUE(restore(
      breadCrumb(StreamSource_MediaServer, {{"Media Server", 2}, {"Office Server", 1}}, "m1")));
  EXPECT_EQ(failures(), std::vector<std::string>{});
  EXPECT_TRUE(serveUntil([&] { return module_->curPlayId() == "m1"; }));
  EXPECT_EQ(keypad_.history().at(1), 2u);
}

}  // namespace

// A stream brought back by its URL opens its service's list on the row of
// its play id, and the now-playing history follows that row. Without the
// row (no play id, or none of the rows has it) the list opens on its first
// row, which may be a folder: it is not marked playing and the now-playing
// history, which the stored path is made from, does not lead to it.
TEST_F(BreadCrumbRestoreTest, AStreamByItsUrlOpensItsListWithoutTakingAnotherRowForIt) {
  struct Case {
    const char* name;
    const char* playId;
    bool followed;
  };
  const Case cases[] = {
      {"its play id is a row", "s1", true},
      {"no play id", "", false},
      {"a play id no row has", "zz", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    keypad_.clear();
    keypad_.topContext().selectedItem(3);
    nowPlaying_.clear();
    proc_->queueTask(StreamerTask(Type::GoTo, &streamer(), &keypad_, kReqId, StreamSource_Pandora,
                                  StreamerTask::kGoToPlayId, c.playId, ""));
    ASSERT_TRUE(serveUntil([&] { return idle(); }));
    ASSERT_EQ(keypad_.contextCount(), 3u);
    const StreamContext& list = *(keypad_.end() - 2);
    EXPECT_EQ(list.selected().description(), "Jazz Radio");
    std::vector<MenuItem> rows;
    list.getChoiceList(rows);
    std::string marked;
    for (const MenuItem& row : rows)
      if (row.isActive()) marked += row.description();
    EXPECT_EQ(marked, c.followed ? "Jazz Radio" : "");
    EXPECT_EQ(nowPlaying_.contextCount(), c.followed ? 3u : 1u);
  }
}

// A keypad's Back (or MENU) while a restore by URL waits to open its
// service's list takes over the now-playing history the restore cleared:
// the keypad's session stands at its top menu again, no row chosen there.
// The restore's GoTo then ends on the top menu with its answer, opens no
// level below it (one would belong to no row, and the keypad's next fetch
// of its list would stop the program).
TEST_F(BreadCrumbRestoreTest, AGoToWhoseSessionWentBackToItsTopMenuEndsThere) {
  keypad_.topContext().selectedItem(3);
  nowPlaying_.clear();
  proc_->queueTask(StreamerTask(Type::GoTo, &streamer(), &keypad_, kReqId, StreamSource_Pandora,
                                StreamerTask::kGoToPlayId, "s1", ""));
  keypad_.copyContextList(nowPlaying_);
  ui_.received.clear();
  ASSERT_TRUE(serveUntil([&] { return idle(); }));
  expectReply(ui_, StreamerEvent::SelectItemStatus, MenuReply_Done);
  EXPECT_EQ(keypad_.contextCount(), 1u);
}
