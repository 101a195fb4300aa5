// The one-shot set-up states of the system machine: the access-point steps,
// setting the network mode and factory initialisation, with what each asks of
// the Streamer and the module, when it ends the process and with which
// status. Time moves by driving the machines' base tick.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "DebugStreamCapture.h"
#include "DeviceRoot.h"
#include "ProductIdentity.h"
#include "QVInteger.h"
#include "QVTree.h"
#include "StateMachineTimer.h"
#include "StdoutCapture.h"
#include "StreamerEvent.h"
#include "StreamerTask.h"
#include "SysProxy.h"
#include "Timer.h"
#include "TreeFixture.h"
#include "dbstrm.h"

namespace {

// What the states asked for, one line per call, in order.
std::vector<std::string> calls;
// The module's settings writes end only when a test says (heldWrites).
bool holdWrites = false;
std::function<void()> heldWrites;

void record(const std::string& call) { calls.push_back(call); }

const SetupServices kRecordingSetup = {
    [](int item, int value) {
      record("SetWiFiCfg " + std::to_string(item) + " " + std::to_string(value));
    },
    [] { record("clearTaskQueue"); },
    [] { record("resetNetworkSettings"); },
    [] { record("syncHostName"); },
    [](const std::string& name) { record("setDeviceName " + name); },
    [] { record("hcrCtl"); },
    [](const std::map<std::string, std::string>& settings, std::function<void()> written) {
      for (const auto& [path, value] : settings) record("write " + path + "=" + value);
      if (holdWrites)
        heldWrites = std::move(written);
      else
        written();
    },
    [](const std::string& command) { record("spawn " + command); },
    [](int status) { record("exitOnTaskTimeOut " + std::to_string(status)); },
    [](int status) { record("end " + std::to_string(status)); },
};

// A software timer of another part of the program.
bool otherTimerRan = false;
void noteOtherTimer(uint16_t) { otherTimerRan = true; }

// The software clock, which stands still otherwise, moves on by ticks of
// 10 ms; the timers that fall due run.
void clockTicks(unsigned count) {
  for (unsigned passed = 0; passed < count; ++passed) {
    TIMER_Tick();
    TIMER_MainTimerUpdate();
  }
}

void recordTask(StrovelSysProxy&, StreamerTaskType type, int, int) {
  record(std::string("queue ") + StreamerTask::typeName(type));
}

bool wirelessModule = false;

class TestProxy : public CSysProxy {
 public:
  TestProxy(int mode, int step) : CSysProxy(1, 0, config(mode, step)) {}
  std::string state() const { return currentState()->name(); }
  // Dispatches what the machine posted to itself, until nothing is left.
  void pump() {
    Msg msg;
    while (pop(msg)) HSM::dispatch(&msg);
  }
  void handle(const Msg& msg) {
    HSM::dispatch(&msg);
    pump();
  }
  // Base ticks of 500 ms for the given ticks of 10 ms.
  void ticks(unsigned count) {
    for (unsigned passed = 0; passed < count; passed += HSMBaseTime) {
      StateMachineTimer::tick(0);
      pump();
    }
  }

 private:
  static StartupConfig config(int mode, int step) {
    StartupConfig c;
    c.mode = mode;
    c.step = step;
    return c;
  }
};

struct SysProxySetupTest : ::testing::Test {
  void SetUp() override {
    TIMER_Init();
    calls.clear();
    holdWrites = false;
    heldWrites = nullptr;
    wirelessModule = false;
    savedSetup_ = SYSPROXY_InstallSetupServices(kRecordingSetup);
    SysProxyServices services = SYSPROXY_Services();
    services.queueTask = recordTask;
    services.isWirelessModule = [] { return wirelessModule; };
    saved_ = SYSPROXY_InstallServices(services);
    PRODUCT_InstallHostNameSource({[](char* buffer, size_t size) {
      std::snprintf(buffer, size, "%s", "OrvlnN6-0A1B2C");
      return 0;
    }});
    root_.write("/opt/halvaine/conf/pandora_partner_password",
                "P4rtnerP4ssw0rdP4rtnerP4ssw0rd12\n");
    TreeFixture::addBranches("6.6.4.0.0");
    TreeFixture::addBranches("11.7.0");
    theQVTree.add(QVPath("11.0"), new QVInteger(3, "status", 0, 4, 0, 0x7fffffff), false);
    theQVTree.add(QVPath("11.7.0"), new QVInteger(1, "language", 0, 1, 0, 7), false);
  }
  void TearDown() override {
    SYSPROXY_InstallSetupServices(savedSetup_);
    SYSPROXY_InstallServices(saved_);
    PRODUCT_InstallHostNameSource({gethostname});
    theQVTree.remove(QVPath("6"));
    theQVTree.remove(QVPath("11"));
  }

  // The calls since the last take.
  static std::vector<std::string> take() {
    std::vector<std::string> taken;
    taken.swap(calls);
    return taken;
  }

  DeviceRoot root_;
  SetupServices savedSetup_{};
  SysProxyServices saved_{};
};

const std::string kEnd0 = "end 0";
const std::string kEndTimedOut = "end " + std::to_string(kExitModuleTimedOut);
const std::string kTimeOutExit = "exitOnTaskTimeOut " + std::to_string(kExitModuleTimedOut);

TEST_F(SysProxySetupTest, AccessPointStepsAtStart) {
  const std::string script = root_.path() + "/etc/init.d/accessPoint";
  struct Case {
    int step;
    std::vector<std::string> atStart;
    const char* logged;
  } cases[] = {
      // The network reset is a key: the process ends 2 s later, no script.
      {3,
       {kTimeOutExit, "clearTaskQueue", "resetNetworkSettings"},
       "Access Point Setup: Setting Network Reset Register"},
      {0,
       {kTimeOutExit, "SetWiFiCfg 2 0", "queue StreamerInitDone"},
       "Access Point Setup: Wired detected, setting wired mode"},
      {5,
       {kTimeOutExit, "syncHostName", "queue StreamerInitDone"},
       "Access Point Setup: Setting AP Register"},
      // These keep the system running.
      {1,
       {"clearTaskQueue", "SetWiFiCfg 2 1", "spawn " + script + " wired"},
       "Access Point Setup: Setting Wireless Mode Register"},
      {7, {}, "Access Point Setup: Unknown Step: 7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    StreamCapture log(cstreamer);
    TestProxy proxy(StartupAccessPointStep, c.step);
    proxy.start();
    proxy.pump();
    EXPECT_EQ("accessPointSetup", proxy.state());
    EXPECT_EQ(c.atStart, take());
    const std::string text = log.finish();
    EXPECT_NE(std::string::npos,
              text.find("Access Point Setup: Step = " + std::to_string(c.step) + " onStart"));
    EXPECT_NE(std::string::npos, text.find(c.logged)) << text;
    if (c.step == 3) {
      proxy.ticks(150);
      EXPECT_TRUE(take().empty());
      proxy.ticks(50);
      EXPECT_EQ(std::vector<std::string>{kEnd0}, take());
    } else {
      proxy.ticks(CSysProxy::kSetupWaitTicks * 2);
      const std::vector<std::string> later = take();
      // The steps that queued tasks give up on tasks that never ran.
      if (c.step == 0 || c.step == 5)
        EXPECT_EQ(std::vector<std::string>{kEndTimedOut}, later);
      else
        EXPECT_TRUE(later.empty());
    }
  }
}

TEST_F(SysProxySetupTest, QueuedStepEndsWellOnceItsTasksHaveRun) {
  for (int step : {0, 5}) {
    TestProxy proxy(StartupAccessPointStep, step);
    proxy.start();
    proxy.pump();
    proxy.ticks(CSysProxy::kAccessPointExitTicks * 2);
    take();
    proxy.handle(Msg(StreamerEvent::StreamerReady, 0, 0));
    EXPECT_EQ(std::vector<std::string>{kEnd0}, take()) << step;
    // The wait is over: its timer never fires.
    proxy.ticks(CSysProxy::kSetupWaitTicks * 2);
    EXPECT_TRUE(take().empty()) << step;
  }
}

TEST_F(SysProxySetupTest, DoneEndsTheProcessWhateverTheStep) {
  TestProxy proxy(StartupAccessPointStep, 7);
  proxy.start();
  proxy.pump();
  take();
  Msg done(StreamerEvent::AccessPointStep, 0, 0);
  done.sData = "done";
  proxy.handle(done);
  EXPECT_EQ(std::vector<std::string>{kEnd0}, take());
}

TEST_F(SysProxySetupTest, AccessPointKeyInTheRunningSystem) {
  const std::string script = root_.path() + "/etc/init.d/accessPoint";
  for (bool wireless : {false, true}) {
    wirelessModule = wireless;
    TestProxy proxy(StartupNormal, 0);
    proxy.start();
    proxy.handle(Msg(StreamerEvent::StreamerReady, 0, 0));
    take();
    proxy.handle(Msg(CSysProxy::kAccessPointEvent, 0, 0));
    EXPECT_EQ("accessPointSetup", proxy.state());
    const std::vector<std::string> expected =
        wireless ? std::vector<std::string>{"clearTaskQueue", "resetNetworkSettings",
                                            "spawn " + script + " wireless"}
                 : std::vector<std::string>{"clearTaskQueue", "SetWiFiCfg 2 1",
                                            "spawn " + script + " wired"};
    EXPECT_EQ(expected, take());
    // The system keeps running until another step comes.
    proxy.ticks(CSysProxy::kSetupWaitTicks * 2);
    EXPECT_TRUE(take().empty());
  }
}

TEST_F(SysProxySetupTest, NetworkMode) {
  struct Case {
    int step;
    const char* logged;
    bool tasksRun;
    std::vector<std::string> expected;
  } cases[] = {
      {1,
       "Network Mode Setup: setting wireless mode",
       true,
       {kTimeOutExit, "SetWiFiCfg 2 1", "queue StreamerInitDone", kEnd0}},
      {0,
       "Network Mode Setup: setting wired mode",
       true,
       {kTimeOutExit, "SetWiFiCfg 2 0", "queue StreamerInitDone", kEnd0}},
      {1,
       "Network Mode Setup: setting wireless mode",
       false,
       {kTimeOutExit, "SetWiFiCfg 2 1", "queue StreamerInitDone", kEndTimedOut}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.logged);
    StreamCapture log(cstreamer);
    TestProxy proxy(StartupSetNetworkMode, c.step);
    proxy.start();
    proxy.pump();
    EXPECT_EQ("networkModeSetup", proxy.state());
    // Not after a fixed 2 s: only once the task has run.
    proxy.ticks(CSysProxy::kAccessPointExitTicks * 2);
    EXPECT_EQ(3u, calls.size());
    if (c.tasksRun)
      proxy.handle(Msg(StreamerEvent::StreamerReady, 0, 0));
    else
      proxy.ticks(CSysProxy::kSetupWaitTicks);
    EXPECT_EQ(c.expected, take());
    EXPECT_NE(std::string::npos, log.finish().find(c.logged));
  }
}

TEST_F(SysProxySetupTest, FactoryInitialisationSteps) {
  StdoutCapture out;
  {
    TestProxy proxy(StartupFactoryInit, 1);
    proxy.start();
    EXPECT_EQ("factoryInit", proxy.state());
    // Only the module's own defaults, then the marker behind the queued tasks.
    EXPECT_EQ((std::vector<std::string>{kTimeOutExit, "hcrCtl", "queue StreamerInitDone"}), take());
    // The run ends a second after the queued tasks, on a timer: the loop
    // goes on meanwhile.
    proxy.handle(Msg(StreamerEvent::StreamerReady, 0, 0));
    otherTimerRan = false;
    TIMER_SetOneShotTimer(10, noteOtherTimer, 0);
    clockTicks(100);
    EXPECT_TRUE(otherTimerRan);
    EXPECT_TRUE(take().empty());
    clockTicks(1);
    EXPECT_EQ(std::vector<std::string>{kEnd0}, take());
  }
  {
    TestProxy proxy(StartupFactoryInit, 2);
    proxy.start();
    EXPECT_EQ((std::vector<std::string>{
                  kTimeOutExit,
                  "write Application/NetIF/mode=wireless",
                  "write Capabilities/WHA/ForceTranscoding=1",
                  "write Pandora/DeviceModel=halvaine_n6",
                  "write Pandora/PartnerPassword=P4rtnerP4ssw0rdP4rtnerP4ssw0rd12",
                  "write System/Nap/VolumeControl=0",
                  "write USB/Present=0",
                  "write cneGroup/ModelName=Halvaine N6",
                  "setDeviceName N6Player0A1B2C",
                  "queue StreamerInitDone",
              }),
              take());
    // A task that never ends no longer leaves the run waiting for ever.
    proxy.ticks(CSysProxy::kSetupWaitTicks);
    EXPECT_EQ(std::vector<std::string>{kEndTimedOut}, take());
  }
  const std::string text = out.text();
  EXPECT_NE(std::string::npos, text.find("Factory Init: Set CNE to default values...\n"));
  EXPECT_NE(std::string::npos, text.find("Factory Init: Qeueued tasks complete\n"));
  EXPECT_NE(std::string::npos, text.find("Factory Init: Restoring device specific defaults...\n"
                                         "Factory Init: Set Device Name to N6Player0A1B2C... \n"));
  EXPECT_EQ(std::string::npos, text.find("P4rtnerP4ssw0rd"));
}

// The module stores the settings a second each; the device name and the
// wait for the queued tasks come only after the last one's second.
TEST_F(SysProxySetupTest, FactoryDefaultsNameTheDeviceAfterTheSettingsAreWritten) {
  StdoutCapture out;
  holdWrites = true;
  TestProxy proxy(StartupFactoryInit, 2);
  proxy.start();
  std::vector<std::string> before = take();
  ASSERT_FALSE(before.empty());
  EXPECT_EQ("write cneGroup/ModelName=Halvaine N6", before.back());
  ASSERT_TRUE(heldWrites);
  // No time-out runs meanwhile: the wait for the tasks has not begun.
  proxy.ticks(CSysProxy::kSetupWaitTicks);
  EXPECT_TRUE(take().empty());

  heldWrites();
  EXPECT_EQ((std::vector<std::string>{"setDeviceName N6Player0A1B2C", "queue StreamerInitDone"}),
            take());
  EXPECT_NE(std::string::npos, out.text().find("Factory Init: Set Device Name to N6Player0A1B2C"));
}

// A fresh device has no partner password file: the module still gets the
// product's partner password, or it could never sign in to the service.
TEST_F(SysProxySetupTest, WithoutThePartnerPasswordFileTheBuiltInOneIsWritten) {
  std::remove((root_.path() + kPartnerPasswordFile).c_str());
  StdoutCapture out;
  StreamCapture warnings(cwarn);
  TestProxy proxy(StartupFactoryInit, 2);
  proxy.start();
  const std::vector<std::string> written = take();
  const std::string expected =
      std::string("write Pandora/PartnerPassword=") + kBuiltInPartnerPassword;
  EXPECT_NE(std::find(written.begin(), written.end(), expected), written.end());
  EXPECT_EQ(std::string::npos, out.text().find(kBuiltInPartnerPassword));
  EXPECT_EQ(std::string::npos, warnings.finish().find(kBuiltInPartnerPassword));
}

TEST(SysProxyOneShot, ModesThatEndByThemselves) {
  struct Case {
    int mode;
    int step;
    bool oneShot;
  } cases[] = {
      {StartupNormal, 0, false},          {StartupPreUpdate, 1, true},
      {StartupPostUpdate, 0, true},       {StartupFactoryInit, 2, true},
      {StartupSetNetworkMode, 0, true},   {StartupAccessPointStep, 0, true},
      {StartupAccessPointStep, 3, true},  {StartupAccessPointStep, 5, true},
      {StartupAccessPointStep, 1, false}, {StartupAccessPointStep, 7, false},
  };
  for (const Case& c : cases) {
    StartupConfig config;
    config.mode = c.mode;
    config.step = c.step;
    EXPECT_EQ(c.oneShot, SYSPROXY_IsOneShot(config)) << c.mode << " " << c.step;
  }
}

}  // namespace
