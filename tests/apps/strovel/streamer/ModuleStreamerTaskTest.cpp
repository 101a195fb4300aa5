// The module task base: the type-to-operation table, finishing a task, the
// replies and broadcasts, the start-up banner, and caching the module's
// browse page into a session.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "MenuItem.h"
#include "StreamContext.h"
#include "StreamerEvent.h"
#include "TaskProcFixture.h"

namespace SE = StreamerEvent;
using Type = StreamerTaskType;

namespace {

// Drives the module task by hand: a task is loaded straight into it, one step such as execute(),
// replyNavigation() or taskDone() is called, and the results are read from the recorded calls, the
// log and the subscribers' messages. Where messages are expected, run() comes between the step and
// the reading. The later tests feed the module status and browse pages as XML and let
// cacheChoices() turn them into rows of the requester's session. Finishing a task empties the
// slot, which then reports type None. The last test needs no fixture, since it checks a task that
// has no processor or module.
class ModuleStreamerTaskTest : public TaskProcTest {
 protected:
  // Loads a task straight into the module task, outside the processor.
  void hold(Type type, StreamSession& session, int reqId = 0) {
    // The request id given here is what a reply later carries back in d2, so a requester can match
    // an answer to its question.
    moduleTask().load(taskOf(type, session, reqId));
  }
};

}  // namespace

TEST_F(ModuleStreamerTaskTest, EveryTypeRunsItsOperation) {
  struct Case {
    Type type;
    const char* operation;
  };
  // Operation names mostly follow the type, with exceptions to keep in mind when adding one:
  // PlayOptsRateTrack runs rateTrack, SelectAbsoluteItem runs selectItem, and WdPollModule shares
  // deviceName with DeviceName.
  const Case cases[] = {
      {Type::AccountStatus, "accountStatus"},
      {Type::AddStation, "addStation"},
      {Type::AirPlayAllow, "processAirPlayAllow"},
      {Type::AirPlayAvailable, "processAirPlayAvailable"},
      {Type::AirPlayBusy, "processAirPlayBusy"},
      {Type::AirPlayPrevent, "processAirPlayPrevent"},
      {Type::DeleteStation, "deleteStation"},
      {Type::DevAttachStatus, "devAttachStatus"},
      {Type::DeviceName, "deviceName"},
      {Type::GetList, "getList"},
      {Type::GetNetworkCfg, "getNetworkCfg"},
      {Type::GetWiFiCfg, "getWiFiCfg"},
      {Type::GoBack, "goBack"},
      {Type::GoHome, "goHome"},
      {Type::GoTo, "goTo"},
      {Type::InitAirplay, "initAirplay"},
      {Type::InitMasterVolume, "initMasterVolume"},
      {Type::Jump, "jump"},
      {Type::LinesPerPage, "linesPerPage"},
      {Type::Login, "login"},
      {Type::Logout, "logout"},
      {Type::MasterVolume, "masterVolume"},
      {Type::ModuleStatus, "moduleStatus"},
      {Type::ModuleVersion, "moduleVersion"},
      {Type::MsgViewBail, "msgViewBail"},
      {Type::OptionsMenu, "optionsMenu"},
      {Type::PandoraStationList, "pandoraStationList"},
      {Type::PlayOptsRateTrack, "rateTrack"},
      {Type::Update, "update"},
      {Type::RenameStation, "renameStation"},
      {Type::RestoreBreadCrumb, "restoreBreadCrumb"},
      {Type::SelectAbsoluteItem, "selectItem"},
      {Type::SelectPlayOption, "selectPlayOption"},
      {Type::SendControl, "sendControl"},
      {Type::SetAirTunesPasswd, "setAirTunesPasswd"},
      {Type::SetLanguage, "setLanguage"},
      {Type::SetNapVolumeEnable, "setNapVolumeEnable"},
      {Type::SetNetworkCfg, "setNetworkCfg"},
      {Type::SetWiFiCfg, "setWiFiCfg"},
      {Type::StartSpotify, "startSpotify"},
      {Type::Stop, "stop"},
      {Type::TuneInSearch, "tuneinSearch"},
      {Type::WdPollModule, "deviceName"},
      {Type::WhaLeaveParty, "whaLeaveParty"},
      {Type::WhaGetZoneCtlStatus, "whaGetZoneCtlStatus"},
  };
  moduleTask().finishAtOnce = false;
  for (const Case& c : cases) {
    // Calls are cleared for each case, so comparing with a list of one name proves that the
    // operation ran once and that no other ran beside it.
    moduleTask().calls.clear();
    hold(c.type, keypad_);
    moduleTask().execute();
    EXPECT_EQ(moduleTask().calls, std::vector<std::string>{c.operation})
        << StreamerTask::typeName(c.type);
  }
}

// The types that need no module work end at once: the done line, TaskDone.
TEST_F(ModuleStreamerTaskTest, TypesWithoutOperationFinishAtOnce) {
  for (Type type :
       {Type::CurrentStreaminfo, Type::GoToPlayView, Type::PlayStream, Type::WaitForNetConnect}) {
    hold(type, keypad_);
    moduleTask().execute();
    EXPECT_EQ(moduleTask().type(), Type::None);
    // The done line names the requester in brackets and then the type, so the text differs for
    // each type in the loop and an earlier case cannot satisfy a later one.
    EXPECT_NE(taskLog().find(std::string("\n===== TASK DONE   [UI:0:1:81]  ") +
                             StreamerTask::typeName(type) + "\n\n"),
              std::string::npos);
  }
  // Nothing clears the calls inside the loop, so this one check covers all four types.
  EXPECT_TRUE(moduleTask().calls.empty());
}

TEST_F(ModuleStreamerTaskTest, InitDoneShowsTheBannerAndTellsEverySubscriber) {
  hold(Type::StreamerInitDone, streamerSession_);
  moduleTask().execute();
  run();
  // The banner is 71 characters wide: 15 signs, 41 in the middle, 15 signs. The 31 letters of the
  // title sit between five spaces on each side, which again makes 41.
  const std::string rule(71, '=');
  const std::string blank = "===============" + std::string(41, ' ') + "===============";
  EXPECT_NE(
      taskLog().find("\n" + rule + "\n" + blank + "\n" +
                     "===============     Streamer Initialization is Done     ===============\n" +
                     blank + "\n" + rule + "\n\n"),
      std::string::npos)
      << taskLog();
  // The task belongs to the Streamer's own session, yet the news goes to all three machines, once
  // each.
  for (Subscriber* machine : {&ui_, &ui2_, &sys_})
    EXPECT_EQ(machine->events(), std::vector<int>{SE::StreamerReady});
  EXPECT_EQ(moduleTask().type(), Type::None);
  EXPECT_NE(taskLog().find("===== TASK DONE   [Streamer]  StreamerInitDone"), std::string::npos);
}

// Every requester that waits for a status hears that its task failed: the
// navigation requests, and what a choice queues for the chooser.
TEST_F(ModuleStreamerTaskTest, TimeOutReplyAnswersEveryRequesterThatWaits) {
  struct Case {
    Type type;
    int reply;  // 0: none
  };
  // GoTo, Login, TuneInSearch and OptionsMenu answer with the same event as a selected item, so a
  // requester waiting on any of them listens for SelectItemStatus. SendControl and GoToPlayView
  // have nobody waiting and send nothing.
  const Case cases[] = {
      {Type::GoHome, SE::GoHomeStatus},
      {Type::GoBack, SE::GoBackStatus},
      {Type::SelectAbsoluteItem, SE::SelectItemStatus},
      {Type::GoTo, SE::SelectItemStatus},
      {Type::GetList, SE::GetListStatus},
      {Type::Jump, SE::JumpStatus},
      {Type::Login, SE::SelectItemStatus},
      {Type::TuneInSearch, SE::SelectItemStatus},
      {Type::OptionsMenu, SE::SelectItemStatus},
      {Type::SendControl, 0},
      {Type::GoToPlayView, 0},
  };
  for (const Case& c : cases) {
    // Emptied for each case, so that the size check below counts the replies to this task and no
    // earlier one.
    ui_.received.clear();
    hold(c.type, keypad_, 42);
    moduleTask().replyNavigation();
    run();
    // The task slot is freed whether or not a reply is sent, so this is checked before the cases
    // without reply leave the loop.
    EXPECT_EQ(moduleTask().type(), Type::None) << StreamerTask::typeName(c.type);
    if (c.reply == 0) {
      EXPECT_TRUE(ui_.received.empty()) << StreamerTask::typeName(c.type);
      continue;
    }
    // Must be an ASSERT: the lines below index the first message, which would read past an empty
    // vector if no reply came.
    ASSERT_EQ(ui_.received.size(), 1u) << StreamerTask::typeName(c.type);
    EXPECT_EQ(ui_.received[0].event, c.reply);
    EXPECT_EQ(ui_.received[0].d1, 2);
    EXPECT_EQ(ui_.received[0].d2, 42);
    EXPECT_EQ(ui_.received[0].sData, "");
  }
}

TEST_F(ModuleStreamerTaskTest, BroadcastSkipsNamesWithoutMachineAndPostToSaysSo) {
  // The name without a machine stands in the middle, so the event reaching the third name proves
  // that the broadcast goes on after a failed one instead of stopping.
  subscribers_ = {"UI:0:1:81", "UI:9:9:9", "0:0:115"};
  moduleTask().broadcast(Msg(SE::SongChange, 1, 2));
  run();
  EXPECT_EQ(ui_.events(), std::vector<int>{SE::SongChange});
  EXPECT_EQ(sys_.events(), std::vector<int>{SE::SongChange});
  EXPECT_TRUE(ui2_.received.empty());
  // postTo() tells the caller what broadcast() passes over: -1 for a name without machine, 0 when
  // the message was posted. The name need not be among the subscribers, as the second call shows.
  EXPECT_EQ(moduleTask().postTo("UI:9:9:9", Msg(SE::SongChange, 0, 0)), -1);
  EXPECT_EQ(moduleTask().postTo("UI:0:1:82", Msg(SE::SongChange, 0, 0)), 0);
}

// A finished navigation task leaves the module where the requester's session
// says; the Streamer's own session takes that path over.
TEST_F(ModuleStreamerTaskTest, FinishedNavigationHandsItsPathToTheStreamersSession) {
  // Two extra levels make the keypad's path three deep against one in the Streamer's session, so a
  // count of 3 later can only come from the copy.
  keypad_.pushContext();
  keypad_.pushContext();
  ASSERT_EQ(streamerSession_.contextCount(), 1u);
  // GetList reads rows without moving the module, so finishing it must leave the Streamer's path
  // at one level. GoBack does move it, and the path is taken over.
  hold(Type::GetList, keypad_);
  moduleTask().taskDone();
  EXPECT_EQ(streamerSession_.contextCount(), 1u);
  hold(Type::GoBack, keypad_);
  moduleTask().taskDone();
  EXPECT_EQ(streamerSession_.contextCount(), 3u);
  // From its own session nothing is copied (and nothing breaks).
  hold(Type::GoBack, streamerSession_);
  moduleTask().taskDone();
  EXPECT_EQ(streamerSession_.contextCount(), 3u);
  // A done without task still logs and posts.
  moduleTask().taskDone();
  EXPECT_NE(taskLog().find("===== TASK DONE   []  None"), std::string::npos);
}

TEST_F(ModuleStreamerTaskTest, ParsesNumbersAfterTheirPrefix) {
  struct Case {
    const char* text;
    int afterThree, afterFour;
  };
  // Each text is parsed twice, skipping three or four characters. "uID12" gives 12 after three but
  // 2 after four, and "line7" gives 0 after three because the rest starts with "e". A text too
  // short for its prefix gives 0, and a number beyond the int range stops at INT_MAX instead of
  // wrapping.
  const Case cases[] = {
      {"uID7", 7, 0},
      {"line7", 0, 7},
      {"uID12", 12, 2},
      {"pid=33", 0, 33},
      {"line", 0, 0},
      {"", 0, 0},
      {"line99999999999", 0, INT_MAX},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(STREAMER_ParseIntAfter3(c.text), c.afterThree) << c.text;
    EXPECT_EQ(STREAMER_ParsePid(c.text), c.afterFour) << c.text;
  }
  EXPECT_TRUE(STREAMER_HasSelectedFlag("dps"));
  EXPECT_FALSE(STREAMER_HasSelectedFlag("dp"));
  EXPECT_TRUE(STREAMER_FeatureOn());
}

namespace {

// A browse page of five lines, line0 to line4, with the "s" mark on one.
std::string browsePage(int selectedLine, const std::string& uids = "") {
  // A selectedLine of -1 matches no row, so the page has no mark. The uids text goes in after the
  // rows but still inside the view, as part of the same page.
  std::string xml = "<view id=\"browse\">";
  for (int i = 0; i < 5; ++i)
    xml += "<text id=\"line" + std::to_string(i) + "\" flag=\"" + (i == selectedLine ? "ds" : "d") +
           "\">Row " + std::to_string(i) + "</text>";
  return xml + uids + "</view>";
}

// Negative arguments leave things out: without a max the attribute is missing, without a position
// the value reads "none", and without either there is no listpos element at all.
std::string listPosition(int position, int max) {
  std::string xml = "<view id=\"status\"><icon id=\"play\">play</icon>";
  if (position >= 0 || max >= 0) {
    xml += "<value id=\"listpos\"";
    if (max >= 0) xml += " max=\"" + std::to_string(max) + "\"";
    xml += ">" + (position >= 0 ? std::to_string(position) : std::string("none")) + "</value>";
  }
  return xml + "</view>";
}

// Ids come out in the container's own order, so comparing them with a written list checks the
// order of the rows as well as their presence.
std::vector<unsigned> cachedIds(const StreamContext& context) {
  std::vector<unsigned> ids;
  for (const MenuItem& item : context.devChoices()) ids.push_back(item.id());
  return ids;
}

// Returns a pointer into the context's own rows, or null when the id is not cached. Callers here
// dereference it directly, so they must first make sure that the row exists.
const MenuItem* cached(const StreamContext& context, unsigned id) {
  for (const MenuItem& item : context.devChoices())
    if (item.id() == id) return &item;
  return nullptr;
}

}  // namespace

TEST_F(ModuleStreamerTaskTest, CachesTheBrowsePageUnderListPositions) {
  struct Case {
    int position, max, selectedLine;
    std::vector<unsigned> ids;
    unsigned maxDevChoices;
  };
  const Case cases[] = {
      {12, 14, 2, {10, 11, 12, 13, 14}, 14},
      {12, 12, 2, {10, 11, 12}, 12},
      // No highest position: no limit.
      {12, -1, 2, {10, 11, 12, 13, 14}, UINT_MAX},
      // No cursor and no mark: the first id is negative, nothing is cached.
      {-1, 14, -1, {}, 14},
  };
  for (const Case& c : cases) {
    // Each case has a session of its own, so rows and limits cached by the case before cannot show
    // up in the ids compared.
    StreamSession session("UI:0:1:83", topLevel_);
    hold(Type::GetList, session);
    // Status and browse page both have to be in the module before cacheChoices() runs, as it takes
    // no arguments and combines the position from one with the rows from the other.
    module_.drc(listPosition(c.position, c.max));
    module_.drc(browsePage(c.selectedLine));
    moduleTask().cacheChoices();
    EXPECT_EQ(cachedIds(session.currentContext()), c.ids) << c.position << " " << c.max;
    EXPECT_EQ(session.currentContext().maxDevChoices(), c.maxDevChoices);
  }
  EXPECT_NE(taskLog().find("StreamTask::cacheChoices\n"), std::string::npos);
}

TEST_F(ModuleStreamerTaskTest, CachedRowsCarryUidsAndMarkThePlayingOne) {
  module_.drc(listPosition(3, 20));
  module_.drc(browsePage(0, "<text id=\"uID1\">track-b</text><text id=\"uID0\">track-a</text>"));
  module_.drc("<update id=\"status\"><icon id=\"curPlayId\" text=\"track-b\">x</icon></update>");
  hold(Type::GetList, keypad_);
  moduleTask().cacheChoices();
  const StreamContext& context = keypad_.currentContext();
  // Guards the lookups below, which would dereference null if one of these rows were missing.
  ASSERT_EQ(cachedIds(context), (std::vector<unsigned>{3, 4, 5, 6, 7}));
  EXPECT_EQ(cached(context, 3)->uid(), "track-a");
  EXPECT_EQ(cached(context, 3)->flags(), "ds");
  EXPECT_EQ(cached(context, 4)->uid(), "track-b");
  // Row 4 has the uid that the status names as playing, so "+" is appended to the flags from the
  // page. Row 3 keeps its "ds", and rows without a uid entry keep an empty uid and no mark.
  EXPECT_EQ(cached(context, 4)->flags(), "d+");
  EXPECT_EQ(cached(context, 5)->uid(), "");
  EXPECT_EQ(cached(context, 5)->flags(), "d");
}

// A Pandora stream the module reports without play id takes the stored
// record's id when the record is for the same stream.
TEST_F(ModuleStreamerTaskTest, CurrentPlayIdFallsBackToThePandoraRecord) {
  module_.showStatus("play");
  module_.module().setCurrentServiceId(26);
  record.pandoraRecord = true;
  record.pandoraPlayId = "stored-id";
  record.pandoraUrl = "";
  // The three checks change one condition at a time: a record for this stream lends its id, one
  // with another address does not, and without a record the result is empty even with the first
  // address restored.
  EXPECT_EQ(moduleTask().currentPlayId(), "stored-id");
  record.pandoraUrl = "http://elsewhere";
  EXPECT_EQ(moduleTask().currentPlayId(), "");
  record.pandoraRecord = false;
  record.pandoraUrl = "";
  EXPECT_EQ(moduleTask().currentPlayId(), "");
}

TEST(ModuleStreamerTaskLinks, MissingProcessorOrModuleIsFatal) {
  struct Case {
    const char* name;
    void (*reach)(const ModuleStreamerTask&);
    const char* report;
  };
  // Each report is matched up to the colon after the file name, so moving the code to another line
  // does not break the test. The lambdas capture nothing, which lets them be stored as plain
  // function pointers.
  const Case cases[] = {
      {"processor", [](const ModuleStreamerTask& task) { task.taskProc(); },
       "NULL TaskProc pointer!\npTaskProc_ !=__null\napps/strovel/src/ModuleStreamerTask.cpp:"},
      {"module", [](const ModuleStreamerTask& task) { task.bcModule(); },
       "NULL BcModule pointer!\npBcModule !=__null\napps/strovel/src/ModuleStreamerTask.cpp:"},
  };
  for (const Case& c : cases) {
    ChildResult r = runInChild([&c] {
      std::vector<std::string> subscribers;
      // Built inside the child with both links null, so that the fatal stop ends the child and the
      // parent can read its signal and its error text.
      const RecordingModuleTask unlinked(&subscribers, nullptr, nullptr);
      c.reach(unlinked);
    });
    EXPECT_NE(r.signal, 0) << c.name;
    EXPECT_NE(r.err.find(c.report), std::string::npos) << c.name << "\n" << r.err;
  }
}
