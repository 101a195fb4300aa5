// The task processor: one task at a time, the state chosen per task, the
// time-outs and what they answer, and the module events it routes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QVTree.h"
#include "StreamerEvent.h"
#include "TaskProcFixture.h"

namespace SE = StreamerEvent;
using Type = StreamerTaskType;

namespace {

using StreamerTaskProcTest = TaskProcTest;

const char* const kInformationKey = "FW 72(0x48) l=2 - DRC Cmd: 0xBA - Information";

int count(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

}  // namespace

TEST_F(StreamerTaskProcTest, QueuedTasksRunInOrderEachAfterTheLastReturnedToIdle) {
  const Type types[] = {Type::DeviceName, Type::ModuleStatus, Type::SetLanguage, Type::GetNetworkCfg,
                        Type::StreamerInitDone};
  for (Type type : types) queue(type, streamerSession_);
  EXPECT_EQ(proc_->queuedTasks(), 5u);
  run();
  EXPECT_EQ(moduleTask().calls,
            (std::vector<std::string>{"deviceName", "moduleStatus", "setLanguage", "getNetworkCfg"}));
  EXPECT_EQ(state(), "idle");
  EXPECT_TRUE(proc_->isIdle());
  // Start and done lines pair up in queue order; the last task is the
  // banner, which every subscriber follows with StreamerReady.
  const std::string log = taskLog();
  size_t at = 0;
  for (const char* name : {"DeviceName", "ModuleStatus", "SetLanguage", "GetNetworkCfg", "StreamerInitDone"}) {
    size_t start = log.find(std::string("===== TASK START  [Streamer]  ") + name + "\n", at);
    size_t done = log.find(std::string("===== TASK DONE   [Streamer]  ") + name + "\n", at);
    ASSERT_NE(start, std::string::npos) << name;
    ASSERT_LT(start, done) << name;
    at = done;
  }
  EXPECT_NE(log.find("===============     Streamer Initialization is Done     ==============="), std::string::npos);
  for (Subscriber* machine : {&ui_, &ui2_, &sys_}) EXPECT_EQ(machine->events(), std::vector<int>{SE::StreamerReady});
}

TEST_F(StreamerTaskProcTest, InfoAndPublishedStateFollowTheCurrentState) {
  std::string published;
  EXPECT_EQ(proc_->info(), "StreamerTaskProc is idle.");
  ASSERT_EQ(theQVTree.get(QVPath("6.6.4.0.0.1.115.1"), published), 0);
  EXPECT_EQ(published, "idle");
  moduleTask().finishAtOnce = false;
  queue(Type::SendControl, keypad_);
  run();
  EXPECT_EQ(state(), "processing");
  EXPECT_EQ(proc_->info(), "StreamerTaskProc is busy.");
  ASSERT_EQ(theQVTree.get(QVPath("6.6.4.0.0.1.115.1"), published), 0);
  EXPECT_EQ(published, "processing");
  ASSERT_EQ(theQVTree.get(QVPath("6.6.4.0.0.1.115.2"), published), 0);
  EXPECT_EQ(published, "StreamerTaskProc is busy.");
}

// A task whose module answers never come ends by its time-out; the queue is
// kept for tasks that do not walk the module, and the next task starts.
TEST_F(StreamerTaskProcTest, UnansweredTaskTimesOutAfterTwentySecondsAndTheNextStarts) {
  moduleTask().finishAtOnce = false;
  queue(Type::SendControl, keypad_, 7);
  queue(Type::GetList, keypad2_, 8);
  module_.showBrowseView();
  advance(1950);
  EXPECT_EQ(state(), "processing");
  EXPECT_EQ(count(taskLog(), "T/O"), 0);
  advance(50);
  const std::string log = taskLog();
  EXPECT_NE(log.find("\n===== TASK T/O    [UI:0:1:81]  SendControl\n\n"), std::string::npos) << log;
  EXPECT_NE(log.find("===== TASK DONE   [UI:0:1:81]  SendControl"), std::string::npos);
  EXPECT_EQ(count(log, "Clearing Task Queue"), 0);
  EXPECT_TRUE(ui_.received.empty());
  // The GetList started in browse.
  EXPECT_EQ(moduleTask().calls, (std::vector<std::string>{"sendControl", "getList"}));
  EXPECT_EQ(state(), "browse");
}

TEST_F(StreamerTaskProcTest, TimeOutCountsPerState) {
  struct Case {
    Type type;
    unsigned ticks;
    bool browseView;
  };
  const Case cases[] = {
      {Type::SendControl, 2000, false}, {Type::TuneInSearch, 4000, false}, {Type::GetList, 6000, true},
      {Type::GetList, 6000, false},  // gotoBrowseView
      {Type::Login, 6000, false},       {Type::CurrentStreaminfo, 300, false},
  };
  moduleTask().finishAtOnce = false;
  for (const Case& c : cases) {
    if (c.browseView)
      module_.showBrowseView();
    else
      module_.showPlayView();
    queue(c.type, keypad_);
    advance(c.ticks - HSMBaseTime);
    EXPECT_NE(state(), "idle") << StreamerTask::typeName(c.type);
    advance(HSMBaseTime);
    EXPECT_EQ(state(), "idle") << StreamerTask::typeName(c.type);
  }
}

// Navigation requests queued behind one that timed out are dropped; each
// requester hears at once that its request failed.
TEST_F(StreamerTaskProcTest, NavigationTimeOutClearsTheQueueAndAnswersEveryQueuedRequester) {
  moduleTask().finishAtOnce = false;
  module_.showBrowseView();
  queue(Type::GoBack, keypad_, 11);
  queue(Type::GetList, keypad2_, 12);
  queue(Type::SendControl, keypad2_, 13);
  queue(Type::SelectAbsoluteItem, keypad_, 14);
  queue(Type::Jump, keypad2_, 15);
  advance(6000);
  EXPECT_EQ(state(), "idle");
  EXPECT_EQ(proc_->queuedTasks(), 0u);
  const std::string log = taskLog();
  EXPECT_NE(log.find("===== TASK T/O    [UI:0:1:81]  GoBack"), std::string::npos);
  EXPECT_NE(procLog_.text().find("StreamerTaskProc -- Clearing Task Queue due to task timeout!!\n\n"),
            std::string::npos);
  struct Reply {
    int event, d1, d2;
  };
  auto replies = [](const Subscriber& machine) {
    std::vector<std::vector<int>> out;
    for (const Msg& msg : machine.received) out.push_back({msg.event, msg.d1, msg.d2});
    return out;
  };
  // The queued SelectAbsoluteItem, then the held GoBack.
  EXPECT_EQ(replies(ui_), (std::vector<std::vector<int>>{{SE::SelectItemStatus, 2, 14}, {SE::GoBackStatus, 2, 11}}));
  // The SendControl has no status reply.
  EXPECT_EQ(replies(ui2_), (std::vector<std::vector<int>>{{SE::GetListStatus, 2, 12}, {SE::JumpStatus, 2, 15}}));
  EXPECT_EQ(moduleTask().calls, std::vector<std::string>{"goBack"});
}

// The time-out in gotoBrowseView, before the GoBack reached the module task:
// the queue is answered, the GoBack itself gets nothing from the module task.
TEST_F(StreamerTaskProcTest, TimeOutBeforeTheBrowseViewClearsTheQueueWithoutHeldReply) {
  module_.showPlayView();
  queue(Type::GoBack, keypad_, 21);
  queue(Type::GoHome, keypad2_, 22);
  run();
  EXPECT_EQ(state(), "gotoBrowseView");
  EXPECT_EQ(module_.sent(), std::vector<std::string>{kInformationKey});
  advance(6000);
  EXPECT_EQ(state(), "idle");
  EXPECT_TRUE(ui_.received.empty());
  ASSERT_EQ(ui2_.received.size(), 1u);
  EXPECT_EQ(ui2_.received[0].event, SE::GoHomeStatus);
  EXPECT_TRUE(moduleTask().calls.empty());
}

TEST_F(StreamerTaskProcTest, PlayStreamWritesItsRegistersInOrderAndTheNextTaskStarts) {
  proc_->queueTask(taskOf(Type::PlayStream, streamerSession_, 0, 3, "Radio One", "http://radio/one"));
  queue(Type::SendControl, streamerSession_);
  run();
  EXPECT_EQ(module_.sent(), (std::vector<std::string>{"VW 78(0x4e) l=9 - Play Stream Title: Radio One",
                                                      "VW 79(0x4f) l=16 - Play Stream URL: http://radio/one",
                                                      "FW 80(0x50) l=2 - Play Mime Type: (0x)[ 03 00 ] \x3"}));
  EXPECT_EQ(moduleTask().calls, std::vector<std::string>{"sendControl"});
  EXPECT_EQ(state(), "idle");
}
