// The loading and service-restore states of the system machine against the
// whole tree schema and a Streamer whose tasks are recorded: metadata held
// back while loading, the restore's guard and its two retries, the SiriusXM
// retry loop and the failure screen. Timers run on the driven base tick.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "SysProxyRunningFixture.h"

namespace {

using namespace StreamerEvent;

constexpr int kKeyOn = 0x3a;
constexpr int kKeyOff = 0x3b;
// A test event that stands for the SiriusXM server error that the error
// state turns into the retry loop.
constexpr int kEnterSiriusLoop = 0x7001;

const char* const kMediaServerGone = "Could not find the last used media server.";

class RestoreProxy : public RunningProxy {
 public:
  bool siriusTimerArmed() const { return siriusxmSvrErrTimer.isArmed(); }

 protected:
  const Msg* runningHndlr(const Msg* msg) override {
    if (msg->event != kEnterSiriusLoop) return RunningProxy::runningHndlr(msg);
    STATE_TRANSITION(&siriusxmSvrErr);
    return nullptr;
  }
};

Msg failure(const std::string& text = "") { return withText(RestoreBreadCrumbFailure, 0, 0, text); }

}  // namespace

class SysProxyRestoreTest : public SysProxyMachineFixture<RestoreProxy> {
 protected:
  void SetUp() override {
    SysProxyMachineFixture::SetUp();
    for (int mode : {ProviderMode_SiriusXM, ProviderMode_MediaServer})
      streamer_.clearServiceRestore(mode);
  }

  // The restore tests read tasks and source fields in a shorter form than
  // the running fixture's. The tasks queued since the last call: type name
  // and d1.
  std::vector<std::string> tasks() {
    std::vector<std::string> rows;
    for (const StreamerTask& task : streamer_.tasks)
      rows.push_back(std::string(task.typeName()) + " " + std::to_string(task.d1()));
    streamer_.tasks.clear();
    return rows;
  }
  // The failures the Streamer reported at once (an invalid record).
  size_t immediateFailures() {
    size_t count = 0;
    for (const Msg& msg : streamer_.procMessages) count += msg.event == RestoreBreadCrumbFailure;
    streamer_.procMessages.clear();
    return count;
  }
  // The source-screen fields received, as "field:text".
  std::vector<std::string> sourceFields() {
    std::vector<std::string> fields;
    for (const KeypadFrame& frame : receive()) {
      if (frame.isEvent || frame.items.empty() || frame.items[0].screen != kSourceScreen) continue;
      fields.push_back(std::to_string(frame.items[0].field) + ":" + frame.items[0].text);
    }
    return fields;
  }

  // The module goes out of reach or comes back (as its power does), and
  // the system machine hears it.
  void reach(bool reachable) {
    if (reachable)
      streamer_.module.reachable(BcModuleReason::Power);
    else
      streamer_.module.unreachable(BcModuleReason::Power);
    handleAll(Msg(ModuleReach, reachable ? 1 : 0, 0));
  }

  // A TuneIn station that its menu path brings back.
  static StreamerRestoreObject tuneInStation() {
    StreamerRestoreObject record;
    record.mode = ProviderMode_TuneIn;
    record.title = "Jazz";
    record.url = "http://radio.example/jazz";
    record.mimeType = 3;
    record.breadCrumbs = "a]4a4:692:pid=p7";
    record.playId = "p7";
    record.type = StreamerRestoreObject::kServiceRestoreType;
    return record;
  }
  void restoreTuneIn() {
    proxy_.restoreObject() = tuneInStation();
    proxy_.restoreService(-1, menuSession_);
    proxy_.run();
  }
  void restoreMediaServer() {
    StreamerRestoreObject& record = proxy_.restoreObject();
    record = StreamerRestoreObject();
    record.mode = ProviderMode_MediaServer;
    record.breadCrumbs = "3]4a2:691:pid=m1";
    proxy_.restoreService(-1, menuSession_);
    proxy_.run();
  }
  // The same station stored as the last one played: the zone's ON
  // restores it.
  void storeTuneInForOn() { streamer_.saveServiceRestore(tuneInStation()); }
  void storeSiriusChannel() {
    StreamerRestoreObject record;
    record.mode = ProviderMode_SiriusXM;
    record.breadCrumbs = "9]4a6:691:801:";
    streamer_.saveServiceRestore(record);
  }
  std::string text(const char* path) {
    std::string value;
    theQVTree.get(QVPath(path), value);
    return value;
  }

  StreamSession menuSession_{"UI:0:1:81", streamer_};
  StreamCapture log_{cstreamer};
};

TEST_F(SysProxyRestoreTest, LoadingHoldsTheMetadataBackUntilTheStreamPlays) {
  theQVTree.set(QVPath("6.3.0.4"), std::string("Old Artist"), false);
  theQVTree.set(QVPath("6.3.0.7"), std::string("Old Song"), false);
  handleAll(Msg(PlayChange, PlayState_Loading, 0));
  ASSERT_EQ("loading", proxy_.state());
  // Enter and start both arrived: the entry work ran once.
  const std::string entries = log_.text();
  EXPECT_EQ(entries.find("START_EVT"), entries.rfind("START_EVT"));
  EXPECT_EQ("Loading...", text("6.3.0.7"));
  const std::vector<std::string> fields = sourceFields();
  ASSERT_GE(fields.size(), 5u);
  EXPECT_EQ((std::vector<std::string>{"15:", "21:", "7:", "6:", "1:Loading..."}),
            std::vector<std::string>(fields.end() - 5, fields.end()));

  handleAll(withText(ArtistChange, 0, 0, "New Artist"));
  handleAll(withText(AlbumChange, 0, 0, "New Album"));
  handleAll(withText(ChannelChange, 0, 0, "Channel 5"));
  handleAll(withText(SongChange, 0, 0, "New Song"));
  handleAll(withText(AlbumArtChange, 0, 0, "http://art.example/1.png"));
  // Neither STOPPED nor another Loading ends it.
  handleAll(Msg(PlayChange, PlayState_Stopped, 0));
  handleAll(Msg(PlayChange, PlayState_Loading, 0));
  EXPECT_EQ("loading", proxy_.state());
  EXPECT_EQ("Loading...", text("6.3.0.7"));
  // The texts of what played before were cleared on entry.
  EXPECT_EQ("", text("6.3.0.4"));

  handleAll(Msg(PlayChange, PlayState_Play, 0));
  EXPECT_EQ("running", proxy_.state());
  EXPECT_EQ("New Song", text("6.3.0.7"));
  EXPECT_EQ("New Artist", text("6.3.0.4"));
  EXPECT_EQ("New Album", text("6.3.0.6"));
  EXPECT_EQ("Channel 5", text("6.3.0.1"));
  EXPECT_EQ("http://art.example/1.png", text("6.3.0.16"));

  // The next visit starts with empty texts.
  handleAll(Msg(PlayChange, PlayState_Loading, 0));
  handleAll(Msg(PlayChange, PlayState_Paused, 0));
  EXPECT_EQ("", text("6.3.0.7"));
  EXPECT_EQ("", text("6.3.0.4"));
}

TEST_F(SysProxyRestoreTest, LoadingSplitsRadioSongTextsIntoArtistAndSong) {
  struct Case {
    int mode;
    std::string songText, artist, song;
  } cases[] = {
      {ProviderMode_VTuner, "Miles - So What", "Miles", "So What"},
      {ProviderMode_TuneIn, "News at Six", "Last Artist", "News at Six"},
      {ProviderMode_Pandora, "Miles - So What", "Last Artist", "Miles - So What"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.songText + " in mode " + std::to_string(c.mode));
    streamer_.setProviderMode(c.mode);
    handleAll(Msg(PlayChange, PlayState_Loading, 0));
    handleAll(withText(ArtistChange, 0, 0, "Last Artist"));
    handleAll(withText(SongChange, 0, 0, c.songText));
    handleAll(Msg(PlayChange, PlayState_Play, 0));
    EXPECT_EQ(c.artist, text("6.3.0.4"));
    EXPECT_EQ(c.song, text("6.3.0.7"));
  }
}

TEST_F(SysProxyRestoreTest, RestoreStopsWhatPlaysReplaysAndEndsInRunningWhenItPlays) {
  restoreTuneIn();
  ASSERT_EQ("restoring", proxy_.state());
  EXPECT_TRUE(proxy_.isServiceRestorePending());
  const std::vector<std::string> queued = tasks();
  ASSERT_FALSE(queued.empty());
  EXPECT_EQ("Stop 0", queued.front());
  EXPECT_NE(std::find(queued.begin(), queued.end(), "RestoreBreadCrumb 0"), queued.end());

  // The ON key and GotoPlayView change nothing while it runs.
  handleAll(Msg(kKeyOn, 0, 0));
  handleAll(Msg(GotoPlayView, 0, 0));
  handleAll(Msg(PlayChange, PlayState_Loading, 0));
  EXPECT_EQ("restoring", proxy_.state());
  EXPECT_EQ(std::vector<std::string>{}, tasks());

  handleAll(Msg(PlayChange, PlayState_Play, 0));
  EXPECT_EQ("running", proxy_.state());
  EXPECT_FALSE(proxy_.isServiceRestorePending());
  // Leaving asks for the play view.
  EXPECT_EQ(std::vector<std::string>{"GoToPlayView 0"}, tasks());
  // The guard went with the state.
  advance(61);
  EXPECT_EQ("running", proxy_.state());
}

TEST_F(SysProxyRestoreTest, EachBreadCrumbStepRestartsThe60sGuard) {
  restoreTuneIn();
  advance(50);
  handleAll(Msg(RestoreBreadCrumbStep, 0, 0));
  advance(50);
  handleAll(Msg(RestoreBreadCrumbStep, 0, 0));
  advance(59.5);
  EXPECT_EQ("restoring", proxy_.state());
  EXPECT_FALSE(proxy_.restoreObject().useUrl);
  // 60 s without a step: the first failure, a TuneIn station tries its URL.
  advance(0.5);
  EXPECT_EQ("restoring", proxy_.state());
  EXPECT_TRUE(proxy_.restoreObject().useUrl);
}

// A step that comes while the module is gone (an answer from before the
// loss) is progress all the same: the held guard starts again, and once the
// module is back the restore has its whole 60 s.
TEST_F(SysProxyRestoreTest, AStepWhileTheModuleIsGoneStartsTheHeldGuardAgain) {
  restoreTuneIn();
  advance(40);
  reach(false);
  handleAll(Msg(RestoreBreadCrumbStep, 0, 0));
  advance(100);
  reach(true);
  advance(59.5);
  EXPECT_FALSE(proxy_.restoreObject().useUrl) << "60 s from the step, not the 20 s it had left";
  advance(0.5);
  EXPECT_TRUE(proxy_.restoreObject().useUrl);
}

// The restore's 60 s count only while the module can be reached: however
// long it is gone, its steps wait for it and no retry by URL starts beside
// them; once it is back the restore has what it had left. The same whether
// the module was gone before the restore started, went as it started or
// part way through.
TEST_F(SysProxyRestoreTest, TheGuardCountsOnlyWhileTheModuleCanBeReached) {
  struct Case {
    const char* when;
    double goneAfter;  // seconds into the restore; negative: before it
  } cases[] = {{"gone before the restore", -1}, {"gone as it starts", 0}, {"gone 20 s in", 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.when);
    if (c.goneAfter < 0) reach(false);
    restoreTuneIn();
    ASSERT_EQ("restoring", proxy_.state());
    tasks();
    if (c.goneAfter >= 0) {
      advance(c.goneAfter);
      reach(false);
    }
    advance(200);
    EXPECT_EQ("restoring", proxy_.state());
    EXPECT_FALSE(proxy_.restoreObject().useUrl) << "a retry while the restore waits";
    EXPECT_EQ(std::vector<std::string>{}, tasks());
    reach(true);
    const double left = 60 - std::max(c.goneAfter, 0.0);
    advance(left - 0.5);
    EXPECT_FALSE(proxy_.restoreObject().useUrl);
    advance(0.5);
    EXPECT_TRUE(proxy_.restoreObject().useUrl) << "the retry by URL, " << left << " s after";
    handleAll(Msg(PlayChange, PlayState_Play, 0));
    ASSERT_EQ("running", proxy_.state());
  }
}

// When the module goes, the restore lets go of everything it asked, whatever
// the task processor would keep; nothing is asked while it is gone, and a
// play state from before counts for nothing. Once it is back, its first
// status once started (which the task processor asks for) decides: the
// restored item kept
// (its play id, or none to tell) ends the restore at once; anything else
// asks the attempt again whole, by its menu path or by URL as it was.
TEST_F(SysProxyRestoreTest, AtALossTheRestoreLetsGoWholeAndTheModulesReportDecides) {
  struct Case {
    const char* what;
    bool byUrl;  // the attempt is the retry by URL
    const char* recordPlayId;
    int playState;
    const char* playId;
    bool kept;
  } cases[] = {
      {"the item plays", false, "p7", PlayState_Play, "p7", true},
      {"the item is paused", false, "p7", PlayState_Paused, "p7", true},
      {"something plays, no id to tell", false, "p7", PlayState_Play, "", true},
      {"something plays, the record has no id to tell", false, "", PlayState_Play, "p8", true},
      {"another item plays", false, "p7", PlayState_Play, "p8", false},
      {"nothing plays", false, "p7", PlayState_Stopped, "", false},
      {"nothing plays, the record has no id", false, "", PlayState_Stopped, "p8", false},
      {"nothing plays, by URL", true, "p7", PlayState_Stopped, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    restoreTuneIn();
    ASSERT_EQ("restoring", proxy_.state());
    proxy_.restoreObject().playId = c.recordPlayId;
    if (c.byUrl) {
      tasks();
      immediateFailures();
      handleAll(failure());
      ASSERT_TRUE(proxy_.restoreObject().useUrl);
      EXPECT_EQ(1u, immediateFailures()) << "asked by URL";
    }
    const std::vector<StreamerTask> asked = streamer_.tasks;
    ASSERT_EQ(c.byUrl ? 0u : 3u, tasks().size());
    reach(false);
    for (const StreamerTask& task : asked)
      EXPECT_TRUE(task.request().isWithdrawn()) << task.typeName();
    handleAll(Msg(PlayChange, PlayState_Play, 0));
    reach(false);
    advance(5);
    EXPECT_EQ(std::vector<std::string>{}, tasks()) << "nothing asked while the module is gone";
    EXPECT_EQ("restoring", proxy_.state());

    reach(true);
    EXPECT_EQ(std::vector<std::string>{}, tasks())
        << "the module's report comes without a task of the restore";
    handleAll(Msg(PlayChange, PlayState_Play, 0));
    EXPECT_EQ("restoring", proxy_.state()) << "only its report tells";
    handleAll(withText(ModulePlayReport, c.playState, 0, c.playId));
    if (c.kept) {
      EXPECT_EQ("running", proxy_.state());
      EXPECT_EQ(std::vector<std::string>{"GoToPlayView 0"}, tasks()) << "the end's own, no walk";
      continue;
    }
    EXPECT_EQ("restoring", proxy_.state());
    if (c.byUrl) {
      EXPECT_EQ(std::vector<std::string>{}, tasks());
      EXPECT_EQ(1u, immediateFailures()) << "asked again by URL";
    } else {
      EXPECT_EQ((std::vector<std::string>{"Stop 0", "RestoreBreadCrumb 0", "GoToPlayView 0"}),
                tasks())
          << "asked again whole";
    }
    EXPECT_NE(std::string::npos, log_.text().find("restore asked again"));
    // Only the first status after the return decides.
    handleAll(withText(ModulePlayReport, PlayState_Stopped, 0, ""));
    EXPECT_EQ(std::vector<std::string>{}, tasks());
    handleAll(Msg(PlayChange, PlayState_Play, 0));
    ASSERT_EQ("running", proxy_.state());
    tasks();
  }
}

// A restore asked while the module is gone goes to it only once it is back
// and has told what it kept; the power's resume asks nothing beside it,
// though the module has a stream it would bring back otherwise.
TEST_F(SysProxyRestoreTest, ARestoreAskedWhileTheModuleIsGoneWaitsForItsReport) {
  moduleSays(streamer_.module, BC_REG_CURR_STREAM_TITLE, std::string("Jazz\0", 5));
  moduleSays(streamer_.module, BC_REG_CURR_STREAM_URL,
             std::string("http://radio.example/Jazz\0", 26));
  moduleSays(streamer_.module, BC_REG_CURR_MIME_TYPE, std::string(1, '\3'));
  reach(false);
  restoreTuneIn();
  ASSERT_EQ("restoring", proxy_.state());
  handleAll(Msg(ResumePlayback, 0, 0));
  EXPECT_EQ(std::vector<std::string>{}, tasks());
  reach(true);
  EXPECT_EQ(std::vector<std::string>{}, tasks());
  handleAll(withText(ModulePlayReport, PlayState_Stopped, 0, ""));
  EXPECT_EQ((std::vector<std::string>{"Stop 0", "RestoreBreadCrumb 0", "GoToPlayView 0"}), tasks());
  EXPECT_NE(std::string::npos, log_.text().find("restore asked\n"));
  handleAll(Msg(ResumePlayback, 0, 0));
  EXPECT_EQ(std::vector<std::string>{}, tasks()) << "the restore brings the station back";
  handleAll(Msg(PlayChange, PlayState_Play, 0));
  EXPECT_EQ("running", proxy_.state());
}

// The zone's last word wins over a restore, with the module there or not:
// its OFF ends the restore and withdraws all it asked, the OFF's stop going
// ahead of anything the end asks; an ON after it restores again and takes
// the stop back. An ON that repeats one starts nothing new, but still takes
// back an OFF's stop from before the restore.
TEST_F(SysProxyRestoreTest, TheZonesOffEndsTheRestoreAndItsOnRestoresAgain) {
  storeTuneInForOn();
  for (bool reachable : {true, false}) {
    SCOPED_TRACE(reachable ? "module reached" : "module gone");
    if (!reachable) reach(false);
    handleAll(Msg(kKeyOn, 0, 0));
    ASSERT_EQ("restoring", proxy_.state());
    const std::vector<StreamerTask> restore = streamer_.tasks;
    tasks();
    handleAll(Msg(kKeyOff, 0, 0));
    EXPECT_EQ("running", proxy_.state());
    EXPECT_FALSE(proxy_.isZoneOn());
    for (const StreamerTask& task : restore) EXPECT_TRUE(task.request().isWithdrawn());
    ASSERT_EQ(2u, streamer_.tasks.size());
    const StreamerTask stop = streamer_.tasks.front();
    EXPECT_EQ((std::vector<std::string>{"SendControl 2", "GoToPlayView 0"}), tasks());
    advance(70);
    EXPECT_EQ(std::vector<std::string>{}, tasks()) << "no retry of the ended restore";

    handleAll(Msg(kKeyOn, 0, 0));
    EXPECT_TRUE(proxy_.isZoneOn());
    EXPECT_TRUE(stop.request().isWithdrawn());
    ASSERT_EQ("restoring", proxy_.state()) << "the restore asked again";
    EXPECT_EQ(reachable ? 3u : 0u, tasks().size());
    if (!reachable) {
      reach(true);
      tasks();
      handleAll(withText(ModulePlayReport, PlayState_Stopped, 0, ""));
      EXPECT_EQ(3u, tasks().size());
    }
    handleAll(Msg(PlayChange, PlayState_Play, 0));
    ASSERT_EQ("running", proxy_.state());
    tasks();
  }

  // An OFF, then a menu's restore, then an ON that only repeats the restore.
  streamer_.setPlayState(PlayState_Play);
  handleAll(Msg(kKeyOff, 0, 0));
  const StreamerTask stop = streamer_.tasks.front();
  restoreTuneIn();
  tasks();
  handleAll(Msg(kKeyOn, 0, 0));
  EXPECT_TRUE(proxy_.isZoneOn());
  EXPECT_TRUE(stop.request().isWithdrawn());
  EXPECT_EQ(std::vector<std::string>{}, tasks());
  EXPECT_EQ("restoring", proxy_.state());
}

// A restore asked in the same pass as the zone's OFF that follows it (the
// power's return, an ON just before the OFF) has not begun when the OFF is
// taken: it never does, nothing of it is asked, and the next ON restores.
TEST_F(SysProxyRestoreTest, AnOffTakenBeforeTheRestoreBeginsEndsIt) {
  storeTuneInForOn();
  proxy_.restoreObject() = tuneInStation();
  proxy_.restoreService(-1, menuSession_);  // its start is posted, not yet taken
  proxy_.handle(Msg(kKeyOff, 0, 0));
  proxy_.run();
  EXPECT_EQ("running", proxy_.state());
  EXPECT_FALSE(proxy_.isServiceRestorePending());
  EXPECT_EQ(std::vector<std::string>{"SendControl 2"}, tasks()) << "the OFF's stop, no walk";
  handleAll(Msg(kKeyOn, 0, 0));
  EXPECT_EQ("restoring", proxy_.state());
  EXPECT_EQ((std::vector<std::string>{"Stop 0", "RestoreBreadCrumb 0", "GoToPlayView 0"}), tasks());
}

// ON, OFF and ON again before the module has reported the station that the
// first restore chose: the task processor hears that the restore's task in
// hand is withdrawn, so that the OFF's stop goes at once; the second
// restore stops the station first, and the play the module reports before
// that stop has ended is the first restore's. Only a play after it ends the
// restore; ended on the old one, the restore would withdraw its own walk
// with the stop already sent, and the zone would stay silent.
TEST_F(SysProxyRestoreTest, APlayReportedBeforeTheRestoresStopHasEndedIsTheOneItStops) {
  storeTuneInForOn();
  handleAll(Msg(kKeyOn, 0, 0));
  ASSERT_EQ("restoring", proxy_.state());
  ASSERT_FALSE(streamer_.tasks.empty());
  // The task processor has the first restore's walk in hand.
  RecordingMachine& processor = registeredMachine("SysProxyRestoreTest:processor");
  processor.drain();
  streamer_.tasks.back().request().markTaken(processor.name());
  streamer_.setPlayState(PlayState_Play);  // the first restore's station
  handleAll(Msg(kKeyOff, 0, 0));
  // The processor hears of the withdrawal: its play view is awaited no
  // longer, and the OFF's stop goes at once.
  const std::vector<Msg> told = processor.drain();
  ASSERT_EQ(1u, told.size());
  EXPECT_EQ(TaskWithdrawn, told.front().event);
  streamer_.tasks.clear();
  handleAll(Msg(kKeyOn, 0, 0));
  ASSERT_EQ("restoring", proxy_.state());
  const std::vector<StreamerTask> restore = streamer_.tasks;
  const auto stop = std::find_if(restore.begin(), restore.end(), [](const StreamerTask& task) {
    return task.type() == StreamerTaskType::Stop;
  });
  ASSERT_NE(restore.end(), stop);

  handleAll(Msg(PlayChange, PlayState_Play, 0));
  EXPECT_EQ("restoring", proxy_.state()) << "the play from before the stop";
  stop->request().end();
  handleAll(Msg(PlayChange, PlayState_Play, 0));
  EXPECT_EQ("running", proxy_.state());
  for (const StreamerTask& task : restore) {
    if (task.type() != StreamerTaskType::Stop) {
      EXPECT_TRUE(task.request().isWithdrawn());
    }
  }
}

TEST_F(SysProxyRestoreTest, TuneInRetriesOnceByUrlThenFailsAfter30s) {
  restoreTuneIn();
  tasks();
  immediateFailures();
  handleAll(failure());
  EXPECT_EQ("restoring", proxy_.state());
  EXPECT_TRUE(proxy_.restoreObject().useUrl);
  // The replay by URL was asked of the Streamer (which finds no TuneIn row
  // in this top menu and reports that to its task processor).
  EXPECT_EQ(1u, immediateFailures());
  advance(29.5);
  EXPECT_EQ("restoring", proxy_.state());
  advance(0.5);
  EXPECT_EQ("restoringFailed", proxy_.state());
  EXPECT_FALSE(proxy_.isServiceRestorePending());
  EXPECT_EQ("Could not play last selection.", text("6.3.0.7"));
  // The broken last-played entry is forgotten.
  StreamerRestoreObject stored;
  streamer_.getServiceRestore(stored, ProviderMode_TuneIn);
  EXPECT_EQ("", stored.breadCrumbs);
}

TEST_F(SysProxyRestoreTest, GoneMediaServerGoesHomeAndTriesAgain15sLater) {
  restoreMediaServer();
  tasks();
  const std::string gone = tr(kMediaServerGone);
  handleAll(failure(gone));
  EXPECT_EQ("restoring", proxy_.state());
  EXPECT_EQ(std::vector<std::string>{"GoTo 3"}, tasks());
  advance(14.5);
  EXPECT_EQ(std::vector<std::string>{}, tasks());
  advance(0.5);
  const std::vector<std::string> again = tasks();
  ASSERT_FALSE(again.empty());
  EXPECT_EQ("GoToPlayView 0", again.front());
  // The second try fails the same way: its text is shown.
  advance(30);
  EXPECT_EQ("restoringFailed", proxy_.state());
  EXPECT_EQ(gone, text("6.3.0.7"));
}

TEST_F(SysProxyRestoreTest, OtherFirstFailuresEndTheRestoreAtOnce) {
  // A media server failing for another reason, and a failure with a text.
  restoreMediaServer();
  handleAll(failure("USB drive is not inserted."));
  EXPECT_EQ("restoringFailed", proxy_.state());
  EXPECT_EQ("USB drive is not inserted.", text("6.3.0.7"));
  EXPECT_FALSE(proxy_.isServiceRestorePending());
}

TEST_F(SysProxyRestoreTest, RestoringFailedLeavesOnAnyPlayButStopped) {
  struct Case {
    int playState;
    const char* state;
  } cases[] = {
      {PlayState_Stopped, "restoringFailed"},
      // Straight to loading, in one transition.
      {PlayState_Loading, "loading"},
      {PlayState_Play, "running"},
      {PlayState_Paused, "running"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.playState);
    restoreMediaServer();
    handleAll(failure());
    ASSERT_EQ("restoringFailed", proxy_.state());
    handleAll(Msg(PlayChange, c.playState, 0));
    EXPECT_EQ(c.state, proxy_.state());
    if (proxy_.state() == std::string("loading")) handleAll(Msg(PlayChange, PlayState_Play, 0));
    if (proxy_.state() == std::string("restoringFailed")) handleAll(Msg(PlayChange, 3, 0));
  }
}

TEST_F(SysProxyRestoreTest, RestoringFailedShowsTheFailureAndGivesTheTextsBackOnLeaving) {
  theQVTree.set(QVPath("6.3.0.4"), std::string("Artist Before"), false);
  restoreTuneIn();
  handleAll(failure());
  handleAll(failure());
  ASSERT_EQ("restoringFailed", proxy_.state());
  EXPECT_EQ("Could not play last selection.", text("6.3.0.7"));
  // A radio song text meanwhile is what comes back.
  handleAll(withText(SongChange, 0, 0, "Miles - So What"));
  EXPECT_EQ("Could not play last selection.", text("6.3.0.7"));
  handleAll(Msg(PlayChange, PlayState_Play, 0));
  EXPECT_EQ("running", proxy_.state());
  EXPECT_EQ("So What", text("6.3.0.7"));
  EXPECT_EQ("Miles", text("6.3.0.4"));
}

TEST_F(SysProxyRestoreTest, SiriusServerErrorRetriesEvery5sAtMostElevenTimes) {
  storeSiriusChannel();
  handleAll(Msg(kEnterSiriusLoop, 0, 0));
  ASSERT_EQ("siriusxmSvrErr", proxy_.state());
  tasks();
  // The first attempt 5 s after entry.
  advance(4.5);
  EXPECT_EQ(std::vector<std::string>{}, tasks());
  advance(0.5);
  EXPECT_FALSE(tasks().empty());
  // Errors while a retry is pending do not count.
  for (int retry = 0; retry < 11; ++retry) {
    SCOPED_TRACE(retry);
    handleAll(withText(ErrorMsg, 106, 0, "lost"));
    handleAll(withText(ErrorMsg, 106, 0, "lost"));
    EXPECT_TRUE(proxy_.siriusTimerArmed());
    advance(5);
    EXPECT_FALSE(tasks().empty());
    EXPECT_EQ("siriusxmSvrErr", proxy_.state());
  }
  // The twelfth failure gives up and shows the error.
  handleAll(withText(ErrorMsg, 106, 0, "lost"));
  EXPECT_EQ("errorMessage", proxy_.state());
  tasks();
  advance(10);
  EXPECT_EQ(std::vector<std::string>{}, tasks());
}

TEST_F(SysProxyRestoreTest, SiriusLoopGivesUpToTheFailureScreenAfterBreadCrumbFailures) {
  storeSiriusChannel();
  handleAll(Msg(kEnterSiriusLoop, 0, 0));
  for (int attempt = 0; attempt < 12; ++attempt) {
    advance(5);
    handleAll(failure());
  }
  EXPECT_EQ("restoringFailed", proxy_.state());
  EXPECT_EQ("Could not play last selection.", text("6.3.0.7"));
}

TEST_F(SysProxyRestoreTest, SiriusLoopEndsWithoutARetryLeftBehind) {
  // A restore that ended while the module was gone leaves the loop nothing.
  restoreTuneIn();
  reach(false);
  handleAll(Msg(kKeyOff, 0, 0));
  ASSERT_EQ("running", proxy_.state());
  reach(true);
  // Playing again ends the loop: no restore follows from running.
  storeSiriusChannel();
  handleAll(Msg(kEnterSiriusLoop, 0, 0));
  advance(5);
  handleAll(withText(ErrorMsg, 110, 0, "lost"));
  ASSERT_TRUE(proxy_.siriusTimerArmed());
  handleAll(Msg(PlayChange, PlayState_Play, 0));
  EXPECT_EQ("running", proxy_.state());
  EXPECT_FALSE(proxy_.siriusTimerArmed());
  tasks();
  advance(10);
  EXPECT_EQ(std::vector<std::string>{}, tasks());
  EXPECT_EQ("running", proxy_.state());

  // Without a valid SiriusXM record the loop fails at its first attempt.
  streamer_.clearServiceRestore(ProviderMode_SiriusXM);
  handleAll(Msg(kEnterSiriusLoop, 0, 0));
  advance(5);
  EXPECT_EQ("restoringFailed", proxy_.state());
}

// The SiriusXM loop's restore is a restore like any: at a loss it is let go
// whole and nothing is asked while the module is gone; once it is back the
// module's report decides, and the channel is asked again once, by its
// path and with nothing stopped first, only when the module does not play
// it. A report that it plays ends the loop without another walk.
TEST_F(SysProxyRestoreTest, TheSiriusLoopFollowsTheModulesReachAndItsReport) {
  for (bool kept : {false, true}) {
    SCOPED_TRACE(kept ? "the module plays the channel" : "the module plays nothing");
    storeSiriusChannel();
    handleAll(Msg(kEnterSiriusLoop, 0, 0));
    // A restore is under way: the SiriusXM screen its walk passes through
    // starts no second one.
    EXPECT_TRUE(proxy_.isServiceRestorePending());
    advance(5);
    const std::vector<StreamerTask> asked = streamer_.tasks;
    EXPECT_EQ((std::vector<std::string>{"RestoreBreadCrumb 0", "GoToPlayView 0"}), tasks());
    reach(false);
    for (const StreamerTask& task : asked) EXPECT_TRUE(task.request().isWithdrawn());
    handleAll(withText(ErrorMsg, 110, 0, "lost"));
    advance(30);
    EXPECT_EQ(std::vector<std::string>{}, tasks()) << "nothing asked while the module is gone";
    reach(true);
    EXPECT_EQ(std::vector<std::string>{}, tasks())
        << "the module's report comes without a task of the restore";
    handleAll(withText(ModulePlayReport, kept ? PlayState_Play : PlayState_Stopped, 0, ""));
    if (kept) {
      EXPECT_EQ("running", proxy_.state());
      EXPECT_FALSE(proxy_.isServiceRestorePending());
      EXPECT_EQ(std::vector<std::string>{"GoToPlayView 0"}, tasks()) << "the end's own, no walk";
      continue;
    }
    EXPECT_EQ((std::vector<std::string>{"RestoreBreadCrumb 0", "GoToPlayView 0"}), tasks());
    handleAll(Msg(PlayChange, PlayState_Play, 0));
    EXPECT_EQ("running", proxy_.state());
    EXPECT_FALSE(proxy_.isServiceRestorePending());
    tasks();
    advance(10);
    EXPECT_EQ(std::vector<std::string>{}, tasks()) << "played once, nothing after";
  }
}

TEST_F(SysProxyRestoreTest, OpeningAMenuStopsTheSiriusLoop) {
  storeSiriusChannel();
  handleAll(Msg(kEnterSiriusLoop, 0, 0));
  handleAll(Msg(MenuAccessed, 0, 0));
  EXPECT_FALSE(proxy_.siriusTimerArmed());
  tasks();
  advance(10);
  handleAll(withText(ErrorMsg, 106, 0, "lost"));
  handleAll(failure());
  EXPECT_EQ("siriusxmSvrErr", proxy_.state());
  EXPECT_EQ(std::vector<std::string>{}, tasks());
  EXPECT_FALSE(proxy_.siriusTimerArmed());
}
