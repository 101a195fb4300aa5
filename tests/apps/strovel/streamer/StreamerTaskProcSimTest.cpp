// The task processor against the module fake over the real link: what it sends reaches the module
// in order, the module's answers come back as events and carry the tasks on, and a module that does
// not answer ends a task by its time-out. Time moves by driving the state
// machines' base tick.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "BcModule.h"
#include "BcModuleTestAccess.h"
#include "BcReg.h"
#include "DebugStreamCapture.h"
#include "Locale.h"
#include "LoopbackListener.h"
#include "MenuTestScreens.h"
#include "ModuleFake.h"
#include "QVBranch.h"
#include "QVTree.h"
#include "SocketManager.h"
#include "StateMachineMgr.h"
#include "StateMachineTimer.h"
#include "StreamSession.h"
#include "StreamerEvent.h"
#include "TaskProcKit.h"
#include "TestTopLevel.h"

namespace SE = StreamerEvent;
using Type = StreamerTaskType;

namespace {

// The module link's notifications as the processor expects them: a
// stand-in for the streamer's module link, posting the events the tasks
// here wait for.
class EventPostingModule : public BcModule {
 public:
  using BcModule::BcModule;
  void setEventHandler(StateMachine* machine) { handler_ = machine; }

  void processCommand(const BcCmd& cmd) override {
    BcModule::processCommand(cmd);
    switch (cmd.getReg()) {
      case BC_REG_DEVICE_STATUS:
        post(Msg(SE::BridgeCoStatus, static_cast<int>(deviceStatus()), 0));
        break;
      case BC_REG_NETWORK_STATUS: post(Msg(SE::WiFi, 5, networkStatus(0))); break;
      case BC_REG_CURR_STREAM_TITLE: post(Msg(SE::CurrentStreamTitle, 0, 0)); break;
      case BC_REG_CURR_STREAM_URL: post(Msg(SE::CurrentStreamUrl, 0, 0)); break;
      case BC_REG_CURR_MIME_TYPE:
        post(Msg(SE::CurrentStreamMimeType, currStreamMimeType(), 0));
        break;
      case BC_REG_DEVICE_NAME: {
        Msg name(SE::DeviceName, 0, 0);
        name.sData = deviceName();
        post(name);
        break;
      }
      default: break;
    }
  }
  void browseViewReceived() override {
    BcModule::browseViewReceived();
    post(Msg(SE::BrowseView, 0, 0));
  }
  void playViewReceived() override {
    BcModule::playViewReceived();
    post(Msg(SE::PlayView, 0, 0));
  }

 private:
  void post(const Msg& msg) {
    if (handler_ != nullptr) handler_->post(msg);
  }
  StateMachine* handler_ = nullptr;
};

// Operations that talk to the module: DeviceName reads register 88 and ends
// on the answer; SendControl presses Stop, which the simulated module does
// not answer.
class LinkedModuleTask : public RecordingModuleTask {
 public:
  using RecordingModuleTask::RecordingModuleTask;
  void deviceName() override {
    calls.push_back("deviceName");
    if (step_++ == 0)
      bcModule()->reg88_deviceNameRead();
    else
      taskDone();
  }
  void sendControl() override {
    calls.push_back("sendControl");
    bcModule()->drcCmdStop();
  }
};

using SimTaskProc = TaskProcWith<LinkedModuleTask>;

TestScreen& requester() {
  static TestScreen screen("Streamer");
  return screen;
}

class StreamerTaskProcSimTest : public ::testing::Test {
 protected:
  StreamerTaskProcSimTest() : streamer_(&streamerSession_, &requester()) {
    if (!theQVTree.exists(QVPath("6"))) {
      addedBranch_ = true;
      for (const char* path : {"6", "6.6", "6.6.4", "6.6.4.0"})
        theQVTree.add(QVPath(path), new QVBranch("branch", 1), false);
    }
  }
  ~StreamerTaskProcSimTest() override {
    proc_.reset();
    if (addedBranch_) theQVTree.remove(QVPath("6"));
  }

  void SetUp() override {
    proc_.reset(new SimTaskProc(module_, &subscribers_));
    module_.setEventHandler(proc_.get());
    proc_->start();
    moduleHasStarted(module_);
  }

  // Serves the link and the machines until the condition holds; false after
  // ten seconds.
  bool serveUntil(const std::function<bool()>& done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      manager_.Wait(20);
      manager_.Dispatch();
      run();
    }
    return true;
  }
  // Serves the link and the machines until the module has taken everything
  // that went out and its answers are in and handled.
  bool settle() {
    return serveUntil([&] { return sim_.caughtUp(traffic_); });
  }
  void run() {
    for (int pass = 0; pass < 4; ++pass) theStateMachineMgr().processEvents();
  }
  // One base tick of the machines' timers.
  void tick() {
    StateMachineTimer::tick(0);
    run();
  }
  void ticks(unsigned count) {
    for (unsigned passed = 0; passed < count; passed += HSMBaseTime) tick();
  }
  std::string state() const { return proc_->currentState()->name(); }
  void queue(Type type, StreamSession& session, int reqId = 0, uint32_t d1 = 0,
             const std::string& string1 = "", const std::string& string2 = "") {
    proc_->queueTask(StreamerTask(type, &requester(), &session, reqId, d1, 0, string1, string2));
  }
  // The simulator's lines for the packets it received.
  std::vector<std::string> received() {
    std::vector<std::string> lines;
    std::istringstream log(sim_.command("log"));
    for (std::string line; std::getline(log, line);)
      if (line.rfind("RX ", 0) == 0) lines.push_back(line.substr(line.find(" | ") + 3));
    return lines;
  }
  // Waits until the simulator has received at least count packets.
  std::vector<std::string> receivedAtLeast(size_t count) {
    std::vector<std::string> lines;
    serveUntil([&] { return (lines = received()).size() >= count; });
    return lines;
  }

  Locale locale_;
  ModuleFake sim_;
  LinkTraffic traffic_;
  // The proxy's module link goes to the fake, its relay client to the
  // authentication bridge's listener here.
  LoopbackListener acpBridge_;
  CSocketManager manager_;  // owns the links
  EventPostingModule module_{manager_, "127.0.0.1", sim_.modulePort(), acpBridge_.port()};
  TestTopLevel topLevel_;
  StreamSession streamerSession_{"Streamer", topLevel_, StreamSession::Kind::Streamer};
  StreamSession keypad_{"UI:0:1:81", topLevel_};
  RecordingStreamer streamer_;
  StreamerRecord& record = RecordingStreamer::record();
  Subscriber ui_{"UI:0:1:81"};
  Subscriber sys_{"0:0:115"};
  std::vector<std::string> subscribers_{"UI:0:1:81", "0:0:115"};
  StreamCapture taskLog_{cstrmtask};
  std::unique_ptr<SimTaskProc> proc_;
  bool addedBranch_ = false;
};

}  // namespace

TEST_F(StreamerTaskProcSimTest, PlayStreamWritesItsRegistersInOrder) {
  queue(Type::PlayStream, streamerSession_, 0, 3, "Radio One", "http://radio.example/one");
  queue(Type::DeviceName, streamerSession_);
  ASSERT_TRUE(serveUntil([&] { return proc_->recorder().calls.size() == 2 && state() == "idle"; }));
  std::vector<std::string> lines = receivedAtLeast(4);
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[0], "VW reg 78 l=9 Radio One");
  EXPECT_EQ(lines[1], "VW reg 79 l=24 http://radio.example/one");
  EXPECT_EQ(lines[2], "FW reg 80 [03 00]");
  EXPECT_EQ(lines[3].rfind("VR reg 88", 0), 0u) << lines[3];
  EXPECT_NE(taskLog_.text().find("===== TASK DONE   [Streamer]  DeviceName"), std::string::npos);
}

// The Stop key gets no answer: 20 s later the task times out, the queue is
// kept and the next task runs against the module.
TEST_F(StreamerTaskProcSimTest, UnansweredTaskTimesOutAndTheNextRuns) {
  queue(Type::SendControl, keypad_);
  queue(Type::DeviceName, keypad_);
  ASSERT_TRUE(serveUntil([&] { return received().size() == 1; }));
  ticks(1950);
  EXPECT_EQ(state(), "processing");
  tick();
  EXPECT_NE(taskLog_.text().find("===== TASK T/O    [UI:0:1:81]  SendControl"), std::string::npos);
  ASSERT_TRUE(serveUntil([&] { return state() == "idle"; }));
  EXPECT_EQ(proc_->recorder().calls,
            (std::vector<std::string>{"sendControl", "deviceName", "deviceName"}));
}

// The stand-in link here never reports a list position, so a GoBack never
// reaches the browse state: after 60 s the queue is cleared and its
// requesters answered. The module answers each Information key with a view,
// and a play view brings another key, so how many keys went out by the
// check depends on timing; all of them are Information keys.
TEST_F(StreamerTaskProcSimTest, NavigationTimeOutAnswersEveryQueuedRequester) {
  queue(Type::GetList, keypad_, 1);
  queue(Type::GoBack, keypad_, 2);
  queue(Type::SelectAbsoluteItem, keypad_, 3);
  ASSERT_TRUE(serveUntil([&] { return !received().empty(); }));
  for (const std::string& line : received()) EXPECT_EQ(line, "FW reg 72 [ba 00]");
  EXPECT_EQ(state(), "gotoBrowseView");
  ticks(6000);
  // The queued ones, then the GetList itself, which timed out before it
  // reached the module task.
  ASSERT_TRUE(serveUntil([&] { return ui_.received.size() == 3; }));
  EXPECT_EQ(ui_.events(),
            (std::vector<int>{SE::GoBackStatus, SE::SelectItemStatus, SE::GetListStatus}));
  for (const Msg& reply : ui_.received) EXPECT_EQ(reply.d1, 2);
  EXPECT_EQ(ui_.received[0].d2, 2);
  EXPECT_EQ(ui_.received[1].d2, 3);
  EXPECT_EQ(ui_.received[2].d2, 1);
  EXPECT_EQ(state(), "idle");
  EXPECT_EQ(proc_->queuedTasks(), 0u);
}

TEST_F(StreamerTaskProcSimTest, WaitForNetConnectFollowsTheModulesNetworkStatus) {
  struct Case {
    const char* status;  // register 50 as the simulator stores it
    const char* line;
  };
  const Case cases[] = {
      {"31 31", "WaitForNetConnect BridgeCo network detected! After 1 attempts."},
      {"34 32", "WaitForNetConnect BridgeCo network detected! After 2 attempts."},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(sim_.command(std::string("set 50 ") + c.status), "OK\n");
    queue(Type::WaitForNetConnect, streamerSession_);
    run();
    ASSERT_EQ(state(), "waitForNetConnect");
    // The module's answer to each poll is in before the next base tick.
    for (int tickCount = 0; state() != "idle" && tickCount < 100; ++tickCount) {
      ASSERT_TRUE(settle());
      tick();
    }
    EXPECT_EQ(state(), "idle") << c.status;
    EXPECT_NE(taskLog_.text().find(c.line), std::string::npos) << taskLog_.text();
  }
  EXPECT_TRUE(record.reportedErrors.empty());

  ASSERT_EQ(sim_.command("set 50 33 31"), "OK\n");
  queue(Type::WaitForNetConnect, streamerSession_);
  ASSERT_TRUE(serveUntil([&] { return !record.reportedErrors.empty(); }));
  EXPECT_EQ(record.reportedErrors, std::vector<int>{0});
}

TEST_F(StreamerTaskProcSimTest, CurrentStreamIsReadRegisterByRegister) {
  ASSERT_EQ(sim_.command("set 75 54 69 74 6c 65"), "OK\n");           // Title
  ASSERT_EQ(sim_.command("set 76 68 74 74 70 3a 2f 2f 78"), "OK\n");  // http://x
  ASSERT_EQ(sim_.command("set 77 05 00"), "OK\n");
  queue(Type::CurrentStreaminfo, keypad_);
  ASSERT_TRUE(serveUntil([&] { return !sys_.received.empty(); }));
  EXPECT_EQ(sys_.events(), std::vector<int>{SE::BreadCrumbChange});
  EXPECT_EQ(state(), "idle");
  EXPECT_EQ(module_.currStreamTitle(), "Title");
  EXPECT_EQ(module_.currStreamUrl(), "http://x");
  EXPECT_EQ(module_.currStreamMimeType(), 5);
}
