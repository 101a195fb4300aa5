// The Strovel object against the module fake (one case on the Python
// stand-in, sim/modulesim.py) over the real module link: the start-up lists
// by mode, the whole normal start-up in its order, and the status and
// network tasks as the module and the board see them (the module's log, the
// module info file, the network mode file and the access-point script's log
// in a device tree). Time moves by driving the state machines' base tick
// about ten times faster than the clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "DebugStreamCapture.h"
#include "DeviceRoot.h"
#include "Locale.h"
#include "LoopbackListener.h"
#include "ModuleForTest.h"
#include "ProductIdentity.h"
#include "QVBranch.h"
#include "QVTree.h"
#include "SocketManager.h"
#include "StateMachineMgr.h"
#include "StateMachineTimer.h"
#include "StreamerEvent.h"
#include "StreamerUtil.h"
#include "Strovel.h"
#include "TaskProcKit.h"
#include "Timer.h"

namespace {

using Type = StreamerTaskType;
namespace SE = StreamerEvent;

const char* const kSystem = "0:0:115";
constexpr int kHwId = 1;
const char* const kInfoFile = "/tmp/halvaine/bridgeco1";
const char* const kAccessPointLog = "/tmp/accessPoint.log";

// A task as the tests compare it.
struct Row {
  Type type;
  int d1;
  int d2;
  bool operator==(const Row& o) const { return type == o.type && d1 == o.d1 && d2 == o.d2; }
};
std::ostream& operator<<(std::ostream& os, const Row& row) {
  return os << StreamerTask::typeName(row.type) << " " << row.d1 << " " << row.d2;
}

class StrovelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!theQVTree.exists(QVPath("6"))) {
      addedBranch_ = true;
      for (const char* path : {"6", "6.6", "6.6.4", "6.6.4.0"})
        theQVTree.add(QVPath(path), new QVBranch("branch", 1), false);
    }
    std::filesystem::copy(STROVEL_SIM_DEVICE, device_.path(),
                          std::filesystem::copy_options::recursive |
                              std::filesystem::copy_options::overwrite_existing);
    std::filesystem::create_directories(device_.path() + "/tmp/halvaine");
    device_.write(kNetModeFile, "");
    ASSERT_GT(sim_->modulePort(), 0);
  }
  void TearDown() override {
    if (addedBranch_) theQVTree.remove(QVPath("6"));
  }

  void build(int mode, bool acpInstalled = true, int step = 0) {
    StartupConfig config;
    config.mode = mode;
    config.spiIp = "127.0.0.1";
    config.acpInstalled = acpInstalled;
    config.spiPort = sim_->modulePort();
    config.step = step;
    Strovel::Links links;
    links.manager = &manager_;
    links.hwId = kHwId;
    links.relayPort = acpBridge_.port();
    strovel_.reset(new Strovel(config, links));
    strovel_->subscribe(kSystem);
  }

  // Serves the link and the machines until the condition holds; false after
  // twenty seconds. With time driven, the machines' clock steps a base tick
  // (500 ms) whenever nothing is on its way between strovel and the module,
  // so a time-out comes only after every answer sent before it is in, and
  // no test waits on the wall clock for one.
  bool serveUntil(const std::function<bool()>& done, bool driveTime = true) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (!done()) {
      if (Clock::now() > deadline) return false;
      manager_.Wait(10);
      manager_.Dispatch();
      run();
      if (driveTime && sim_->caughtUp(traffic_)) {
        StateMachineTimer::tick(0);
        run();
      }
    }
    return true;
  }
  // Serves without moving time until the module has taken everything that
  // went out and its answers are in and handled.
  bool settle() {
    return serveUntil([&] { return sim_->caughtUp(traffic_); }, false);
  }
  // The simulated module's stored text of a register.
  void setText(int reg, const std::string& text) {
    std::string command = "set " + std::to_string(reg);
    char byte[4];
    for (unsigned char c : text) {
      snprintf(byte, sizeof byte, " %02x", c);
      command += byte;
    }
    ASSERT_EQ(sim_->command(command), "OK\n");
  }
  void run() {
    for (int pass = 0; pass < 4; ++pass) theStateMachineMgr().processEvents();
  }
  bool idle() { return strovel_->taskProc().isIdle() && strovel_->taskProc().queuedTasks() == 0; }
  // Runs what is queued to its end.
  bool runQueue() {
    return serveUntil([&] { return idle(); });
  }
  void queue(Type type, int d1 = 0, int d2 = 0, const std::string& string1 = "") {
    strovel_->queueTask(type, strovel_->session(), 0, d1, d2, string1);
  }

  // The simulator's log lines, from the first.
  std::vector<std::string> simLog() {
    std::vector<std::string> lines;
    std::istringstream log(sim_->command("log"));
    for (std::string line; std::getline(log, line);)
      if (line != "OK") lines.push_back(line);
    return lines;
  }
  // What the module was asked, without the keys and views of navigation,
  // the account requests and repeated network polls: the packet as the
  // simulator describes it ("FR reg 17 [00 00]" becomes "FR reg 17"), CnE
  // requests as the simulator notes them.
  std::vector<std::string> requests() {
    static const std::vector<int> kShown = {17, 37, 38, 39, 47, 50, 55, 56,  57,  58,  62,
                                            63, 73, 75, 76, 77, 88, 94, 106, 122, 229, 249};
    std::vector<std::string> shown;
    for (const std::string& line : simLog()) {
      if (line.rfind("CnE ", 0) == 0) {
        shown.push_back(line.substr(0, line.find(" (")));
        continue;
      }
      if (line.rfind("RX ", 0) != 0) continue;
      std::istringstream packet(line.substr(line.find(" | ") + 3));
      std::string label, reg;
      int number = -1;
      packet >> label >> reg >> number;
      bool wanted = false;
      for (int n : kShown) wanted = wanted || n == number;
      if (!wanted) continue;
      std::string request = label + " reg " + std::to_string(number);
      if (label == "FW") request = line.substr(line.find(" | ") + 3);
      if (!shown.empty() && shown.back() == request && number == 50) continue;
      shown.push_back(request);
    }
    return shown;
  }
  // How often the module was asked for its device name (the watchdog's
  // poll asks for it too).
  long deviceNameReads() {
    const std::vector<std::string> asked = requests();
    return std::count(asked.begin(), asked.end(), "VR reg 88");
  }
  std::vector<Msg> systemGot(int event) {
    std::vector<Msg> found;
    for (const Msg& msg : system_.received)
      if (msg.event == event) found.push_back(msg);
    return found;
  }
  // The access-point script runs detached: its log shows up a little later.
  std::string accessPointLog(const std::string& expected) {
    serveUntil([&] { return device_.read(kAccessPointLog) == expected; }, false);
    return device_.read(kAccessPointLog);
  }

  Locale locale_;
  DeviceRoot device_;
  // The case that runs on the Python stand-in over TCP, so that it and the
  // link's TCP default stay covered end to end.
  std::unique_ptr<ModuleStandIn> sim_ =
      moduleForCurrentTest({"StrovelTest.NormalStartupRunsItsListInOrderAndEndsWithTheBanner"});
  LinkTraffic traffic_;
  LoopbackListener acpBridge_;
  Subscriber system_{kSystem};
  StreamCapture taskLog_{cstrmtask};
  std::unique_ptr<Strovel> strovel_;
  // Destroyed first: it deletes the module link's sockets.
  CSocketManager manager_;
  bool addedBranch_ = false;
};

std::vector<Row> rowsOf(const std::vector<StreamerTask>& tasks) {
  std::vector<Row> rows;
  for (const StreamerTask& task : tasks)
    rows.push_back({task.type(), static_cast<int>(task.d1()), static_cast<int>(task.d2())});
  return rows;
}

}  // namespace

TEST_F(StrovelTest, StartupListsByModeAndRecord) {
  build(StartupAccessPointStep);
  const std::vector<Row> normal = {
      {Type::ModuleStatus, 0, 0},    {Type::SendControl, 2, 0},
      {Type::ModuleVersion, 0, 0},   {Type::ModuleVersion, 2, 0},
      {Type::ModuleVersion, 1, 0},   {Type::ModuleVersion, 3, 0},
      {Type::GetWiFiCfg, 2, 0},      {Type::GetWiFiCfg, 6, 0},
      {Type::GetWiFiCfg, 1, 0},      {Type::WaitForNetConnect, 0, 0},
      {Type::AccountStatus, 2, 0},   {Type::AccountStatus, 5, 0},
      {Type::LinesPerPage, 40, 0},   {Type::GoHome, 0, 0},
      {Type::GoToPlayView, 0, 0},    {Type::InitAirplay, 0, 0},
      {Type::StartSpotify, 0, 0},    {Type::GetNetworkCfg, 2, 0},
      {Type::GetNetworkCfg, 3, 0},   {Type::GetNetworkCfg, 4, 0},
      {Type::GetNetworkCfg, 5, 0},   {Type::GetNetworkCfg, 6, 0},
      {Type::GetNetworkCfg, 7, 0},   {Type::DeviceName, 0, 0},
      {Type::DevAttachStatus, 0, 0}, {Type::CurrentStreaminfo, 0, 0},
      {Type::SendControl, 6, 0},     {Type::StreamerInitDone, 0, 0},
  };
  std::vector<Row> withoutCoprocessor = normal;
  withoutCoprocessor.erase(withoutCoprocessor.begin() + 15);
  struct Case {
    int mode;
    bool acp;
    int step;
    std::vector<Row> rows;
  };
  const Case cases[] = {
      {StartupNormal, true, 0, normal},
      {StartupNormal, false, 0, withoutCoprocessor},
      {StartupPostUpdate, true, 0, {{Type::ModuleStatus, 0, 0}, {Type::Update, 3, 0}}},
      {StartupPreUpdate,
       true,
       1,
       {{Type::ModuleStatus, 0, 0},
        {Type::ModuleVersion, 0, 0},
        {Type::ModuleVersion, 2, 0},
        {Type::ModuleVersion, 1, 0},
        {Type::ModuleVersion, 3, 0},
        {Type::Update, 4, 1}}},
      {StartupAccessPointStep, true, 0, {{Type::ModuleStatus, 0, 0}}},
      {StartupFactoryInit, true, 1, {{Type::ModuleStatus, 0, 0}}},
      {StartupSetNetworkMode, true, 0, {{Type::ModuleStatus, 0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("mode " + std::to_string(c.mode) + (c.acp ? " with" : " without") +
                 " coprocessor");
    StartupConfig config;
    config.mode = c.mode;
    config.acpInstalled = c.acp;
    config.step = c.step;
    const std::vector<StreamerTask> tasks = strovel_->startupTasks(config);
    EXPECT_EQ(rowsOf(tasks), c.rows);
    for (const StreamerTask& task : tasks) {
      EXPECT_EQ(task.pSession(), &strovel_->session());
      EXPECT_EQ(task.pStreamer(), strovel_.get());
      EXPECT_EQ(task.reqID(), 0);
      EXPECT_TRUE(task.string1().empty() && task.string2().empty());
    }
  }
}

TEST_F(StrovelTest, WiresTheStreamerToItsProcessorAndModule) {
  build(StartupAccessPointStep);
  EXPECT_EQ(theBcModule(), &strovel_->bcModule());
  EXPECT_EQ(strovel_->taskProc().bcModule(), &strovel_->bcModule());
  EXPECT_EQ(&theStreamer(), strovel_.get());
  EXPECT_EQ(STREAMER_TaskServices().session(), &strovel_->session());
  // The access-point step queues ModuleStatus only; it waits for the loop.
  // The processor first waits for the module to say it has started and
  // asks what it plays (its view, and the status behind it), then the task
  // reads the status.
  EXPECT_EQ(strovel_->taskProc().queuedTasks(), 1u);
  ASSERT_TRUE(runQueue());
  EXPECT_EQ(requests(), (std::vector<std::string>{"FR reg 17", "FR reg 17", "FR reg 17"}));
  strovel_.reset();
  EXPECT_EQ(theBcModule(), nullptr);
}

TEST_F(StrovelTest, NormalStartupRunsItsListInOrderAndEndsWithTheBanner) {
  // Version texts in the module's long layout; the first letter names the kind.
  setText(38, "B01.04.00 build 7");
  setText(37, "IIMG 2.14.3  0402050462976");
  setText(39, "CCNE 3.1.7   0301016909060");
  build(StartupNormal);
  ASSERT_TRUE(serveUntil([&] { return !systemGot(SE::StreamerReady).empty(); }));
  // The wait for the module's start, the read behind the view that asks
  // what it plays, ModuleStatus, and the answer each control ends on (the
  // Stop first, the mute-off last).
  const std::vector<std::string> expected = {
      "FR reg 17",
      "FR reg 17",
      "FR reg 17",
      "FR reg 17",
      "VR reg 38",
      "VR reg 37",
      "VR reg 39",
      "CnE read cneGroup/VendorVersion",
      "CnE read Application/NetIF/mode",
      "VR reg 94",
      "FR reg 106",
      "FR reg 50",
      "FW reg 73 [00 28]",
      "FR reg 229",
      "FW reg 229 [02 00]",
      "FW reg 249 [01 00]",
      "FR reg 55",
      "VR reg 56",
      "VR reg 57",
      "VR reg 58",
      "VR reg 62",
      "VR reg 63",
      "VR reg 88",
      "FR reg 122",
      "VR reg 75",
      "VR reg 76",
      "FR reg 77",
      "FR reg 17",
  };
  EXPECT_EQ(requests(), expected);
  const std::string banner =
      "=======================================================================\n"
      "===============                                         ===============\n"
      "===============     Streamer Initialization is Done     ===============\n"
      "===============                                         ===============\n"
      "=======================================================================\n";
  EXPECT_NE(taskLog_.text().find(banner), std::string::npos) << taskLog_.text();
  // The versions went to the module info file, and the network results to
  // every subscriber.
  EXPECT_EQ(device_.read(kInfoFile),
            "BSL=01.04.00\nIMG=0402.03020100\nCNE=0301.01020304\nVND=V4.2.1\n");
  EXPECT_EQ(device_.read(kNetModeFile), "wireless");
  ASSERT_EQ(systemGot(SE::BcDNS2Status).size(), 1u);
  EXPECT_EQ(systemGot(SE::BcDNS2Status)[0].sData, "8.8.8.8");
  ASSERT_EQ(systemGot(SE::BcDHCPStatus).size(), 1u);
  EXPECT_EQ(systemGot(SE::BcDHCPStatus)[0].d1, 1);
  ASSERT_EQ(systemGot(SE::DeviceNameStatus).size(), 1u);
  EXPECT_EQ(systemGot(SE::DeviceNameStatus)[0].sData, "Streamer");
}

TEST_F(StrovelTest, WithoutTheCoprocessorThereIsNoAcpSessionTraffic) {
  build(StartupNormal, false);
  ASSERT_TRUE(serveUntil([&] { return !systemGot(SE::StreamerReady).empty(); }));
  for (const std::string& line : simLog())
    EXPECT_EQ(line.find("reg 229"), std::string::npos) << line;
}

// A module still starting is read once and then waited for: its own report
// that it has started ends the wait, and the start-up list goes on (the
// status read behind its view, then the task's own read).
TEST_F(StrovelTest, TheStartWaitsForTheReadyStatusWithoutAskingAgain) {
  sim_->command("set 17 20 00");
  build(StartupAccessPointStep);
  ASSERT_TRUE(serveUntil([&] { return !simLog().empty() && requests().size() == 1; }, false));
  ASSERT_TRUE(settle());  // the answer is in; nothing ends the wait meanwhile
  EXPECT_FALSE(idle());
  EXPECT_EQ(requests().size(), 1u);
  sim_->command("set 17 21 00");
  sim_->command("packet 0 17 21 00");
  ASSERT_TRUE(runQueue());
  EXPECT_EQ(requests(), (std::vector<std::string>{"FR reg 17", "FR reg 17", "FR reg 17"}));
}

// The bridge closes the module link: the Streamer's task waiting for the
// module is kept, and a task queued while it is down waits behind it. Once
// the link is back (half a second later) the module's Device Status is read
// before anything else; then both run, the kept one asked again.
TEST_F(StrovelTest, ALostModuleLinkKeepsTheTasksAndItsReturnRunsTheHeldOnesAndReadsTheStatus) {
  auto* fake = dynamic_cast<ModuleFake*>(sim_.get());
  ASSERT_NE(fake, nullptr);
  TIMER_Init();
  build(StartupAccessPointStep);
  ASSERT_TRUE(runQueue());
  queue(Type::DeviceName);
  fake->closeLink();
  ASSERT_TRUE(serveUntil([&] { return !strovel_->bcModule().isModuleLinkUp(); }, false));
  run();
  EXPECT_EQ(strovel_->taskProc().queuedTasks(), 1u) << "kept";
  const long namesRead = deviceNameReads();
  queue(Type::DeviceName);
  run();
  EXPECT_EQ(strovel_->taskProc().queuedTasks(), 2u) << "a task queued with the link down waits";
  for (int tick = 0; tick < BcLinkRetry::kFirstPause; ++tick) {
    TIMER_Tick();
    TIMER_MainTimerUpdate();
  }
  EXPECT_TRUE(strovel_->bcModule().isModuleLinkUp());
  ASSERT_TRUE(runQueue());
  // The start's three reads (the wait's, the one behind the view asked
  // for the module's report, the task's), the return's two, then the held
  // tasks in order.
  EXPECT_EQ(requests(),
            (std::vector<std::string>{"FR reg 17", "FR reg 17", "FR reg 17", "FR reg 17",
                                      "FR reg 17", "VR reg 88", "VR reg 88"}));
  EXPECT_EQ(deviceNameReads(), namesRead + 2);
}

// The system machine hears each time whether the module can be reached now
// (the service restore's time limit counts only then): the power and the
// link going, the link coming back while the module is still powered
// down, then the power.
TEST_F(StrovelTest, TheSystemMachineHearsWhetherTheModuleCanBeReached) {
  auto* fake = dynamic_cast<ModuleFake*>(sim_.get());
  ASSERT_NE(fake, nullptr);
  TIMER_Init();
  build(StartupAccessPointStep);
  ASSERT_TRUE(runQueue());
  auto reach = [&] {
    run();
    std::vector<int> told;
    for (const Msg& msg : systemGot(SE::ModuleReach)) told.push_back(msg.d1);
    return told;
  };
  strovel_->powerDown();
  EXPECT_EQ(reach(), std::vector<int>{0});
  fake->closeLink();
  ASSERT_TRUE(serveUntil([&] { return !strovel_->bcModule().isModuleLinkUp(); }, false));
  EXPECT_EQ(reach(), (std::vector<int>{0, 0}));
  for (int tick = 0; tick < BcLinkRetry::kFirstPause; ++tick) {
    TIMER_Tick();
    TIMER_MainTimerUpdate();
  }
  ASSERT_TRUE(strovel_->bcModule().isModuleLinkUp());
  EXPECT_EQ(reach(), (std::vector<int>{0, 0, 0})) << "still powered down";
  strovel_->powerUp();
  EXPECT_EQ(reach(), (std::vector<int>{0, 0, 0, 1}));
}

// A keypad goes MENU, Back, Back eight times over while the module link is
// down: each MENU opens the top menu at once and each Back out of it to now
// playing asks for the module's play view. Nothing of it waits for the
// link: once the link is back and the module has started, the keypad's next
// MENU is answered at once, and none of the play views asked during the
// loss runs.
TEST_F(StrovelTest, AKeypadsPressesDuringALinkLossDoNotRunOnceTheLinkIsBack) {
  auto* fake = dynamic_cast<ModuleFake*>(sim_.get());
  ASSERT_NE(fake, nullptr);
  TIMER_Init();
  build(StartupAccessPointStep);
  ASSERT_TRUE(runQueue());
  const char* const keypadName = "0:3:5";
  StreamSession keypad(keypadName, *strovel_);
  Subscriber ui(keypadName);
  fake->closeLink();
  ASSERT_TRUE(serveUntil([&] { return !strovel_->bcModule().isModuleLinkUp(); }, false));
  run();
  constexpr int kRounds = 8;
  for (int round = 1; round <= kRounds; ++round) {
    strovel_->queueTask(Type::GoHome, keypad, round);
    strovel_->goToPlayView(0, keypad);
    strovel_->goToPlayView(0, keypad);
  }
  run();
  EXPECT_EQ(strovel_->taskProc().queuedTasks(), 0u);
  ASSERT_EQ(ui.received.size(), static_cast<size_t>(kRounds));
  for (const Msg& msg : ui.received) {
    EXPECT_EQ(msg.event, SE::GoHomeStatus);
    EXPECT_EQ(msg.d1, MenuReply_Done);
  }

  for (int tick = 0; tick < BcLinkRetry::kFirstPause; ++tick) {
    TIMER_Tick();
    TIMER_MainTimerUpdate();
  }
  ASSERT_TRUE(strovel_->bcModule().isModuleLinkUp());
  // Back, the module says it has started (a MENU before that opens the top
  // menu at once, without a task).
  ASSERT_TRUE(serveUntil([&] { return strovel_->bcModule().hasStarted(); }, false));
  ui.received.clear();
  const std::string before = taskLog_.text();
  strovel_->queueTask(Type::GoHome, keypad, 100);
  ASSERT_TRUE(runQueue());
  const std::string after = taskLog_.text().substr(before.size());
  const std::string keypadTask = std::string("===== TASK START  [") + keypadName + "]  ";
  EXPECT_EQ(after.find(keypadTask), std::string::npos) << after;
  ASSERT_EQ(ui.received.size(), 1u);
  EXPECT_EQ(ui.received[0].event, SE::GoHomeStatus);
  EXPECT_EQ(ui.received[0].d2, 100);
}

// The board powers the module down while the Streamer's task waits for its
// answer: the task is kept, the view the link held is forgotten, and a task
// queued while powered down waits. Power back, the system machine is told
// to resume the stream, the play view is restored first and the held tasks
// then ask the module, the kept one again.
TEST_F(StrovelTest, PowerDownEndsTheTasksAndPowerUpRestoresThePlayViewThenResumes) {
  build(StartupAccessPointStep);
  ASSERT_TRUE(runQueue());
  ASSERT_EQ(sim_->command("silence 3600"), "OK\n");
  queue(Type::DeviceName);
  ASSERT_TRUE(serveUntil([&] { return deviceNameReads() == 1; }, false));
  StreamCapture processorLog(cstrmproc);
  ASSERT_FALSE(strovel_->poweredDown());
  strovel_->powerDown();
  run();
  EXPECT_TRUE(strovel_->poweredDown());
  EXPECT_TRUE(strovel_->taskProc().isIdle());
  EXPECT_EQ(strovel_->taskProc().queuedTasks(), 1u) << "kept";
  EXPECT_FALSE(strovel_->bcModule().isReachable());
  EXPECT_EQ(strovel_->bcModule().viewType(), BC_VIEW_UNKNOWN);
  ASSERT_EQ(sim_->command("silence 0"), "OK\n");
  queue(Type::DeviceName);
  run();
  EXPECT_EQ(strovel_->taskProc().queuedTasks(), 2u) << "a task queued powered down waits";

  EXPECT_TRUE(systemGot(SE::ResumePlayback).empty());
  strovel_->powerUp();
  EXPECT_FALSE(strovel_->poweredDown());
  ASSERT_TRUE(runQueue());
  EXPECT_EQ(systemGot(SE::ResumePlayback).size(), 1u) << "the system machine resumes the stream";
  EXPECT_EQ(deviceNameReads(), 3);
  const std::string log = processorLog.finish();
  const size_t lost = log.find("module lost: 1 of 1 tasks kept");
  const size_t playView = log.find("Set BC to PlayView");
  EXPECT_NE(lost, std::string::npos) << log;
  EXPECT_NE(playView, std::string::npos) << log;
  EXPECT_LT(lost, playView) << log;
  const std::string tasks = taskLog_.text();
  // Nothing is in hand once the module is lost.
  const size_t playViewStart = tasks.rfind("===== TASK START  []  GoToPlayView (for None)\n");
  ASSERT_NE(playViewStart, std::string::npos) << tasks;
  EXPECT_LT(playViewStart, tasks.rfind("===== TASK START  [Streamer]  DeviceName\n")) << tasks;
}

// The Streamer's own session mirrors the path the module was walked to;
// once the module has gone (its link, or the power), it may come back at
// its home list, so the session goes back to a top level without the GoTo
// of any source: a keypad's next browse walks the module again.
TEST_F(StrovelTest, TheStreamersSessionForgetsTheModulesPathWhenTheModuleGoes) {
  auto* fake = dynamic_cast<ModuleFake*>(sim_.get());
  ASSERT_NE(fake, nullptr);
  TIMER_Init();
  build(StartupAccessPointStep);
  ASSERT_TRUE(runQueue());
  for (bool power : {false, true}) {
    SCOPED_TRACE(power ? "power" : "link");
    queue(Type::GoTo, StreamSource_InternetRadio);
    ASSERT_TRUE(runQueue());
    StreamSession& own = strovel_->session();
    ASSERT_FALSE(own.atTop());
    ASSERT_EQ(own.topContext().bcCmd().cmd(), BcNavCmd::eBcCmd_GoTo);
    if (power) {
      strovel_->powerDown();
    } else {
      fake->closeLink();
      ASSERT_TRUE(serveUntil([&] { return !strovel_->bcModule().isModuleLinkUp(); }, false));
    }
    EXPECT_TRUE(own.atTop());
    EXPECT_EQ(own.topContext().bcCmd().cmd(), BcNavCmd::eBcCmd_None);
    if (power) {
      strovel_->powerUp();
    } else {
      for (int tick = 0; tick < BcLinkRetry::kFirstPause; ++tick) {
        TIMER_Tick();
        TIMER_MainTimerUpdate();
      }
    }
    ASSERT_TRUE(strovel_->bcModule().isReachable());
    ASSERT_TRUE(runQueue());
  }
}

// The module watchdog's poll. A module that stays silent is asked once and
// the poll ends by its time-out with no answer, which the watchdog acts on.
// A poll in flight when the board powers the module down is abandoned with
// everything else the module was asked; it is asked again once power is
// back, after the play view the power-up restores, and the answer reaches
// the watchdog.
TEST_F(StrovelTest, AWatchdogPollLostWithThePowerIsAskedAgain) {
  build(StartupAccessPointStep);
  ASSERT_TRUE(runQueue());
  ASSERT_EQ(sim_->command("silence 3600"), "OK\n");
  strovel_->pollModule();
  ASSERT_TRUE(runQueue());
  EXPECT_EQ(deviceNameReads(), 1);
  EXPECT_NE(taskLog_.text().find("===== TASK T/O    [Streamer]  WdPollModule"), std::string::npos);
  EXPECT_TRUE(systemGot(SE::WdPollResponse).empty());

  strovel_->pollModule();
  ASSERT_TRUE(serveUntil([&] { return deviceNameReads() == 2; }, false));
  strovel_->powerDown();
  strovel_->powerUp();
  ASSERT_EQ(sim_->command("silence 0"), "OK\n");
  ASSERT_TRUE(serveUntil([&] { return !systemGot(SE::WdPollResponse).empty(); }));
  EXPECT_EQ(deviceNameReads(), 3);
  ASSERT_TRUE(runQueue());
  ASSERT_EQ(systemGot(SE::WdPollResponse).size(), 1u);
  EXPECT_EQ(systemGot(SE::WdPollResponse)[0].d1, 1);
}

TEST_F(StrovelTest, NetworkModeSwitchesTheAccessPointAndTheBoard) {
  build(StartupAccessPointStep);
  ASSERT_TRUE(runQueue());
  struct Case {
    int d2;
    const char* mode;
    const char* accessPointLog;  // all lines so far
  };
  const Case cases[] = {
      {1, "wireless", ""},
      {0, "wired", "stop\n"},
      {2, "wired", "stop\nstop\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("SetWiFiCfg 2, " + std::to_string(c.d2));
    strovel_->setWiFiCfgValue(2, c.d2);
    ASSERT_TRUE(runQueue());
    // The task ends on its write; the simulator applies it when it reads the
    // packet, which on a loaded machine can come a little later.
    const std::string entry = std::string(c.mode) + "\nOK\n";
    serveUntil([&] { return sim_->command("entry Application/NetIF/mode") == entry; }, false);
    EXPECT_EQ(sim_->command("entry Application/NetIF/mode"), entry);
    EXPECT_EQ(device_.read(kNetModeFile), c.mode);
    EXPECT_EQ(accessPointLog(c.accessPointLog), c.accessPointLog);
  }
}

// The task ends on the module's Wi-Fi report that follows its key.
TEST_F(StrovelTest, AccessPointWaitsForTheModulesReport) {
  build(StartupAccessPointStep);
  ASSERT_TRUE(runQueue());
  const struct {
    int d2;
    const char* key;
    char connected;
  } cases[] = {{5, "FW reg 72 [9d 00]", 1}, {0, "FW reg 72 [9f 00]", 0}};
  for (const auto& c : cases) {
    strovel_->setWiFiCfgValue(1, c.d2);
    ASSERT_TRUE(runQueue());
    EXPECT_NE(sim_->command("log").find(c.key), std::string::npos);
    EXPECT_EQ(strovel_->bcModule().wifiState().cnxnStatus(), c.connected);
  }
}

TEST_F(StrovelTest, AirPlayPasswordReachesTheModuleAndShowsOnlyTheMask) {
  build(StartupAccessPointStep);
  ASSERT_TRUE(runQueue());
  QVAirPlayPassword password(strovel_.get(), &strovel_->session(),
                             [&](const StreamerTask& task) { strovel_->queueOnTaskProc(task); });
  const bool check = true;
  password.set("open sesame", check);
  ASSERT_TRUE(runQueue());
  EXPECT_EQ(sim_->command("entry AirTunes/Password"), "open sesame\nOK\n");
  std::string shown;
  password.get(shown);
  EXPECT_EQ(shown, QVAirPlayPassword::kMask);
  ASSERT_EQ(systemGot(SE::AirPlayPasswordChanged).size(), 1u);
  EXPECT_EQ(systemGot(SE::AirPlayPasswordChanged)[0].sData, QVAirPlayPassword::kMask);
  EXPECT_EQ(taskLog_.text().find("open sesame"), std::string::npos);
}

// Connected to a network the open survey does not list: the module is asked
// once more, by name, and the list goes out after the second result with
// every access point once.
TEST_F(StrovelTest, SiteSurveyAsksAgainForTheNetworkItIsOn) {
  sim_->command("set 106 00 40");
  build(StartupAccessPointStep);
  for (int item : {1, 5, 6, 10}) queue(Type::GetWiFiCfg, item);
  ASSERT_TRUE(runQueue());
  std::vector<std::string> surveys;
  for (const std::string& line : simLog())
    if (line.rfind("site survey", 0) == 0) surveys.push_back(line);
  EXPECT_EQ(surveys, (std::vector<std::string>{"site survey: 2 access points",
                                               "site survey for HomeNet: 3 access points"}));
  const std::vector<Msg> results = systemGot(SE::WiFiStatus);
  ASSERT_EQ(results.size(), 3u);  // items 1, 6 and 10; item 5 posts nothing
  EXPECT_EQ(results[0].d1, 1);
  EXPECT_EQ(results[0].d2, 1);
  EXPECT_EQ(results[1].sData, "HomeNet");
  const std::string& json = results[2].sData;
  EXPECT_EQ(results[2].d1, 10);
  for (const char* ssid : {"\"HomeNet\"", "\"Cafe\"", "\"Library\""}) {
    const size_t first = json.find(ssid);
    EXPECT_NE(first, std::string::npos) << ssid << " in " << json;
    EXPECT_EQ(json.find(ssid, first + 1), std::string::npos) << ssid << " twice in " << json;
  }

  // The repeat belongs to one survey: the next one asks twice again.
  queue(Type::GetWiFiCfg, 10);
  ASSERT_TRUE(runQueue());
  EXPECT_EQ(systemGot(SE::WiFiStatus).size(), 4u);
  size_t named = 0;
  for (const std::string& line : simLog()) named += line.rfind("site survey for HomeNet", 0) == 0;
  EXPECT_EQ(named, 2u);
}

TEST_F(StrovelTest, NetworkItemsReachEverySubscriber) {
  build(StartupAccessPointStep);
  for (int item = 1; item <= 7; ++item) queue(Type::GetNetworkCfg, item);
  for (int item : {2, 4, 7, 8, 9}) queue(Type::GetWiFiCfg, item);
  ASSERT_TRUE(runQueue());
  struct Expected {
    int event;
    int d1;
    int d2;
    const char* text;
  };
  const Expected expected[] = {
      {SE::BcMACStatus, 0, 0, "00:1B:2C:3D:4E:60"},
      {SE::BcDHCPStatus, 1, 0, ""},
      {SE::BcIpAddressStatus, 0, 0, "192.168.1.30"},
      {SE::BcNetMaskStatus, 0, 0, "255.255.255.0"},
      {SE::BcDefGatewayStatus, 0, 0, "192.168.1.1"},
      {SE::BcDNS1Status, 0, 0, "192.168.1.1"},
      {SE::BcDNS2Status, 0, 0, "8.8.8.8"},
      {SE::WiFiStatus, 2, 1, ""},
      {SE::WiFiStatus, 4, 1, ""},
      {SE::WiFiStatus, 7, 0, "WPA2PSK"},
      {SE::WiFiStatus, 8, 0, "AES"},
      {SE::WiFiStatus, 9, 0, "home-pass-phrase"},
  };
  // The answers to the tasks, among the module's own reports (its Wi-Fi
  // news, and what it plays, which it reports once it has started).
  std::vector<Msg> results;
  for (const Msg& msg : system_.received) {
    const bool answer = std::any_of(std::begin(expected), std::end(expected),
                                    [&msg](const Expected& e) { return e.event == msg.event; });
    if (answer) results.push_back(msg);
  }
  ASSERT_EQ(results.size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(i);
    const Msg& got = results[i];
    EXPECT_EQ(got.event, expected[i].event);
    EXPECT_EQ(got.d1, expected[i].d1);
    EXPECT_EQ(got.d2, expected[i].d2);
    EXPECT_EQ(got.sData, expected[i].text);
  }
  EXPECT_EQ(device_.read(kNetModeFile), "wireless");
}

// The profile text carries the pass phrase: no log line shows it.
TEST_F(StrovelTest, WiFiProfileIsAppliedAndItsPassPhraseNeverLogged) {
  build(StartupAccessPointStep);
  ASSERT_TRUE(runQueue());
  queue(Type::GetWiFiCfg, 2);  // the module is on Wi-Fi
  strovel_->queueTask(Type::SetWiFiCfg, strovel_->session(), 0, 3, 0, "Office|WPA2|aes|hunter22");
  strovel_->queueTask(Type::GetWiFiCfg, strovel_->session(), 0, 6, 0, "x|y|z|hunter22|w");
  ASSERT_TRUE(runQueue());
  const std::string log = taskLog_.text();
  EXPECT_NE(log.find("setWiFiCfg() d1_=3 , d2_=0 , s1_=Office|WPA2|aes|********"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("s1_=x|y|z|********|w"), std::string::npos) << log;
  EXPECT_EQ(log.find("hunter22"), std::string::npos);
  std::vector<std::string> writes;
  for (const std::string& line : simLog())
    if (line.rfind("RX ", 0) == 0 && (line.find("| VW reg 9") != std::string::npos ||
                                      line.find("| VW reg 10") != std::string::npos))
      writes.push_back(line.substr(line.find("| ") + 2));
  EXPECT_EQ(writes, (std::vector<std::string>{"VW reg 94 l=6 Office", "VW reg 92 l=7 WPA2PSK",
                                              "VW reg 101 l=3 AES", "VW reg 102 l=8 hunter22"}));
  EXPECT_EQ(accessPointLog("stop\n"), "stop\n") << "the module is on Wi-Fi: the access point stops";
}

TEST_F(StrovelTest, FormatVersion) {
  build(StartupAccessPointStep);
  struct Case {
    const char* raw;
    int kind;
    const char* text;
  };
  const Case cases[] = {
      {"01.04.00 build 7", 1, "01.04.00"},
      {"1.4.0", 1, "1.4.0"},
      {"IMG 2.14.3  040250462976", 0, "0402.03020100"},
      {"IMG 2.14.3  04", 0, "04.00000000"},  // the number part is missing
      {"IMG 2.14.3", 0, "X.00000000"},
      {"IMG 2.14.3  0402beta", 0, "0402.00000000"},
      {"IMG 2.14.3  040299999999999", 0, "0402.00000000"},  // beyond 32 bits
      {"IMG 2.14.3  04024294967295", 0, "0402.255255255255"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(BcModuleStreamerTask::formatVersion(c.raw, c.kind), c.text) << c.raw;
}

TEST_F(StrovelTest, InfoFileKeepsOtherLinesInTheirOrder) {
  build(StartupAccessPointStep);
  BcModuleStreamerTask& task = strovel_->taskProc().bcModuleTask();
  task.writeInfoFile("IMG", "1.0");
  EXPECT_EQ(device_.read(kInfoFile), "IMG=1.0\n");
  device_.write(kInfoFile, "IMG=old\n\nBSL=1\nNOTE kept\n");
  task.writeInfoFile("IMG", "2.0");
  task.writeInfoFile("VND", "V9");
  EXPECT_EQ(device_.read(kInfoFile), "IMG=2.0\nBSL=1\nNOTE kept\nVND=V9\n");
  // Without its folder the file is not written, and nothing fails.
  std::filesystem::remove_all(device_.path() + "/tmp/halvaine");
  task.writeInfoFile("IMG", "3.0");
  EXPECT_FALSE(device_.exists(kInfoFile));
}
