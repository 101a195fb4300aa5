// The task processor: one task at a time, the state chosen per task, the
// time-outs and what they answer, and the module events it routes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "MenuExtension.h"
#include "QVTree.h"
#include "StdoutCapture.h"
#include "StreamerEvent.h"
#include "StreamerJob.h"
#include "StreamerUtil.h"
#include "TaskProcFixture.h"

namespace SE = StreamerEvent;
using Type = StreamerTaskType;

namespace {

using StreamerTaskProcTest = TaskProcTest;

const char* const kInformationKey = "FW 72(0x48) l=2 - DRC Cmd: 0xBA - Information";
const char* const kDeviceStatusRead = "FR 17(0x11) l=2 - Device Status: (0x)[ 00 00 ] ";
const char* const kRefreshView = "FW 72(0x48) l=2 - DRC Cmd: 0x1F - Refresh View";
// A Device Status of a module that has not started yet.
constexpr uint8_t kStillStarting = 0x01;

int count(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// What a machine received, each as {event, d1, d2}.
std::vector<std::vector<int>> replies(const Subscriber& machine) {
  std::vector<std::vector<int>> out;
  for (const Msg& msg : machine.received) out.push_back({msg.event, msg.d1, msg.d2});
  return out;
}

// The error screens the module task was asked to show.
long errorScreens(const RecordingModuleTask& moduleTask) {
  return std::count(moduleTask.calls.begin(), moduleTask.calls.end(), "showBrowseFailed");
}

}  // namespace

TEST_F(StreamerTaskProcTest, QueuedTasksRunInOrderEachAfterTheLastReturnedToIdle) {
  const Type types[] = {Type::DeviceName, Type::ModuleStatus, Type::SetLanguage,
                        Type::GetNetworkCfg, Type::StreamerInitDone};
  for (Type type : types) queue(type, streamerSession_);
  EXPECT_EQ(proc_->queuedTasks(), 5u);
  run();
  EXPECT_EQ(moduleTask().calls, (std::vector<std::string>{"deviceName", "moduleStatus",
                                                          "setLanguage", "getNetworkCfg"}));
  EXPECT_EQ(state(), "idle");
  EXPECT_TRUE(proc_->isIdle());
  // Start and done lines pair up in queue order; the last task is the
  // banner, which every subscriber follows with StreamerReady.
  const std::string log = taskLog();
  size_t at = 0;
  for (const char* name :
       {"DeviceName", "ModuleStatus", "SetLanguage", "GetNetworkCfg", "StreamerInitDone"}) {
    size_t start = log.find(std::string("===== TASK START  [Streamer]  ") + name + "\n", at);
    size_t done = log.find(std::string("===== TASK DONE   [Streamer]  ") + name + "\n", at);
    ASSERT_NE(start, std::string::npos) << name;
    ASSERT_LT(start, done) << name;
    at = done;
  }
  EXPECT_NE(log.find("===============     Streamer Initialization is Done     ==============="),
            std::string::npos);
  for (Subscriber* machine : {&ui_, &ui2_, &sys_})
    EXPECT_EQ(machine->events(), std::vector<int>{SE::StreamerReady});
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
  // The GetList started, bringing the module to its browse view first
  // (ATimedOutTaskLeavesTheModulesViewAndPageToBeAskedAfresh).
  EXPECT_EQ(moduleTask().calls, std::vector<std::string>{"sendControl"});
  EXPECT_EQ(state(), "gotoBrowseView");
}

TEST_F(StreamerTaskProcTest, TimeOutEndsAOneShotRun) {
  moduleTask().finishAtOnce = false;
  proc_->setTimeOutExitStatus(10);
  StdoutCapture out;
  queue(Type::Update, keypad_, 0);
  advance(1950);
  EXPECT_TRUE(record.reportedErrors.empty());
  advance(50);
  EXPECT_EQ(std::vector<int>{10}, record.reportedErrors);
  EXPECT_EQ("   Update timed out: no answer from the module\n", out.text());
}

TEST_F(StreamerTaskProcTest, TimeOutCountsPerState) {
  struct Case {
    Type type;
    unsigned ticks;
    bool browseView;
  };
  const Case cases[] = {
      {Type::SendControl, 2000, false}, {Type::TuneInSearch, 4000, false},
      {Type::GetList, 6000, true},      {Type::GetList, 6000, false},  // gotoBrowseView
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
  EXPECT_NE(
      procLog_.text().find("StreamerTaskProc -- Clearing Task Queue due to task timeout!!\n\n"),
      std::string::npos);
  // The queued SelectAbsoluteItem, then the held GoBack.
  EXPECT_EQ(replies(ui_), (std::vector<std::vector<int>>{{SE::SelectItemStatus, 2, 14},
                                                         {SE::GoBackStatus, 2, 11}}));
  // The SendControl has no status reply.
  EXPECT_EQ(replies(ui2_),
            (std::vector<std::vector<int>>{{SE::GetListStatus, 2, 12}, {SE::JumpStatus, 2, 15}}));
  EXPECT_EQ(moduleTask().calls, std::vector<std::string>{"goBack"});
}

// A task whose answer never came may have had the module act on it all the
// same (another client took the answer): after its time-out the view and
// page the link held are forgotten, so the next browse brings the module to
// its browse view afresh instead of trusting a view that may be gone.
TEST_F(StreamerTaskProcTest, ATimedOutTaskLeavesTheModulesViewAndPageToBeAskedAfresh) {
  moduleTask().finishAtOnce = false;
  module_.showBrowseView();
  queue(Type::SendControl, keypad_);
  advance(TaskProcTicks::kTask);
  ASSERT_EQ(state(), "idle");
  EXPECT_EQ(module_.module().viewType(), BC_VIEW_UNKNOWN);
  EXPECT_EQ(module_.module().linesPerPage(), BcModule::kUnknownLinesPerPage);
  module_.sent();
  queue(Type::GetList, keypad_);
  run();
  EXPECT_EQ(state(), "gotoBrowseView");
  EXPECT_EQ(module_.sent(), std::vector<std::string>{kInformationKey});
}

// The module goes while a keypad's request is in hand or queued: the
// request gets at once what the same request gets while the module is gone
// (MENU the top menu, a request the keypad waits on the error screen over
// it, any other nothing), in whatever state it was; none is kept to run
// once the module is back, and the module forgets its view and page size.
TEST_F(StreamerTaskProcTest, AKeypadsRequestInHandOrQueuedAtALossGetsWhatItGetsDuringIt) {
  struct Case {
    Type type;
    const char* stateInHand;
    bool errorScreen;
  };
  const Case cases[] = {
      {Type::GetList, "browse", true},
      {Type::Jump, "browse", true},
      {Type::GoTo, "browse", true},
      // MENU needs no module: answered as it is asked, never in hand.
      {Type::GoHome, "idle", false},
      {Type::SendControl, "processing", false},
      {Type::GoToPlayView, "gotoPlayView", false},
  };
  enum Moment { kDuring, kInHand, kQueued };
  const char* const momentNames[] = {"during the loss", "in hand", "queued"};
  constexpr int kReqId = 30;
  for (const Case& c : cases) {
    for (Moment moment : {kDuring, kInHand, kQueued}) {
      SCOPED_TRACE(std::string(StreamerTask::typeName(c.type)) + ", " + momentNames[moment]);
      moduleTask().finishAtOnce = false;
      moduleTask().calls.clear();
      ui_.received.clear();
      module_.backAndStarted(BcModuleReason::Power);
      module_.showBrowseView();
      keypad_.pushContext();
      ASSERT_EQ(keypad_.contextCount(), 2u);
      const StreamerTask task = taskOf(c.type, keypad_, kReqId);
      auto lose = [&] {
        module_.module().unreachable(BcModuleReason::Power);
        proc_->abandonTasks();
      };
      if (moment == kDuring) {
        lose();
        run();
      }
      // The Streamer's own task ahead of it waits for the module.
      if (moment == kQueued) queue(Type::DeviceName, streamerSession_);
      proc_->queueTask(task);
      run();
      if (moment == kInHand) {
        ASSERT_EQ(state(), c.stateInHand);
      }
      if (moment != kDuring) {
        lose();
        EXPECT_FALSE(task.request().isOpen()) << "answered at the loss, ahead of the next key";
        run();
      }

      EXPECT_EQ(state(), "idle");
      EXPECT_EQ(moduleTask().type(), Type::None);
      EXPECT_FALSE(task.request().isOpen());
      EXPECT_EQ(proc_->queuedTasks(), moment == kQueued ? 1u : 0u);
      EXPECT_EQ(module_.module().viewType(), BC_VIEW_UNKNOWN);
      EXPECT_EQ(keypad_.contextCount(), c.errorScreen || c.type == Type::GoHome ? 1u : 2u)
          << "the session cleared to the top menu";
      const std::vector<std::vector<int>> answers =
          c.type == Type::GoHome
              ? std::vector<std::vector<int>>{{SE::GoHomeStatus, MenuReply_Done, kReqId}}
              : std::vector<std::vector<int>>{};
      EXPECT_EQ(replies(ui_), answers);
      EXPECT_EQ(errorScreens(moduleTask()), c.errorScreen ? 1 : 0);
      proc_->clearTaskQueue();
      run();
      keypad_.clear();
    }
  }
}

// The system's tasks wait for the module, in hand or queued as its link
// goes: none is answered, nor is the system told anything. Once the link is
// back its Device Status is read first; once the module has started they
// run in their order, ahead of what was queued while it was gone, the one
// in hand asked again from its start with its request still open.
TEST_F(StreamerTaskProcTest, TheSystemsTasksInHandAndQueuedAtALossRunOnceTheLinkIsBack) {
  moduleTask().finishAtOnce = false;
  module_.showBrowseView();
  const StreamerTask walk = taskOf(Type::RestoreBreadCrumb, system_, 0, 0, "a]4a4:692:pid=p7");
  const StreamerTask playView = taskOf(Type::GoToPlayView, system_);
  proc_->queueTask(walk);
  proc_->queueTask(playView);
  run();
  ASSERT_EQ(state(), "browse");
  moduleTask().step_ = 1;  // the walk is under way

  module_.module().linkClosed();
  proc_->abandonTasks();
  queue(Type::SendControl, system_, 74);
  run();
  EXPECT_EQ(state(), "idle");
  EXPECT_EQ(moduleTask().type(), Type::None);
  EXPECT_TRUE(walk.request().isOpen());
  EXPECT_TRUE(playView.request().isOpen());
  EXPECT_EQ(proc_->queuedTasks(), 3u);
  advance(TaskProcTicks::kBrowse);
  EXPECT_EQ(proc_->queuedTasks(), 3u) << "nothing runs while the link is down";
  EXPECT_TRUE(sys_.received.empty());

  module_.linkBack();
  proc_->moduleReturned();
  run();
  ASSERT_EQ(state(), "waitForModuleReady");
  EXPECT_EQ(module_.sent(), std::vector<std::string>{kDeviceStatusRead});
  moduleStartsAgain();
  // The module's view was forgotten with the link: the browse view first.
  ASSERT_EQ(state(), "gotoBrowseView");
  proc_->post(Msg(SE::ListPosition, 0, 0));
  run();
  ASSERT_EQ(state(), "browse");
  EXPECT_EQ(moduleTask().calls,
            (std::vector<std::string>{"restoreBreadCrumb", "restoreBreadCrumb"}));
  EXPECT_EQ(moduleTask().step_, 0) << "asked again from its start";
  EXPECT_EQ(&moduleTask().request(), &walk.request());
  moduleTask().finishAtOnce = true;
  moduleTask().taskDone();
  module_.showPlayView();
  advance(TaskProcTicks::kPlayViewPoll);
  EXPECT_EQ(state(), "idle");
  EXPECT_EQ(proc_->queuedTasks(), 0u);
  EXPECT_EQ(moduleTask().calls,
            (std::vector<std::string>{"restoreBreadCrumb", "restoreBreadCrumb", "sendControl"}));
  EXPECT_FALSE(walk.request().isOpen());
  // The system hears the module's report of what it kept, nothing else.
  EXPECT_EQ(sys_.events(), std::vector<int>{SE::ModulePlayReport});
  const std::string log = taskLog();
  const size_t playViewStart = log.find("===== TASK START  [0:0:115]  GoToPlayView");
  ASSERT_NE(playViewStart, std::string::npos) << log;
  EXPECT_LT(playViewStart, log.find("===== TASK START  [0:0:115]  SendControl")) << log;
}

// A module answer queued just before the loss is taken before it: it
// neither starts the kept task on the module task nor ends it.
TEST_F(StreamerTaskProcTest, AnAnswerQueuedJustBeforeALossLeavesTheKeptTaskAsItIs) {
  moduleTask().finishAtOnce = false;
  module_.showPlayView();
  const StreamerTask walk = taskOf(Type::RestoreBreadCrumb, system_, 0, 0, "a]4a4:692:pid=p7");
  proc_->queueTask(walk);
  run();
  ASSERT_EQ(state(), "gotoBrowseView");
  proc_->post(Msg(SE::ListPosition, 0, 0));
  module_.module().unreachable(BcModuleReason::Power);
  proc_->abandonTasks();
  run();
  EXPECT_EQ(state(), "idle");
  EXPECT_TRUE(moduleTask().calls.empty());
  EXPECT_EQ(moduleTask().type(), Type::None);
  EXPECT_TRUE(walk.request().isOpen());
  EXPECT_EQ(proc_->queuedTasks(), 1u);
}

// A time-out that ran out just before the loss, its message still queued,
// belongs to a wait the loss has ended: the task it would fail is kept.
TEST_F(StreamerTaskProcTest, ATimeOutQueuedJustBeforeALossLeavesTheKeptTaskAsItIs) {
  moduleTask().finishAtOnce = false;
  const StreamerTask poll = taskOf(Type::DeviceName, streamerSession_);
  proc_->queueTask(poll);
  run();
  ASSERT_EQ(state(), "processing");
  advance(TaskProcTicks::kTask - HSMBaseTime);
  StateMachineTimer::tick(0);  // the time-out's message, not yet taken
  module_.module().unreachable(BcModuleReason::Power);
  proc_->abandonTasks();
  run();
  EXPECT_EQ(state(), "idle");
  EXPECT_TRUE(poll.request().isOpen());
  EXPECT_EQ(proc_->queuedTasks(), 1u);
  EXPECT_EQ(taskLog().find("TASK T/O"), std::string::npos) << taskLog();
}

// A loss and a return taken together (a power cut shorter than a loop
// pass): what was queued before the loss runs ahead of what is queued after
// the return, though idle hears of the later task first.
TEST_F(StreamerTaskProcTest, WhatALossKeptRunsAheadOfWhatIsQueuedAfterAQuickReturn) {
  proc_->queueTask(taskOf(Type::SendControl, system_, 1));
  module_.module().unreachable(BcModuleReason::Power);
  proc_->abandonTasks();
  module_.module().reachable(BcModuleReason::Power);
  queue(Type::DeviceName, streamerSession_);
  run();
  moduleStartsAgain();
  EXPECT_EQ(moduleTask().calls, (std::vector<std::string>{"sendControl", "deviceName"}));
}

// An asker may take back what it asked: a withdrawn task is dropped where it
// waits (queued, or kept at a loss and queued again) and ends at its next
// step where it runs, nothing more of it going to the module. The processor
// marks each task it takes up, so that its asker can tell whether any of it
// may have reached the module.
TEST_F(StreamerTaskProcTest, AWithdrawnTaskIsDroppedWhereItWaitsAndEndsAtItsNextStep) {
  moduleTask().finishAtOnce = false;
  const StreamerTask inHand = taskOf(Type::DeviceName, system_);
  const StreamerTask queued = taskOf(Type::SendControl, system_);
  const StreamerTask after = taskOf(Type::ModuleVersion, streamerSession_);
  for (const StreamerTask& task : {inHand, queued, after}) proc_->queueTask(task);
  run();
  ASSERT_EQ(state(), "processing");
  EXPECT_TRUE(inHand.request().wasTaken());
  EXPECT_FALSE(queued.request().wasTaken());
  EXPECT_TRUE(inHand.request().withdraw());
  EXPECT_TRUE(queued.request().withdraw());
  EXPECT_FALSE(queued.request().withdraw()) << "once";
  proc_->post(Msg(SE::DeviceName, 0, 0));  // the module's answer: the next step
  run();
  EXPECT_EQ(moduleTask().calls, (std::vector<std::string>{"deviceName", "moduleVersion"}));
  EXPECT_FALSE(queued.request().wasTaken());
  EXPECT_NE(procLog_.text().find("SendControl for 0:0:115 withdrawn by its asker: dropped"),
            std::string::npos)
      << procLog_.text();
  moduleTask().taskDone();
  run();
  EXPECT_FALSE(after.request().withdraw()) << "ended already";

  module_.module().linkClosed();
  proc_->abandonTasks();
  const StreamerTask kept = taskOf(Type::SendControl, system_, 7);
  proc_->queueTask(kept);
  run();
  ASSERT_EQ(proc_->queuedTasks(), 1u);
  kept.request().withdraw();
  moduleTask().finishAtOnce = true;
  moduleTask().calls.clear();
  module_.linkBack();
  module_.deviceStatus(BcModule::kDeviceReady);
  queue(Type::ModuleStatus, streamerSession_);
  run();
  EXPECT_EQ(moduleTask().calls, std::vector<std::string>{"moduleStatus"});
  EXPECT_FALSE(kept.request().wasTaken());
}

// A GoToPlayView whose asker withdrew it (a restore that the zone's OFF
// ended) no longer waits for the module's next poll: the withdrawal itself
// tells the processor, and the stop queued behind it goes once the module
// has answered what the wait asked of it (the status read's answer comes
// after that). A notice that finds nothing of the kind in hand changes
// nothing.
TEST_F(StreamerTaskProcTest, AWithdrawnPlayViewWaitEndsAtTheWithdrawal) {
  module_.showMsgView(92, "Favorite added");  // goes away by itself: polled
  const StreamerTask playView = taskOf(Type::GoToPlayView, system_);
  proc_->queueTask(playView);
  queue(Type::SendControl, system_);
  advance(TaskProcTicks::kPlayViewPoll / 2);
  ASSERT_EQ(state(), "gotoPlayView");
  proc_->post(Msg(SE::TaskWithdrawn, 0, 0));
  run();
  EXPECT_EQ(state(), "gotoPlayView") << "nothing withdrawn";
  EXPECT_TRUE(moduleTask().calls.empty());

  // Its poll falls due just as it is withdrawn: no key goes out for it.
  module_.showBrowseView("122.1");  // a key would leave it
  advance(TaskProcTicks::kPlayViewPoll / 2 - HSMBaseTime);
  StateMachineTimer::tick(0);
  module_.sent();
  playView.request().withdraw();
  run();
  EXPECT_EQ(state(), "settleWithdrawal");
  EXPECT_EQ(module_.sent(), std::vector<std::string>{kDeviceStatusRead});
  EXPECT_TRUE(moduleTask().calls.empty());
  answerStatus(BcModule::kDeviceReady);
  run();
  EXPECT_EQ(moduleTask().calls, std::vector<std::string>{"sendControl"});
  EXPECT_EQ(state(), "idle");
}

// The module shows a list when its play view is wanted: the key that leaves
// the list goes at once, and the play view that answers it ends the wait,
// with no poll's second in between; the next task goes at once too.
TEST_F(StreamerTaskProcTest, APlayViewWaitActsAtOnceAndEndsOnTheModulesAnswer) {
  module_.showBrowseView("102.1");
  queue(Type::GoToPlayView, system_);
  queue(Type::SendControl, system_);
  run();
  EXPECT_EQ(state(), "gotoPlayView");
  EXPECT_EQ(module_.sent(), std::vector<std::string>{kInformationKey});
  module_.showPlayView();
  proc_->post(Msg(SE::PlayView, 0, 0));
  run();
  EXPECT_EQ(moduleTask().calls, std::vector<std::string>{"sendControl"});
  EXPECT_EQ(state(), "idle");
}

// Each wait of the processor's own for the task in hand ends at the task's
// withdrawal, not at its module answer, poll or time-out; what is queued
// behind goes once a status read sent behind what the wait asked has been
// answered (or given up), whatever the module says: the module is read,
// not waited for to start. A wait of the module task's (browse) is left to
// the module task, which ends a withdrawn task at its next step.
TEST_F(StreamerTaskProcTest, AWithdrawalEndsEachWaitOfTheProcessorsOwnForItsTask) {
  struct Case {
    Type type;
    const char* wait;
  };
  const Case cases[] = {
      {Type::GoToPlayView, "gotoPlayView"},
      {Type::GetList, "gotoBrowseView"},
      {Type::WaitForNetConnect, "waitForNetConnect"},
      {Type::CurrentStreaminfo, "currentStream"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wait);
    moduleTask().calls.clear();
    // A message that goes away by itself: the play view's wait polls.
    module_.showMsgView(92, "Favorite added");
    const StreamerTask waiting = taskOf(c.type, system_);
    proc_->queueTask(waiting);
    queue(Type::SendControl, system_);
    run();
    ASSERT_EQ(state(), c.wait);
    module_.sent();
    waiting.request().withdraw();
    run();
    EXPECT_EQ(state(), "settleWithdrawal");
    EXPECT_EQ(module_.sent(), std::vector<std::string>{kDeviceStatusRead});
    answerStatus(BcModule::kDeviceReady);
    run();
    EXPECT_EQ(moduleTask().calls, std::vector<std::string>{"sendControl"});
    EXPECT_EQ(state(), "idle");
  }

  moduleTask().finishAtOnce = false;
  moduleTask().calls.clear();
  module_.showBrowseView();
  const StreamerTask list = taskOf(Type::GetList, system_);
  proc_->queueTask(list);
  run();
  ASSERT_EQ(state(), "browse");
  list.request().withdraw();
  run();
  EXPECT_EQ(state(), "browse") << "the module task ends it at its next step";
  moduleTask().execute();  // that step
  run();
  EXPECT_EQ(state(), "idle");
  EXPECT_EQ(moduleTask().type(), Type::None);

  // The play view restored after a power-up works for no task: the notice
  // of a withdrawal that reaches it late leaves it alone.
  const StreamerTask control = taskOf(Type::SendControl, system_);
  proc_->queueTask(control);
  run();
  ASSERT_TRUE(control.request().withdraw());
  module_.showMsgView(92, "Favorite added");
  proc_->post(Msg(SE::RestorePlayView, 0, 0));
  run();
  ASSERT_EQ(state(), "gotoPlayView");
  proc_->post(Msg(SE::TaskWithdrawn, 0, 0));
  run();
  EXPECT_EQ(state(), "gotoPlayView");
}

// A module powered down ends the tasks as a lost link does (the keypad's
// list in hand shows the error screen); the system's tasks queued meanwhile
// wait, through the power-up too. Power back, the play view is restored
// (RestorePlayView) and idle then takes the held tasks, whether the module
// had to be brought to its play view or showed it already. A module that
// starts afresh is asked nothing but its Device Status until it reports
// that it has started: what it is asked meanwhile it answers once it has,
// and a later task would take that answer for its own.
TEST_F(StreamerTaskProcTest, TasksHeldWhilePoweredDownStartOnceThePlayViewIsRestored) {
  for (bool atPlayView : {false, true}) {
    SCOPED_TRACE(atPlayView ? "the module shows its play view" : "the play view is brought");
    moduleTask().finishAtOnce = false;
    moduleTask().calls.clear();
    ui_.received.clear();
    module_.showBrowseView();
    queue(Type::GetList, keypad_, 21);
    run();
    ASSERT_EQ(state(), "browse");
    module_.module().unreachable(BcModuleReason::Power);
    proc_->abandonTasks();
    run();
    EXPECT_EQ(state(), "idle");
    EXPECT_TRUE(replies(ui_).empty());
    EXPECT_EQ(errorScreens(moduleTask()), 1);

    moduleTask().finishAtOnce = true;
    queue(Type::SendControl, system_, 23);
    advance(TaskProcTicks::kTask * 2);
    EXPECT_EQ(proc_->queuedTasks(), 1u);
    module_.module().reachable(BcModuleReason::Power);
    run();
    EXPECT_EQ(proc_->queuedTasks(), 1u) << "the power-up alone starts nothing";
    module_.sent();
    proc_->post(Msg(SE::RestorePlayView, 0, 0));
    run();
    EXPECT_EQ(state(), "waitForModuleReady");
    EXPECT_EQ(module_.sent(), std::vector<std::string>{kDeviceStatusRead});
    answerStatus(kStillStarting);
    // What it shows counts once it has answered a read since its power-up.
    if (atPlayView) module_.showPlayView();
    advance(TaskProcTicks::kPlayViewPoll * 3);
    EXPECT_EQ(state(), "waitForModuleReady");
    // A keypad's MENU meanwhile opens the top menu at once.
    queue(Type::GoHome, keypad_, 24);
    run();
    EXPECT_EQ(replies(ui_),
              (std::vector<std::vector<int>>{{SE::GoHomeStatus, MenuReply_Done, 24}}));
    EXPECT_TRUE(module_.sent().empty()) << "nothing asked while it starts";
    EXPECT_EQ(proc_->queuedTasks(), 1u);
    moduleStartsAgain();
    if (!atPlayView) {
      EXPECT_EQ(state(), "gotoPlayView");
      module_.showPlayView();  // the next poll of its view finds it
      advance(100);
    }
    EXPECT_EQ(proc_->queuedTasks(), 0u);
    EXPECT_EQ(moduleTask().calls,
              (std::vector<std::string>{"getList", "showBrowseFailed", "sendControl"}));
  }
}

// A module that comes back, its link or its power, is starting until it
// says it has started: not gone. Its Device Status is read before anything
// else; a keypad's list asked meanwhile waits for it, in order with the
// rest, and gets no error screen; MENU opens the top menu at once, which
// the host lists. Once the module has started (its play view brought back
// first after a power-up) the waiting tasks run in their order.
TEST_F(StreamerTaskProcTest, AStartingModuleIsNotAGoneOne) {
  for (BcModuleReason reason : {BcModuleReason::Link, BcModuleReason::Power}) {
    const bool power = reason == BcModuleReason::Power;
    SCOPED_TRACE(power ? "powered up again" : "the link is back");
    moduleTask().calls.clear();
    ui_.received.clear();
    ui2_.received.clear();
    if (power)
      module_.module().unreachable(reason);
    else
      module_.module().linkClosed();
    proc_->abandonTasks();
    run();
    if (power) {
      module_.module().reachable(reason);
      proc_->post(Msg(SE::RestorePlayView, 0, 0));
    } else {
      module_.linkBack();
      proc_->moduleReturned();
    }
    run();
    EXPECT_EQ(state(), "waitForModuleReady");
    EXPECT_EQ(module_.sent(), std::vector<std::string>{kDeviceStatusRead}) << "before anything";
    module_.showBrowseView();
    queue(Type::GetList, keypad_, 31);
    queue(Type::GoHome, keypad2_, 32);
    queue(Type::SendControl, system_, 33);
    run();
    EXPECT_TRUE(replies(ui_).empty());
    EXPECT_EQ(errorScreens(moduleTask()), 0);
    EXPECT_EQ(replies(ui2_),
              (std::vector<std::vector<int>>{{SE::GoHomeStatus, MenuReply_Done, 32}}));
    EXPECT_NE(taskLog().find("openTopMenuAtOnce() for UI:0:1:82"), std::string::npos);
    answerStatus(kStillStarting);
    advance(TaskProcTicks::kPlayViewPoll * 3);
    EXPECT_EQ(state(), "waitForModuleReady");
    EXPECT_TRUE(module_.sent().empty()) << "nothing asked while it starts";
    EXPECT_TRUE(moduleTask().calls.empty());

    answerStatus(BcModule::kDeviceReady);
    run();
    // Started, it is asked the view it shows, whose status tells what it
    // kept; the tasks run after that report.
    EXPECT_EQ(module_.sent(), (std::vector<std::string>{kRefreshView, kDeviceStatusRead}));
    EXPECT_EQ(state(), "waitForModuleReport");
    EXPECT_TRUE(moduleTask().calls.empty());
    module_.showStatus("empty");
    proc_->post(Msg(SE::ModulePlayReport, 1, 0));
    module_.deviceStatus(BcModule::kDeviceReady);  // the read behind the view
    run();
    if (power) {
      EXPECT_EQ(state(), "gotoPlayView");
      module_.showPlayView();  // the next poll of its view finds it
      advance(TaskProcTicks::kPlayViewPoll);
      // The list is asked for in the browse view, which the module shows.
      EXPECT_EQ(state(), "gotoBrowseView");
      module_.showBrowseView();
      proc_->post(Msg(SE::ListPosition, 0, 0));
    }
    advance(HSMBaseTime);
    EXPECT_EQ(moduleTask().calls, (std::vector<std::string>{"getList", "sendControl"}));
    EXPECT_EQ(state(), "idle");
  }
}

// A module that does not say it started within the bound is taken as it
// is: what waited for it gets what it gets from a module that is gone (a
// keypad's list the error screen, after the same 60 s), the system's own
// tasks run, and so does what is asked after. In a one-shot start-up mode
// the bound ends the run, as a task's time-out does.
TEST_F(StreamerTaskProcTest, AModuleThatDoesNotStartIsTakenAsItIsAfterTheBound) {
  module_.module().unreachable(BcModuleReason::Power);
  proc_->abandonTasks();
  run();
  module_.module().reachable(BcModuleReason::Power);
  queue(Type::GetList, keypad_, 41);
  queue(Type::SendControl, system_, 42);
  run();
  answerStatus(kStillStarting);
  module_.showPlayView();
  advance(TaskProcTicks::kModuleStart - HSMBaseTime);
  EXPECT_EQ(state(), "waitForModuleReady");
  EXPECT_EQ(errorScreens(moduleTask()), 0);
  advance(HSMBaseTime);
  EXPECT_EQ(errorScreens(moduleTask()), 1);
  EXPECT_EQ(moduleTask().calls, (std::vector<std::string>{"showBrowseFailed", "sendControl"}));
  EXPECT_NE(procLog_.text().find("the module did not report that it started"), std::string::npos);
  module_.showBrowseView();
  queue(Type::GetList, keypad_, 43);
  run();
  EXPECT_EQ(moduleTask().calls.back(), "getList");

  StdoutCapture out;
  proc_->setTimeOutExitStatus(10);
  module_.module().unreachable(BcModuleReason::Power);
  proc_->abandonTasks();
  run();
  module_.module().reachable(BcModuleReason::Power);
  queue(Type::SendControl, system_, 44);
  advance(TaskProcTicks::kBrowse);
  EXPECT_EQ(record.reportedErrors, std::vector<int>{10});
  EXPECT_NE(out.text().find("the module did not report that it started"), std::string::npos);
}

// The module answered the status read of the zone's stop with "started"
// just before the board powered it down; strovel reads that answer only
// after the power-up. The wait for the restarted module does not end on
// it: only what the module says once it has answered a read of its new
// life counts, and nothing but its Device Status is asked until it says it
// has started.
TEST_F(StreamerTaskProcTest, AStartedAnswerFromBeforeThePowerDownDoesNotEndTheWaitForTheRestart) {
  module_.module().reg17_deviceStatusRead();  // the stop's read, answered late
  module_.module().unreachable(BcModuleReason::Power);
  proc_->abandonTasks();
  run();
  module_.module().reachable(BcModuleReason::Power);
  proc_->post(Msg(SE::RestorePlayView, 0, 0));
  queue(Type::GetList, keypad_, 71);
  run();
  ASSERT_EQ(state(), "waitForModuleReady");
  module_.sent();
  answerStatus(BcModule::kDeviceReady);  // the stop's answer
  run();
  EXPECT_FALSE(module_.module().hasStarted());
  EXPECT_EQ(state(), "waitForModuleReady");
  answerStatus(kStillStarting);  // the restarted module's answer
  advance(TaskProcTicks::kPlayViewPoll * 3);
  EXPECT_EQ(state(), "waitForModuleReady");
  EXPECT_TRUE(module_.sent().empty());
  EXPECT_TRUE(moduleTask().calls.empty());
  answerStatus(BcModule::kDeviceReady);  // its own report of its start
  run();
  EXPECT_EQ(state(), "waitForModuleReport");
}

// Back after a loss and started, the module is asked the view it shows,
// with a status read behind it: the read answered without the view's
// status means the view was lost on its way, and it is asked again. Once
// it has been asked its limit without a report, whoever waits for the
// report hears that nothing is known of what the module kept, and the
// tasks run.
TEST_F(StreamerTaskProcTest, AViewLostOnItsWayIsAskedAgainForTheModulesReport) {
  linkLostAndBack();
  queue(Type::DeviceName, streamerSession_, 72);
  run();
  module_.sent();
  answerStatus(BcModule::kDeviceReady);
  run();
  ASSERT_EQ(state(), "waitForModuleReport");
  const std::vector<std::string> ask{kRefreshView, kDeviceStatusRead};
  EXPECT_EQ(module_.sent(), ask);
  for (int asked = 1; asked < StreamerTaskProc::kMaxReportAsks; ++asked) {
    answerStatus(BcModule::kDeviceReady);  // no status before it: the view was lost
    run();
    EXPECT_EQ(module_.sent(), ask) << "asked again";
    EXPECT_EQ(state(), "waitForModuleReport");
  }
  EXPECT_TRUE(sys_.received.empty());
  answerStatus(BcModule::kDeviceReady);
  run();
  EXPECT_EQ(replies(sys_), (std::vector<std::vector<int>>{{SE::ModulePlayReport, 0, 0}}));
  EXPECT_EQ(moduleTask().calls, std::vector<std::string>{"deviceName"});

  // A report that comes ends the wait at once.
  sys_.received.clear();
  linkLostAndBack();
  answerStatus(BcModule::kDeviceReady);
  run();
  module_.sent();
  proc_->post(Msg(SE::ModulePlayReport, PlayState_Play, 0));
  run();
  EXPECT_EQ(state(), "idle");
  EXPECT_EQ(replies(sys_), (std::vector<std::vector<int>>{{SE::ModulePlayReport, 3, 0}}));
}

// MENU needs nothing of the module: a keypad's top menu opens at once
// whatever the processor waits for (a control's answer, the module's report
// after its return, its start), but after what the same keypad asked
// before it.
TEST_F(StreamerTaskProcTest, AKeypadsMenuOpensAtOnceWhateverTheProcessorWaitsFor) {
  moduleTask().finishAtOnce = false;
  queue(Type::SendControl, system_, 81);
  run();
  ASSERT_EQ(state(), "processing");
  keypad_.pushContext();
  queue(Type::GoHome, keypad_, 82);
  run();
  EXPECT_EQ(replies(ui_), (std::vector<std::vector<int>>{{SE::GoHomeStatus, MenuReply_Done, 82}}));
  EXPECT_EQ(keypad_.contextCount(), 1u);
  EXPECT_EQ(proc_->queuedTasks(), 0u);

  // The keypad's own list is queued first: its MENU waits behind it.
  module_.showBrowseView();
  queue(Type::GetList, keypad2_, 83);
  queue(Type::GoHome, keypad2_, 84);
  run();
  EXPECT_TRUE(ui2_.received.empty());
  EXPECT_EQ(proc_->queuedTasks(), 2u);
  moduleTask().taskDone();  // the control
  run();
  ASSERT_EQ(moduleTask().type(), Type::GetList);
  moduleTask().finishAtOnce = true;
  moduleTask().taskDone();  // the list
  run();
  EXPECT_EQ(moduleTask().calls, (std::vector<std::string>{"sendControl", "getList", "goHome"}));

  // The report the module is asked for after its return.
  ui_.received.clear();
  linkLostAndBack();
  answerStatus(BcModule::kDeviceReady);
  run();
  ASSERT_EQ(state(), "waitForModuleReport");
  queue(Type::GoHome, keypad_, 85);
  run();
  EXPECT_EQ(replies(ui_), (std::vector<std::vector<int>>{{SE::GoHomeStatus, MenuReply_Done, 85}}));
}

// The module did not say it started within the bound and was taken as it
// is; a wait of the processor's own for a system task, withdrawn then, ends
// once a status read is answered, whatever the status says: the module is
// not waited for a second time. The keypad's list behind it is served, with
// no error screen.
TEST_F(StreamerTaskProcTest, AWithdrawalAfterTheStartWasGivenUpWaitsForNoSecondStart) {
  module_.module().unreachable(BcModuleReason::Power);
  proc_->abandonTasks();
  run();
  module_.module().reachable(BcModuleReason::Power);
  proc_->post(Msg(SE::RestorePlayView, 0, 0));
  run();
  answerStatus(kStillStarting);
  module_.showPlayView();
  advance(TaskProcTicks::kModuleStart);
  ASSERT_NE(procLog_.text().find("the module did not report that it started"), std::string::npos);
  ASSERT_EQ(state(), "idle");

  module_.showMsgView(92, "Favorite added");  // goes away by itself: polled
  const StreamerTask playView = taskOf(Type::GoToPlayView, system_);
  proc_->queueTask(playView);
  queue(Type::GetList, keypad_, 91);
  run();
  ASSERT_EQ(state(), "gotoPlayView");
  playView.request().withdraw();
  run();
  EXPECT_EQ(state(), "settleWithdrawal");
  answerStatus(kStillStarting);
  module_.showBrowseView();
  run();
  EXPECT_EQ(moduleTask().calls, std::vector<std::string>{"getList"});
  EXPECT_EQ(errorScreens(moduleTask()), 0);
}

// What a restore asks on a keypad's session (its retry by URL, say) is the
// restore's to ask again after a loss: at the loss the processor neither
// keeps nor answers it, in hand or queued, so the keypad sees no error
// screen for it; the request stays open until its asker withdraws it.
TEST_F(StreamerTaskProcTest, ARequestWhoseAskerTakesTheLossIsLetGoQuietly) {
  moduleTask().finishAtOnce = false;
  module_.showBrowseView();
  StreamerJob job(StreamerJob::AtLoss::AskerTakesIt);
  const StreamerTask inHand = taskOf(Type::GoTo, keypad_, 51);
  const StreamerTask queued = taskOf(Type::GetList, keypad_, 52);
  job.add(inHand);
  job.add(queued);
  proc_->queueTask(inHand);
  proc_->queueTask(queued);
  run();
  ASSERT_EQ(moduleTask().type(), Type::GoTo);
  module_.module().unreachable(BcModuleReason::Link);
  proc_->abandonTasks();
  run();
  EXPECT_EQ(state(), "idle");
  EXPECT_EQ(proc_->queuedTasks(), 0u);
  EXPECT_TRUE(replies(ui_).empty());
  EXPECT_EQ(errorScreens(moduleTask()), 0);
  EXPECT_TRUE(inHand.request().isOpen());
  EXPECT_TRUE(queued.request().isOpen());
  job.withdraw();
  EXPECT_TRUE(replies(ui_).empty());
}

// The module watchdog's poll waits for a lost module as the Streamer's other
// tasks do: the watchdog ends the program when its poll gets no answer, so
// the poll is asked again once the module can be reached. In hand when the
// link closes, it waits in the queue while the link is down; queued when
// the module is powered down (its link stays), it runs again.
TEST_F(StreamerTaskProcTest, ALostLinkKeepsTheWatchdogPollInTheQueue) {
  moduleTask().finishAtOnce = false;
  queue(Type::WdPollModule, streamerSession_);
  queue(Type::GetList, keypad_, 21);
  run();
  ASSERT_EQ(state(), "processing");
  module_.module().linkClosed();
  proc_->abandonTasks();
  advance(TaskProcTicks::kTask * 2);
  EXPECT_EQ(state(), "idle");
  EXPECT_TRUE(replies(ui_).empty());
  EXPECT_EQ(proc_->queuedTasks(), 1u);
  EXPECT_EQ(moduleTask().calls, (std::vector<std::string>{"deviceName", "showBrowseFailed"}));
}

TEST_F(StreamerTaskProcTest, APowerDownAsksTheQueuedWatchdogPollAgain) {
  moduleTask().finishAtOnce = false;
  queue(Type::SendControl, keypad_);
  queue(Type::WdPollModule, streamerSession_);
  run();
  proc_->abandonTasks();
  run();
  EXPECT_EQ(state(), "processing");
  EXPECT_EQ(moduleTask().calls, (std::vector<std::string>{"sendControl", "deviceName"}));
  EXPECT_EQ(proc_->queuedTasks(), 0u);
}

// The time-out in gotoBrowseView, before the GoBack reached the module task:
// the queue is answered, and so is the GoBack, by the processor.
TEST_F(StreamerTaskProcTest, TimeOutBeforeTheBrowseViewAnswersTheTaskAndClearsTheQueue) {
  module_.showPlayView();
  queue(Type::GoBack, keypad_, 21);
  queue(Type::GoHome, keypad2_, 22);
  run();
  EXPECT_EQ(state(), "gotoBrowseView");
  EXPECT_EQ(module_.sent(), std::vector<std::string>{kInformationKey});
  advance(6000);
  EXPECT_EQ(state(), "idle");
  EXPECT_EQ(replies(ui_), (std::vector<std::vector<int>>{{SE::GoBackStatus, 2, 21}}));
  ASSERT_EQ(ui2_.received.size(), 1u);
  EXPECT_EQ(ui2_.received[0].event, SE::GoHomeStatus);
  EXPECT_TRUE(moduleTask().calls.empty());
}

TEST_F(StreamerTaskProcTest, PlayStreamWritesItsRegistersInOrderAndTheNextTaskStarts) {
  proc_->queueTask(
      taskOf(Type::PlayStream, streamerSession_, 0, 3, "Radio One", "http://radio/one"));
  queue(Type::SendControl, streamerSession_);
  run();
  EXPECT_EQ(module_.sent(),
            (std::vector<std::string>{"VW 78(0x4e) l=9 - Play Stream Title: Radio One",
                                      "VW 79(0x4f) l=16 - Play Stream URL: http://radio/one",
                                      "FW 80(0x50) l=2 - Play Mime Type: (0x)[ 03 00 ] \x3"}));
  EXPECT_EQ(moduleTask().calls, std::vector<std::string>{"sendControl"});
  EXPECT_EQ(state(), "idle");
}

TEST_F(StreamerTaskProcTest, IdlePicksTheStateByTypeAndModuleView) {
  enum View { kBrowse, kPlay, kMessage };
  struct Case {
    Type type;
    View view;
    bool inPandoraOptions;
    const char* state;
  };
  const Case cases[] = {
      {Type::None, kPlay, false, "task"},
      {Type::MsgViewBail, kPlay, false, "task"},
      {Type::AccountStatus, kPlay, false, "loginLogout"},
      {Type::Logout, kPlay, false, "loginLogout"},
      {Type::CurrentStreaminfo, kPlay, false, "currentStream"},
      {Type::GetList, kBrowse, false, "browse"},
      {Type::GetList, kPlay, false, "gotoBrowseView"},
      {Type::RestoreBreadCrumb, kMessage, false, "gotoBrowseView"},
      {Type::GoBack, kPlay, true, "browse"},
      {Type::SelectAbsoluteItem, kPlay, false, "gotoBrowseView"},
      {Type::SelectAbsoluteItem, kBrowse, false, "browse"},
      {Type::GoTo, kMessage, false, "bailFromMsgView"},
      {Type::GoTo, kBrowse, false, "browse"},
      {Type::GoTo, kPlay, false, "gotoBrowseView"},
      {Type::GoToPlayView, kBrowse, false, "gotoPlayView"},
      {Type::Stop, kPlay, false, "processing"},
      {Type::WaitForNetConnect, kPlay, false, "waitForNetConnect"},
      // A keypad's MENU needs no module: it is answered as it is asked.
      {Type::GoHome, kPlay, false, "idle"},
      {Type::Update, kPlay, false, "processing"},
      {static_cast<Type>(51), kPlay, false, "task"},
  };
  moduleTask().finishAtOnce = false;
  for (const Case& c : cases) {
    if (c.view == kBrowse) module_.showBrowseView();
    if (c.view == kPlay) module_.showPlayView();
    if (c.view == kMessage) module_.showMsgView(77, "Network Error");
    record.inPandoraOptions = c.inPandoraOptions;
    queue(c.type, keypad_);
    const std::string text = "StreamerTask type " + std::to_string(static_cast<int>(c.type)) + ",";
    if (std::string(c.state) == "task") {
      // The task state writes the task and is done at once.
      run();
      EXPECT_NE(procLog_.text().find(text), std::string::npos) << text;
      EXPECT_EQ(state(), "idle");
      continue;
    }
    run();
    EXPECT_EQ(state(), c.state) << static_cast<int>(c.type);
    EXPECT_EQ(procLog_.text().find(text), std::string::npos) << text;
    proc_->clearTaskQueue();
    run();
    // The stream read ignores the clearing and ends by its short time-out.
    if (state() == "currentStream") advance(300);
    ASSERT_EQ(state(), "idle") << static_cast<int>(c.type);
  }
}

// While the module's Wi-Fi link is up, list tasks are dropped without reply
// and the next task starts at once.
// A dropped request a keypad waits on is answered as failed.
TEST_F(StreamerTaskProcTest, ListTasksAreDroppedWhileTheWiFiLinkIsUp) {
  module_.showBrowseView();
  module_.wifiLinkUp(true);
  int reqId = 1;
  for (Type type : {Type::GetList, Type::Jump, Type::LinesPerPage, Type::PandoraStationList,
                    Type::RestoreBreadCrumb})
    queue(type, keypad_, reqId++);
  queue(Type::DeviceName, keypad_);
  run();
  EXPECT_EQ(moduleTask().calls, std::vector<std::string>{"deviceName"});
  EXPECT_EQ(replies(ui_),
            (std::vector<std::vector<int>>{
                {SE::GetListStatus, 2, 1}, {SE::JumpStatus, 2, 2}, {SE::GoBackStatus, 2, 4}}));
  EXPECT_EQ(state(), "idle");
}

// Clearing the queue also ends the task the module task still holds: every
// requester gets the failure reply and the next task really starts.
TEST_F(StreamerTaskProcTest, ClearingTheQueueEndsTheHeldTask) {
  moduleTask().finishAtOnce = false;
  module_.showBrowseView();
  queue(Type::SelectAbsoluteItem, keypad_, 31);
  queue(Type::GetList, keypad_, 32);
  run();
  EXPECT_EQ(state(), "browse");
  proc_->clearTaskQueue();
  run();
  EXPECT_EQ(state(), "idle");
  EXPECT_EQ(moduleTask().type(), Type::None);
  EXPECT_EQ(replies(ui_), (std::vector<std::vector<int>>{{SE::GetListStatus, 2, 32},
                                                         {SE::SelectItemStatus, 2, 31}}));
  moduleTask().finishAtOnce = true;
  queue(Type::SendControl, keypad2_);
  run();
  EXPECT_EQ(moduleTask().calls, (std::vector<std::string>{"selectItem", "sendControl"}));
  EXPECT_NE(taskLog().find("===== TASK DONE   [UI:0:1:82]  SendControl"), std::string::npos);
}

TEST_F(StreamerTaskProcTest, WaitForNetConnectGivesUpAfterThirtyPolls) {
  module_.networkStatus('0');
  queue(Type::WaitForNetConnect, streamerSession_);
  run();
  EXPECT_EQ(state(), "waitForNetConnect");
  const std::string poll = "FR 50(0x32) l=2 - Network Status";
  for (int attempt = 1; attempt <= 30; ++attempt) {
    std::vector<std::string> sent = module_.sent();
    ASSERT_EQ(sent.size(), 1u) << attempt;
    EXPECT_EQ(sent[0].rfind(poll, 0), 0u) << sent[0];
    proc_->post(Msg(SE::WiFi, 5, 0));
    advance(500);
  }
  EXPECT_EQ(state(), "idle");
  EXPECT_TRUE(module_.sent().empty());
  const std::string log = taskLog();
  for (int attempt = 1; attempt <= 30; ++attempt)
    EXPECT_NE(log.find("WaitForNetConnect No BridgeCo network detected after " +
                       std::to_string(attempt) + " attempts.\n"),
              std::string::npos)
        << attempt;
  EXPECT_NE(log.find("WaitForNetConnect Could not get network on BriggeCo module. 31 Exiting.\n"),
            std::string::npos);
  EXPECT_NE(log.find("===== TASK DONE   [Streamer]  WaitForNetConnect"), std::string::npos);
  EXPECT_TRUE(record.reportedErrors.empty());
}

TEST_F(StreamerTaskProcTest, WaitForNetConnectEndsOnTheModulesNetwork) {
  struct Case {
    const char* what;
    std::vector<char> states;  // one WiFi event after each
    bool wifiLinkUp;
    unsigned ticks;             // until idle
    std::vector<int> reported;  // reportError statuses
  };
  const Case cases[] = {
      // The answer to the poll ends the wait at once, not at the poll's
      // next tick.
      {"connected", {'1'}, false, 0, {}},
      {"status 4 twice", {'4', '4'}, false, 100, {}},
      {"Wi-Fi link up", {'0'}, true, 0, {}},
      {"status 3", {'3'}, false, 0, {0}},
  };
  for (const Case& c : cases) {
    record.reportedErrors.clear();
    module_.wifiLinkUp(c.wifiLinkUp);
    queue(Type::WaitForNetConnect, streamerSession_);
    run();
    ASSERT_EQ(state(), "waitForNetConnect") << c.what;
    for (char s : c.states) {
      module_.networkStatus(s);
      proc_->post(Msg(SE::WiFi, 5, s - '0'));
      run();
    }
    EXPECT_EQ(record.reportedErrors, c.reported) << c.what;
    if (!c.reported.empty()) {
      // The real Streamer ends the program here; the test clears the wait.
      proc_->clearTaskQueue();
      run();
      continue;
    }
    if (c.ticks > HSMBaseTime) advance(c.ticks - HSMBaseTime);
    if (c.ticks > 0) {
      EXPECT_EQ(state(), "waitForNetConnect") << c.what;
    }
    advance(c.ticks > 0 ? HSMBaseTime : 0);
    EXPECT_EQ(state(), "idle") << c.what;
  }
  EXPECT_NE(taskLog().find("WaitForNetConnect BridgeCo network detected! After 1 attempts.\n"),
            std::string::npos);
}

TEST_F(StreamerTaskProcTest, PlayStateSettlesBeforeItIsBroadcast) {
  struct Case {
    const char* what;
    int providerMode;
    std::vector<int> playStates;  // 50 ticks apart
    bool busy;
    unsigned ticks;  // from the last change to the broadcast
    int broadcast;   // d1
  };
  const Case cases[] = {
      {"two changes", 12, {3, 4}, false, 100, 4},
      {"stopped in Pandora", 4, {1}, false, 400, 1},
      {"stopped in AirPlay", 10, {1}, false, 100, 1},
      {"busy module", 12, {3}, true, 100, 2},
  };
  for (const Case& c : cases) {
    sys_.received.clear();
    record.playStates.clear();
    record.providerMode = c.providerMode;
    module_.showStatus("play", c.busy ? "1" : "0");
    for (size_t i = 0; i < c.playStates.size(); ++i) {
      if (i > 0) advance(50);
      proc_->post(Msg(SE::PlayChange, c.playStates[i], 7));
    }
    advance(c.ticks - HSMBaseTime);
    EXPECT_TRUE(sys_.received.empty()) << c.what;
    advance(HSMBaseTime);
    ASSERT_EQ(sys_.received.size(), 1u) << c.what;
    EXPECT_EQ(sys_.received[0].event, SE::PlayChange);
    EXPECT_EQ(sys_.received[0].d1, c.broadcast) << c.what;
    EXPECT_EQ(sys_.received[0].d2, 7);
    EXPECT_EQ(record.playStates, c.playStates) << c.what;
  }
}

TEST_F(StreamerTaskProcTest, TopStateRoutesModuleEvents) {
  record.providerMode = 12;
  proc_->post(Msg(SE::PlayModeChange, 4, 5));
  proc_->post(Msg(SE::PlayModeChange, 12, 0));
  proc_->post(Msg(SE::CurrentPlayTimeChange, 1, 0));
  proc_->post(Msg(SE::TotalPlayTimeChange, 1, 0));
  proc_->post(Msg(SE::AirPlayCtlRequest, 3, 5));
  Msg view(SE::MsgView, 92, 0);
  view.sData = "Favorite added";
  proc_->post(view);
  run();
  EXPECT_EQ(sys_.events(), (std::vector<int>{SE::PlayModeChange, SE::TotalPlayTimeChange}));
  EXPECT_EQ(record.providerModes, (std::vector<int>{4, 12}));
  EXPECT_EQ(record.underlyingModes, (std::vector<int>{5, 0}));
  EXPECT_EQ(moduleTask().calls, (std::vector<std::string>{"processAirPlayCtlRequest 3 5",
                                                          "processMsgView 92 Favorite added"}));

  record.providerMode = 4;
  Msg playId(SE::CurrentPlayId, 0, 0);
  playId.sData = "id-9";
  proc_->post(playId);
  run();
  EXPECT_EQ(record.playIds, std::vector<std::string>{"id-9"});
  EXPECT_EQ(record.playStates, std::vector<int>{3});
}

TEST_F(StreamerTaskProcTest, AirPlayStatusAnswersTheMatchingTaskOrIsBroadcast) {
  moduleTask().finishAtOnce = false;
  queue(Type::AirPlayBusy, streamerSession_);
  run();
  moduleTask().calls.clear();
  proc_->post(Msg(SE::AirPlayStreamStatusChange, 0, 5));  // another status
  proc_->post(Msg(SE::AirPlayStreamStatusChange, 0, 4));
  run();
  EXPECT_EQ(moduleTask().calls, std::vector<std::string>{"processAirPlayBusy"});
  EXPECT_EQ(sys_.events(), std::vector<int>{SE::AirPlayStreamStatusChange});
}

// A delay a module operation asks for that is no whole number of base ticks
// is rounded up, never a stop of the program.
TEST_F(StreamerTaskProcTest, TaskDelaysAreRoundedUpToTheBaseTick) {
  moduleTask().finishAtOnce = false;
  queue(Type::SetNapVolumeEnable, keypad_);
  run();
  for (int delay : {30, 0, 120}) {
    moduleTask().calls.clear();
    proc_->post(Msg(SE::TaskDelayExpired, delay, 0));
    const unsigned expected = StreamerTaskProc::timerTicks(static_cast<unsigned>(delay));
    advance(expected - HSMBaseTime);
    EXPECT_TRUE(moduleTask().calls.empty()) << delay;
    advance(HSMBaseTime);
    EXPECT_EQ(moduleTask().calls, std::vector<std::string>{"setNapVolumeEnable"}) << delay;
  }
  EXPECT_EQ(StreamerTaskProc::timerTicks(30), 50u);
  EXPECT_EQ(StreamerTaskProc::timerTicks(0), 50u);
  EXPECT_EQ(StreamerTaskProc::timerTicks(101), 150u);
  EXPECT_EQ(StreamerTaskProc::timerTicks(1ULL << 40), 8640000u);
}

// The module answers carry the running operation into its next step, each
// with a new time-out; answers for other operations are dropped.
TEST_F(StreamerTaskProcTest, ModuleAnswersStepTheRunningOperation) {
  moduleTask().finishAtOnce = false;
  queue(Type::ModuleVersion, keypad_);
  run();
  proc_->post(Msg(SE::CnE, 0, 0));
  proc_->post(Msg(SE::PlayView, 0, 0));  // not ModuleVersion's
  proc_->post(Msg(SE::BridgeCoVersion, 0, 0));
  proc_->post(Msg(SE::BcMAC, 0, 0));
  proc_->post(Msg(SE::WiFi, 0, 0));
  run();
  EXPECT_EQ(moduleTask().calls,
            (std::vector<std::string>{"moduleVersion", "moduleVersion", "moduleVersion",
                                      "processNetworkChange", "processWiFiChange"}));
  // Every answer restarted the 20 s.
  advance(1950);
  EXPECT_EQ(state(), "processing");
  advance(50);
  EXPECT_EQ(state(), "idle");
  // A late answer after the task ended steps nothing.
  moduleTask().calls.clear();
  proc_->post(Msg(SE::CnE, 0, 0));
  run();
  EXPECT_TRUE(moduleTask().calls.empty());
}

TEST_F(StreamerTaskProcTest, CurrentStreamReadsThreeRegistersAndSwallowsTheRest) {
  queue(Type::CurrentStreaminfo, keypad_);
  run();
  proc_->post(Msg(SE::SongChange, 0, 0));
  proc_->post(Msg(SE::CurrentStreamTitle, 0, 0));
  proc_->post(Msg(SE::CurrentStreamUrl, 0, 0));
  run();
  EXPECT_EQ(state(), "currentStream");
  proc_->post(Msg(SE::CurrentStreamMimeType, 0, 0));
  run();
  EXPECT_EQ(state(), "idle");
  std::vector<std::string> sent = module_.sent();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].rfind("VR 75(0x4b)", 0), 0u) << sent[0];
  EXPECT_EQ(sent[1].rfind("VR 76(0x4c)", 0), 0u) << sent[1];
  EXPECT_EQ(sent[2].rfind("FR 77(0x4d)", 0), 0u) << sent[2];
  EXPECT_EQ(sys_.events(), std::vector<int>{SE::BreadCrumbChange});
  EXPECT_NE(taskLog().find("===== TASK DONE   [UI:0:1:81]  CurrentStreaminfo"), std::string::npos);
}

TEST_F(StreamerTaskProcTest, BrowseViewFirstThenTheTask) {
  moduleTask().finishAtOnce = false;
  moduleTask().listPositionDone = false;
  module_.showPlayView();
  queue(Type::GetList, keypad_);
  run();
  EXPECT_EQ(state(), "gotoBrowseView");
  proc_->post(Msg(SE::PlayView, 0, 0));
  proc_->post(Msg(SE::BrowseView, 0, 0));
  run();
  EXPECT_EQ(module_.sent(), (std::vector<std::string>{kInformationKey, kInformationKey}));
  proc_->post(Msg(SE::ListPosition, 0, 0));
  run();
  EXPECT_EQ(state(), "browse");
  EXPECT_EQ(moduleTask().calls, std::vector<std::string>{"getList"});
  EXPECT_NE(taskLog().find("===== TASK START  [UI:0:1:81]  GoToBrowseView (for GetList)\n"),
            std::string::npos);
  EXPECT_NE(taskLog().find("===== TASK DONE   [UI:0:1:81]  GoToBrowseView (for GetList)\n"),
            std::string::npos);
  // A Pandora list outside the options menu gets 100 s per answer.
  record.providerMode = 4;
  proc_->post(Msg(SE::ListPosition, 0, 0));
  advance(9950);
  EXPECT_EQ(state(), "browse");
  moduleTask().listPositionDone = true;
  proc_->post(Msg(SE::ListPosition, 0, 0));
  run();
  EXPECT_EQ(state(), "idle");
}

TEST_F(StreamerTaskProcTest, GoToLeavesAMessageViewFirst) {
  moduleTask().finishAtOnce = false;
  module_.showMsgView(77, "Network Error");
  queue(Type::GoTo, keypad_, 51);
  run();
  EXPECT_EQ(state(), "bailFromMsgView");
  EXPECT_EQ(moduleTask().type(), Type::MsgViewBail);
  EXPECT_EQ(moduleTask().sessionOrNull(), &streamerSession_);
  EXPECT_EQ(moduleTask().reqID(), 51);
  proc_->post(Msg(SE::ListPosition, 0, 0));
  run();
  EXPECT_EQ(moduleTask().calls, (std::vector<std::string>{"msgViewBail", "msgViewBail"}));
  module_.showBrowseView();
  moduleTask().taskDone();
  run();
  EXPECT_EQ(state(), "browse");
  EXPECT_EQ(moduleTask().type(), Type::GoTo);
  EXPECT_NE(taskLog().find("===== TASK START  [UI:0:1:81]  MsgViewBail (for GoTo)\n"),
            std::string::npos);
}

TEST_F(StreamerTaskProcTest, PlayViewIsReachedWithTheRightKeys) {
  const std::string left = "FW 72(0x48) l=2 - DRC Cmd: 0x25 - Left Arrow";
  // Already in the play view: done without a key.
  module_.showPlayView();
  queue(Type::GoToPlayView, keypad_);
  run();
  EXPECT_EQ(state(), "idle");
  EXPECT_TRUE(module_.sent().empty());

  // The top menu's browse view: Left Arrow; the module's answer ends it.
  module_.showBrowseView("122.1");
  queue(Type::GoToPlayView, keypad_);
  advance(100);
  EXPECT_EQ(module_.sent(), std::vector<std::string>{left});
  module_.showPlayView();
  proc_->post(Msg(SE::PlayView, 0, 0));
  run();
  EXPECT_EQ(state(), "idle");

  // A message that goes away by itself: no key, a poll every second.
  module_.showMsgView(92, "Favorite added");
  queue(Type::GoToPlayView, keypad_);
  advance(300);
  EXPECT_EQ(state(), "gotoPlayView");
  EXPECT_TRUE(module_.sent().empty());
  module_.showPlayView();
  advance(100);
  EXPECT_EQ(state(), "idle");

  // The play view that follows the message ends the wait as it comes, not
  // at the next poll: what is asked next goes at once.
  module_.showMsgView(92, "Favorite added");
  queue(Type::GoToPlayView, keypad_);
  queue(Type::SendControl, keypad2_);
  run();
  ASSERT_EQ(state(), "gotoPlayView");
  module_.showPlayView();
  proc_->post(Msg(SE::PlayView, 0, 0));
  run();
  EXPECT_EQ(moduleTask().calls, std::vector<std::string>{"sendControl"});
}

// The link came back and forgot the view the module shows: the module is
// asked to show it again (Refresh View, which brings its status as well) and
// the play view is reached from there; a module that still shows nothing
// known is left as it is, asked once.
TEST_F(StreamerTaskProcTest, AViewTheLinkForgotIsAskedForOnce) {
  const std::string refresh = "FW 72(0x48) l=2 - DRC Cmd: 0x1F - Refresh View";
  module_.showBrowseView();
  module_.module().forgetModuleState();
  module_.sent();
  queue(Type::GoToPlayView, system_);
  run();
  EXPECT_EQ(module_.sent(), std::vector<std::string>{refresh}) << "at once, not at the first poll";
  module_.showBrowseView();
  proc_->post(Msg(SE::ListPosition, 0, 0));
  run();
  EXPECT_TRUE(module_.sent().empty()) << "the answer waits for the next poll";
  advance(TaskProcTicks::kPlayViewPoll);
  EXPECT_EQ(module_.sent(), std::vector<std::string>{kInformationKey});
  module_.showPlayView();
  proc_->post(Msg(SE::PlayView, 0, 0));
  run();
  EXPECT_EQ(state(), "idle");

  module_.module().forgetModuleState();
  queue(Type::GoToPlayView, system_);
  run();
  EXPECT_EQ(module_.sent(), std::vector<std::string>{refresh});
  advance(TaskProcTicks::kPlayViewPoll);
  EXPECT_EQ(state(), "idle");
  EXPECT_TRUE(module_.sent().empty());
}

// A module that never shows its play view no longer holds the queue.
TEST_F(StreamerTaskProcTest, PlayViewWaitIsBounded) {
  module_.showMsgView(77, "Network Error");
  queue(Type::GoToPlayView, keypad_);
  queue(Type::DeviceName, keypad2_);
  advance(5950);
  EXPECT_EQ(state(), "gotoPlayView");
  advance(50);
  EXPECT_NE(taskLog().find("===== TASK T/O    [UI:0:1:81]  GoToPlayView"), std::string::npos);
  EXPECT_EQ(state(), "idle");

  // A restore of the play view gives up the same way, without a time-out of
  // the task taken last and without touching the queue, and so does the
  // wait for a module that never reports that it has started, which is
  // then taken as it is.
  moduleTask().calls.clear();
  module_.deviceStatus(kStillStarting);
  proc_->post(Msg(SE::RestorePlayView, 0, 0));
  run();
  EXPECT_EQ(state(), "waitForModuleReady");
  queue(Type::DeviceName, streamerSession_);
  advance(TaskProcTicks::kBrowse);
  EXPECT_NE(procLog_.text().find("the module did not report that it started"), std::string::npos);
  EXPECT_EQ(state(), "gotoPlayView");
  advance(TaskProcTicks::kBrowse);
  EXPECT_EQ(state(), "idle");
  EXPECT_EQ(moduleTask().calls, std::vector<std::string>{"deviceName"});

  moduleTask().calls.clear();
  proc_->post(Msg(SE::RestorePlayView, 0, 0));
  module_.deviceStatus(BcModule::kDeviceReady);
  proc_->post(Msg(SE::BridgeCoStatus, 0, 0));
  run();
  EXPECT_EQ(state(), "gotoPlayView");
  queue(Type::DeviceName, keypad2_);
  advance(6000);
  EXPECT_EQ(state(), "idle");
  EXPECT_EQ(moduleTask().calls, std::vector<std::string>{"deviceName"});
  EXPECT_EQ(count(taskLog(), "T/O"), 1);
  EXPECT_NE(procLog_.text().find("Set BC to PlayView"), std::string::npos);
}

TEST_F(StreamerTaskProcTest, InfoScreenStaysItsTime) {
  Msg screen(SE::InfoScreen, 5, 0);
  screen.sData = "PandoraCreateStation";
  proc_->post(screen);
  run();
  EXPECT_EQ(state(), "infoScreen");
  EXPECT_NE(
      procLog_.text().find(
          "StreamerTaskProc::infoScreenHndlr() for PandoraCreateStation -- timeout = 5 seconds"),
      std::string::npos);
  Msg early(SE::InfoScreenDone, 0, 0);
  proc_->post(early);  // ignored while the timer runs
  advance(450);
  EXPECT_EQ(state(), "infoScreen");
  module_.showStatus("pause");
  advance(50);
  EXPECT_EQ(state(), "idle");
  EXPECT_EQ(record.playStates, std::vector<int>{4});
  EXPECT_EQ(module_.module().currentServiceId(), 26);
  EXPECT_EQ(moduleTask().calls, std::vector<std::string>{"processMsgViewDone"});

  // Without a time the screen stays until told.
  proc_->post(Msg(SE::InfoScreen, 0, 0));
  advance(10000);
  EXPECT_EQ(state(), "infoScreen");
  proc_->post(Msg(SE::InfoScreenDone, 0, 0));
  run();
  EXPECT_EQ(state(), "idle");
}

// A time-out that fires in the same base tick as the task's end, or just
// before a module answer restarts the timer, is over by the time it is
// handled: it neither ends the next task nor clears the queue.
TEST_F(StreamerTaskProcTest, LateTimeOutIsDropped) {
  moduleTask().finishAtOnce = false;
  module_.showBrowseView();
  queue(Type::GoBack, keypad_, 61);
  queue(Type::SendControl, keypad2_, 62);
  advance(5950);
  moduleTask().taskDone();
  StateMachineTimer::tick(0);  // the time-out fires behind the TaskDone
  run();
  EXPECT_EQ(count(taskLog(), "T/O"), 0);
  EXPECT_TRUE(ui2_.received.empty());
  EXPECT_EQ(moduleTask().calls, (std::vector<std::string>{"goBack", "sendControl"}));

  // A module answer is queued, then the time-out fires: the answer restarts
  // the timer, and the queued time-out is over.
  moduleTask().calls.clear();
  advance(1950);
  proc_->post(Msg(SE::DeviceName, 0, 0));
  StateMachineTimer::tick(0);
  run();
  EXPECT_EQ(count(taskLog(), "T/O"), 0);
  EXPECT_EQ(moduleTask().calls, std::vector<std::string>{"sendControl"});
  advance(2000);
  EXPECT_EQ(count(taskLog(), "T/O"), 1);
}

// However a keypad's task ends without the module's answer, its requester
// hears once that it failed, and the processor takes the next task: in hand
// on the module task or still on its way there (the browse view, a message
// view first), ended by the time-out, a cleared queue or the play view
// restored at power-up. A power-down (as a lost link) shows the error
// screen instead, once, as for a choice made while the module is gone.
TEST_F(StreamerTaskProcTest, EveryEndingAnswersTheTaskInHandOnce) {
  enum View { kBrowse, kPlay, kMessage };
  struct Case {
    const char* ending;
    Type type;
    View view;
    const char* stateBefore;
    int reply;
  };
  const Case cases[] = {
      {"time-out", Type::GoTo, kBrowse, "browse", SE::SelectItemStatus},
      {"time-out", Type::GoTo, kPlay, "gotoBrowseView", SE::SelectItemStatus},
      {"time-out", Type::GoTo, kMessage, "bailFromMsgView", SE::SelectItemStatus},
      {"time-out", Type::Jump, kPlay, "gotoBrowseView", SE::JumpStatus},
      {"power-down", Type::GoTo, kBrowse, "browse", SE::SelectItemStatus},
      {"power-down", Type::GoTo, kMessage, "bailFromMsgView", SE::SelectItemStatus},
      {"power-down", Type::SelectAbsoluteItem, kPlay, "gotoBrowseView", SE::SelectItemStatus},
      {"queue cleared", Type::GoTo, kPlay, "gotoBrowseView", SE::SelectItemStatus},
      {"queue cleared", Type::GoBack, kBrowse, "browse", SE::GoBackStatus},
      {"play view restored", Type::GoTo, kBrowse, "browse", SE::SelectItemStatus},
      {"play view restored", Type::GoBack, kPlay, "gotoBrowseView", SE::GoBackStatus},
  };
  for (const Case& c : cases) {
    const std::string what = std::string(c.ending) + ", " + StreamerTask::typeName(c.type);
    moduleTask().finishAtOnce = false;
    if (c.view == kBrowse) module_.showBrowseView();
    if (c.view == kPlay) module_.showPlayView();
    if (c.view == kMessage) module_.showMsgView(77, "Network Error");
    ui_.received.clear();
    moduleTask().calls.clear();
    queue(c.type, keypad_, 61);
    run();
    ASSERT_EQ(state(), c.stateBefore) << what;

    const std::string ending = c.ending;
    if (ending == "time-out") {
      advance(TaskProcTicks::kBrowse);
    } else if (ending == "power-down") {
      proc_->abandonTasks();
    } else if (ending == "queue cleared") {
      proc_->clearTaskQueue();
    } else {
      module_.showBrowseView();
      proc_->post(Msg(SE::RestorePlayView, 0, 0));
    }
    run();
    if (ending == "power-down") {
      EXPECT_TRUE(replies(ui_).empty()) << what;
      EXPECT_EQ(errorScreens(moduleTask()), 1) << what;
    } else {
      EXPECT_EQ(replies(ui_), (std::vector<std::vector<int>>{{c.reply, 2, 61}})) << what;
    }
    EXPECT_EQ(moduleTask().type(), Type::None) << what;

    // The play view restored at power-up works for no task: the power
    // going again meanwhile answers nobody a second time.
    module_.showBrowseView();
    proc_->post(Msg(SE::RestorePlayView, 0, 0));
    run();
    proc_->abandonTasks();
    run();
    EXPECT_EQ(replies(ui_).size() + errorScreens(moduleTask()), 1u) << what;
    EXPECT_EQ(state(), "idle") << what;
  }
}

// The module task answered its task and ended it, and the power goes, or
// the queue is cleared, before the processor has taken its TaskDone: the
// requester's answer is the one the module task gave.
TEST_F(StreamerTaskProcTest, AnAnswerTheModuleTaskGaveIsTheOnlyOne) {
  for (const char* ending : {"power-down", "queue cleared"}) {
    moduleTask().finishAtOnce = false;
    module_.showBrowseView();
    ui_.received.clear();
    queue(Type::GetList, keypad_, 62);
    run();
    ASSERT_EQ(state(), "browse") << ending;
    moduleTask().request().answer(SE::GetListStatus, MenuReply_Done);
    moduleTask().taskDone();
    if (std::string(ending) == "power-down") {
      proc_->abandonTasks();
    } else {
      proc_->clearTaskQueue();
    }
    run();
    EXPECT_EQ(replies(ui_), (std::vector<std::vector<int>>{{SE::GetListStatus, 1, 62}})) << ending;
    EXPECT_EQ(state(), "idle") << ending;
  }
}

// While the module's link is down nothing a keypad asks waits, whatever its
// kind, so that nothing it asked then runs once the link is back, ahead of
// what it asks by that time: MENU opens the top menu, a request the keypad
// waits on shows the error screen over it, and one it does not wait on (a
// play view, a control) is dropped. Every request is answered at once and
// nothing of it is queued or reaches the module task.
TEST_F(StreamerTaskProcTest, EveryKindOfAKeypadsRequestIsAnsweredAtOnceWhileTheLinkIsDown) {
  module_.module().linkClosed();
  proc_->abandonTasks();
  run();
  for (int number = static_cast<int>(Type::AccountStatus);
       number <= static_cast<int>(Type::WhaGetZoneCtlStatus); ++number) {
    const Type type = static_cast<Type>(number);
    // Only the service restore asks for these (the next test).
    if (type == Type::PlayStream || type == Type::RestoreBreadCrumb) continue;
    SCOPED_TRACE(StreamerTask::typeName(type));
    ui_.received.clear();
    moduleTask().calls.clear();
    const StreamerTask task = taskOf(type, keypad_, number);
    proc_->queueTask(task);
    run();
    EXPECT_FALSE(task.request().isOpen()) << "neither refused nor shown";
    EXPECT_EQ(proc_->queuedTasks(), 0u);
    std::vector<std::vector<int>> answers;
    std::vector<std::string> shown;
    if (type == Type::GoHome) {
      answers = {{SE::GoHomeStatus, MenuReply_Done, number}};
    } else if (StreamerTask::statusReplyOf(type) != StreamerTask::kNoStatusReply) {
      shown = {"showBrowseFailed"};
    }
    EXPECT_EQ(replies(ui_), answers);
    EXPECT_EQ(moduleTask().calls, shown);
  }
  EXPECT_EQ(keypad_.contextCount(), 1u) << "the top menu, which the test's requester opens";
}

// What is not a keypad's own waits for the link, except a request whose
// asker waits for its answer, which fails at once: the Streamer's and the
// system's tasks, and start-up's account reads. A keypad's session is
// answered whatever the task (a GoTo to a play id, a stream, a breadcrumb
// walk): the processor does not tell whose work a task is part of.
TEST_F(StreamerTaskProcTest, TheSystemsTasksWaitWhileTheLinkIsDownAndAKeypadsAreAnswered) {
  module_.module().linkClosed();
  proc_->abandonTasks();
  run();
  const StreamerTask goTo = taskOf(Type::GoTo, keypad_, 71);
  proc_->queueTask(StreamerTask(Type::GoTo, goTo.requesterOrNull(), &keypad_, 71, 0,
                                StreamerTask::kGoToPlayId, "", ""));
  queue(Type::PlayStream, keypad_, 72);
  queue(Type::RestoreBreadCrumb, keypad_, 73);
  queue(Type::SendControl, system_, 74);
  queue(Type::GoToPlayView, system_, 75);
  queue(Type::AccountStatus, streamerSession_, 76);
  queue(Type::DeviceName, streamerSession_, 77);
  queue(Type::GoTo, system_, 78);
  queue(Type::GoHome, streamerSession_, 79);
  queue(Type::RestoreBreadCrumb, system_, 80);
  run();
  EXPECT_EQ(proc_->queuedTasks(), 5u);
  EXPECT_TRUE(replies(ui_).empty());
  EXPECT_EQ(replies(sys_), (std::vector<std::vector<int>>{{SE::SelectItemStatus, 2, 78}}));
  EXPECT_EQ(moduleTask().calls, std::vector<std::string>{"showBrowseFailed"})
      << "the keypad's GoTo";
}

// A task taken while the module task still holds an earlier one is not run:
// its requester hears at once that it failed. A task that ended while the
// processor showed an info screen it asked for is over: the power going
// meanwhile answers nobody.
TEST_F(StreamerTaskProcTest, ATaskThatCannotRunOrHasEndedIsAnsweredOnce) {
  moduleTask().finishAtOnce = false;
  module_.showBrowseView();
  moduleTask().assign(Type::SendControl, &keypad2_, 80, nullptr, 0, 0, "", "");
  queue(Type::OptionsMenu, keypad_, 81);
  run();
  EXPECT_EQ(state(), "processing");
  EXPECT_EQ(replies(ui_), (std::vector<std::vector<int>>{{SE::SelectItemStatus, 2, 81}}));
  moduleTask().taskDone();
  run();
  ASSERT_EQ(state(), "idle");

  ui_.received.clear();
  queue(Type::TuneInSearch, keypad_, 82);
  run();
  ASSERT_EQ(state(), "processing");
  proc_->post(Msg(SE::InfoScreen, 5, 0));
  moduleTask().taskDone();
  run();
  ASSERT_EQ(state(), "infoScreen");
  proc_->abandonTasks();
  run();
  EXPECT_TRUE(ui_.received.empty());
  EXPECT_EQ(state(), "idle");
}
