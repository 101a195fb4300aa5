// The task record, its type names (compared whole), the request its copies
// share and the task queue.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ChildProcess.h"
#include "MenuExtension.h"
#include "RecordingMachine.h"
#include "StateMachineMgr.h"
#include "StreamSession.h"
#include "StreamerEvent.h"
#include "StreamerTask.h"
#include "TestTopLevel.h"

namespace {

// A name's position is the number of its task type, because the first test indexes this table with
// the cast number. The order is nearly alphabetical but not quite: "Update" has to stay at index
// 32, between "PlayStream" and "RenameStation", so sorting the list would break the match.
const std::vector<std::string> kExpectedTypeNames = {
    "None",
    "AccountStatus",
    "AddStation",
    "AirPlayAllow",
    "AirPlayAvailable",
    "AirPlayBusy",
    "AirPlayPrevent",
    "CurrentStreaminfo",
    "DeleteStation",
    "DevAttachStatus",
    "DeviceName",
    "GetList",
    "GetNetworkCfg",
    "GetWiFiCfg",
    "GoBack",
    "GoHome",
    "GoTo",
    "GoToPlayView",
    "InitAirplay",
    "InitMasterVolume",
    "Jump",
    "LinesPerPage",
    "Login",
    "Logout",
    "MasterVolume",
    "ModuleStatus",
    "ModuleVersion",
    "MsgViewBail",
    "OptionsMenu",
    "PandoraStationList",
    "PlayOptsRateTrack",
    "PlayStream",
    "Update",
    "RenameStation",
    "RestoreBreadCrumb",
    "SelectAbsoluteItem",
    "SelectPlayOption",
    "SendControl",
    "SetAirTunesPasswd",
    "SetLanguage",
    "SetNapVolumeEnable",
    "SetNetworkCfg",
    "SetWiFiCfg",
    "StartSpotify",
    "Stop",
    "StreamerInitDone",
    "TuneInSearch",
    "WaitForNetConnect",
    "WdPollModule",
    "WhaLeaveParty",
    "WhaGetZoneCtlStatus",
};

// Both pointers are null, so a task built here suits only tests that never ask for its streamer or
// session; those accessors end the program on null.
StreamerTask taskOf(StreamerTaskType type, int reqID) {
  return StreamerTask(type, nullptr, nullptr, reqID, 0, 0, "", "");
}

}  // namespace

TEST(StreamerTaskTest, TypeNamesAreExactAndNumbered) {
  // Stops the test on a wrong count, since the loop below indexes the vector without a bounds
  // check.
  ASSERT_EQ(kExpectedTypeNames.size(), 51u);
  for (int number = 0; number < 51; ++number) {
    EXPECT_EQ(StreamerTask::typeName(static_cast<StreamerTaskType>(number)),
              kExpectedTypeNames[number]);
  }
  EXPECT_STREQ(taskOf(StreamerTaskType::Update, 0).typeName(), "Update");
  EXPECT_EQ(static_cast<int>(StreamerTaskType::Update), 32);
}

TEST(StreamerTaskTest, UnknownTypesAndMissingPointersAreFatal) {
  // The two numbers just outside the valid range 0 to 50. The lookup ends the process, so each one
  // runs in a child whose signal and error output are then examined.
  for (int number : {51, -1}) {
    ChildResult unknown =
        runInChild([number] { StreamerTask::typeName(static_cast<StreamerTaskType>(number)); });
    EXPECT_NE(unknown.signal, 0);
    EXPECT_NE(unknown.err.find("Unknown Task Type " + std::to_string(number) + "\n"),
              std::string::npos)
        << unknown.err;
  }
  // A default task has neither pointer. The expected text stops after the source file's name and
  // colon, so the line number that follows may change freely.
  ChildResult noStreamer = runInChild([] { StreamerTask().pStreamer(); });
  EXPECT_NE(noStreamer.err.find(
                "pStreamer_ is NULL!!\npStreamer_!=__null\napps/strovel/src/StreamerTask.cpp:"),
            std::string::npos)
      << noStreamer.err;
  ChildResult noSession = runInChild([] { StreamerTask().pSession(); });
  EXPECT_NE(noSession.err.find(
                "pSession_ is NULL!!\npSession_!=__null\napps/strovel/src/StreamerTask.cpp:"),
            std::string::npos)
      << noSession.err;
}

TEST(StreamerTaskTest, ToStringPrintsEveryFieldThenTheSession) {
  TestTopLevel topLevel;
  StreamSession session("UI:1:2:3", topLevel);
  // The value of d1 is the largest 32-bit unsigned number; printed as signed it would read -1 and
  // the test would fail.
  const StreamerTask task(StreamerTaskType::SendControl, nullptr, &session, 7, 4294967295u, 0, "",
                          "x");
  const std::string text = task.toString(false);
  // The first line is checked in two pieces, the part before pStreamer and the part from reqID on,
  // because the pointer values between them differ from run to run.
  const std::string firstLine = text.substr(0, text.find('\n'));
  EXPECT_EQ(firstLine.substr(0, firstLine.find(",   pStreamer")), "StreamerTask type 37");
  EXPECT_NE(firstLine.find(",   reqID 7,   d1 4294967295,   d2 0,   string1,   string2x"),
            std::string::npos)
      << firstLine;
  // Skips the newline after the first line; all that remains must be the session's own info text,
  // with nothing added.
  EXPECT_EQ(text.substr(firstLine.size() + 1), session.info());
  const std::string debug = task.toString(true);
  // In debug form the session's heading follows string2 directly, with no newline between them.
  EXPECT_NE(debug.find("string2xStreamerTask.pSession_ debug string...\n\n"), std::string::npos)
      << debug;
  // The processor's "no task" has no session to dump.
  EXPECT_EQ(StreamerTask().toString(false).back(), '\n');
}

TEST(StreamerTaskTest, ToStringNeverShowsASecret) {
  struct Row {
    StreamerTaskType type;
    uint32_t d1;
    std::string expected;
  };
  // What is hidden depends on the type and, for SetWiFiCfg, on the item in d1: item 3 hides
  // string1 while item 11 prints it. Login hides string2 instead. RenameStation is the
  // counterexample that keeps the masking from spreading to ordinary text.
  const std::vector<Row> rows = {
      {StreamerTaskType::SetAirTunesPasswd, 0, "string1<hidden>,   string2name"},
      {StreamerTaskType::Login, 2, "string1secret,   string2<hidden>"},
      {StreamerTaskType::SetWiFiCfg, 3, "string1<hidden>,   string2name"},
      {StreamerTaskType::SetWiFiCfg, 11, "string1secret,   string2name"},
      {StreamerTaskType::RenameStation, 0, "string1secret,   string2name"},
  };
  for (const Row& row : rows) {
    const StreamerTask task(row.type, nullptr, nullptr, 0, row.d1, 0, "secret", "name");
    EXPECT_NE(task.toString(false).find(row.expected), std::string::npos)
        << static_cast<int>(row.type);
  }
  // An empty password shows that nothing was set.
  const StreamerTask cleared(StreamerTaskType::SetAirTunesPasswd, nullptr, nullptr, 0, 0, 0, "",
                             "");
  // The newline in the expected text proves that nothing, not even the hidden marker, follows
  // either label.
  EXPECT_NE(cleared.toString(false).find("string1,   string2\n"), std::string::npos);
}

// The queue, the task processor and the module task each hold a copy of a
// task, and any of them may end it: the copies share one request, whose
// first answer is the requester's only one. A task that has ended answers
// nothing more, and one asked again is a request of its own.
TEST(StreamerTaskTest, EveryCopyOfATaskAnswersItsRequesterOnce) {
  const std::string name = "vocabRequester";
  RecordingMachine requester(name);
  // The machine is registered under the same name as the session below, which is how an answer
  // finds its way to it.
  theStateMachineMgr().add(name, &requester);
  TestTopLevel topLevel;
  StreamSession session(name, topLevel);
  // Draining empties the machine, so each call returns only the answers that arrived since the
  // previous one.
  auto answers = [&] {
    std::vector<std::vector<int>> out;
    for (const Msg& msg : requester.drain()) out.push_back({msg.event, msg.d1, msg.d2});
    return out;
  };
  const int goBack = StreamerEvent::GoBackStatus;

  const StreamerTask task(StreamerTaskType::GoBack, nullptr, &session, 7, 0, 0, "", "");
  const StreamerTask held = task;
  // The answer goes through the copy, yet it closes the request for the original too: the later
  // fail sends nothing and the second answer returns false. The one message carries the request
  // id, 7, in d2.
  EXPECT_TRUE(held.request().answer(goBack, MenuReply_Done));
  task.request().fail();
  EXPECT_FALSE(held.request().answer(goBack, MenuReply_Done));
  EXPECT_EQ(answers(), (std::vector<std::vector<int>>{{goBack, MenuReply_Done, 7}}));

  const StreamerTask failed(StreamerTaskType::GoBack, nullptr, &session, 8, 0, 0, "", "");
  const StreamerTask failedCopy = failed;
  // No event is passed to fail; the request picks GoBackStatus from the task type and adds
  // MenuReply_Failed. The second fail, through the copy, adds no message.
  failed.request().fail();
  failedCopy.request().fail();
  EXPECT_EQ(answers(), (std::vector<std::vector<int>>{{goBack, MenuReply_Failed, 8}}));

  const StreamerTask ended(StreamerTaskType::GoBack, nullptr, &session, 9, 0, 0, "", "");
  // Taken before the original ends. The new task keeps the type, session and id 9 but has its own
  // open request, so ending the original silently leaves this one able to answer.
  StreamerTask again = ended.askedAgain();
  ended.request().end();
  ended.request().fail();
  EXPECT_TRUE(answers().empty());
  EXPECT_TRUE(again.request().isOpen());
  again.request().fail();
  EXPECT_EQ(answers(), (std::vector<std::vector<int>>{{goBack, MenuReply_Failed, 9}}));

  // A type nobody waits on ends without a word; the task of none was never
  // open.
  const StreamerTask control(StreamerTaskType::SendControl, nullptr, &session, 10, 0, 0, "", "");
  control.request().fail();
  EXPECT_FALSE(control.request().isOpen());
  EXPECT_FALSE(StreamerTask().request().isOpen());
  EXPECT_TRUE(answers().empty());
  // The manager was given the address of a local object, so it has to be taken out before that
  // object is destroyed.
  theStateMachineMgr().remove(&requester);
}

TEST(StreamerTaskTest, QueueIsFifoAndEveryPushPostsTaskQNotEmpty) {
  RecordingMachine processor("vocabTaskQueueOwner");
  StreamerTaskQueue queue(&processor);
  // Clearing an empty queue posts nothing to the owner.
  queue.clear();
  EXPECT_TRUE(processor.drain().empty());
  // An event is posted for every push, not just for the one that makes the queue non-empty: three
  // pushes give three messages. They carry no task data, so the owner must pop to learn what was
  // queued.
  for (int reqID : {1, 2, 3}) queue.push(taskOf(StreamerTaskType::GetList, reqID));
  const std::vector<Msg> posted = processor.drain();
  ASSERT_EQ(posted.size(), 3u);
  for (const Msg& msg : posted) {
    EXPECT_EQ(msg.event, StreamerEvent::TaskQNotEmpty);
    EXPECT_EQ(msg.d1, 0);
    EXPECT_EQ(msg.d2, 0);
    EXPECT_EQ(msg.sData, "");
  }
  StreamerTask out;
  for (int reqID : {1, 2, 3}) {
    ASSERT_TRUE(queue.pop(out));
    EXPECT_EQ(out.reqID(), reqID);
  }
  EXPECT_FALSE(queue.pop(out));
  // A pop from an empty queue returns false and leaves the output as it was, still holding request
  // 3.
  EXPECT_EQ(out.reqID(), 3);
  queue.push(taskOf(StreamerTaskType::Stop, 9));
  queue.clear();
  EXPECT_TRUE(queue.empty());
  // The event posted by the push outlives the clear. An owner can therefore be told that the queue
  // is not empty and find nothing in it, and must accept a failed pop.
  EXPECT_EQ(processor.drain().size(), 1u);
}
