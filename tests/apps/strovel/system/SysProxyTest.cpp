// The system state machine: the first state by start-up mode, start-up until
// the Streamer is ready, the top state's variable writes, and the bus event
// intake with its swaps, rewrites and UI-creation rules.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "BcModule.h"
#include "DebugStreamCapture.h"
#include "Locale.h"
#include "MainMenu.h"
#include "QVInteger.h"
#include "QVString.h"
#include "QVTree.h"
#include "RecordingMachine.h"
#include "StateMachineMgr.h"
#include "StreamSession.h"
#include "Streamer.h"
#include "StreamerEvent.h"
#include "StreamerTask.h"
#include "SysProxyTestKit.h"
#include "TreeFixture.h"

namespace {

// The UIs the intake created, by name, and the tasks the machine queued.
std::vector<std::string> createdUis;
std::vector<StreamerTaskType> queuedTasks;

StateMachine* recordUi(StrovelSysProxy&, const std::string& name, const QuilAddress& address, int) {
  createdUis.push_back(name);
  auto* ui = new RecordingMachine(name);  // lives in the registry, as a UI does
  theStateMachineMgr().add(address.controller, address.zone, address.keypad, ui);
  return ui;
}

void recordTask(StrovelSysProxy&, StreamerTaskType type, int, int) { queuedTasks.push_back(type); }

// The context of a frame that source sent.
QuilFrameContext sentBy(const QuilAddress& source) {
  QuilFrameContext frame;
  frame.source = source;
  return frame;
}

// A Streamer that keeps its tasks to itself.
class QuietStreamer : public Streamer {
 public:
  explicit QuietStreamer(MainMenu& table) : Streamer("strovel", theQVTree, table) {}
  BcModule& bcModule() override { return module_; }
  void queueOnTaskProc(const StreamerTask&) override {}
  void postToTaskProc(const Msg&) override {}

 private:
  BcModule module_;
};

// The set-up states' own work is tested with them (SysProxySetupTest).
const SetupServices kQuietSetup = {
    [](int, int) {},
    [] {},
    [] {},
    [] {},
    [](const std::string&) {},
    [] {},
    [](const std::map<std::string, std::string>&, std::function<void()> written) { written(); },
    [](const std::string&) {},
    [](int) {},
    [](int) {},
};

struct SysProxyTest : ::testing::Test {
  void SetUp() override {
    createdUis.clear();
    queuedTasks.clear();
    SysProxyServices services = SYSPROXY_Services();
    services.createUi = recordUi;
    services.queueTask = recordTask;
    saved_ = SYSPROXY_InstallServices(services);
    savedSetup_ = SYSPROXY_InstallSetupServices(kQuietSetup);
    TreeFixture::addBranches("6.6.4.0.0");
    TreeFixture::addBranches("6.3.0.0");
    TreeFixture::addBranches("6.3.7.9.1");
    TreeFixture::addBranches("11.7.0");
    addString("6.3.0.9");
    addString("6.3.0.18");
    addString("6.3.7.9.1");
    theQVTree.add(QVPath("11.0"), new QVInteger(3, "status", 0, 4, 0, 0x7fffffff), false);
    theQVTree.add(QVPath("11.7.0"), new QVInteger(1, "language", 0, 1, 0, 7), false);
  }
  void TearDown() override {
    SYSPROXY_InstallServices(saved_);
    SYSPROXY_InstallSetupServices(savedSetup_);
    theQVTree.remove(QVPath("6"));
    theQVTree.remove(QVPath("11"));
  }
  static void addString(const char* path) {
    theQVTree.add(QVPath(path), new QVString("", "text", 0, 0, 200), false);
  }
  static std::string text(const char* path) {
    std::string value;
    theQVTree.get(QVPath(path), value);
    return value;
  }
  static int integer(const char* path) {
    int value = -1;
    theQVTree.get(QVPath(path), value);
    return value;
  }

  SysProxyServices saved_{};
  SetupServices savedSetup_{};
};

TEST_F(SysProxyTest, StartModePicksTheFirstState) {
  struct Case {
    int mode;
    const char* state;
  } cases[] = {
      {StartupAccessPointStep, "accessPointSetup"},
      {StartupFactoryInit, "factoryInit"},
      {StartupNormal, "startup"},
      {StartupPostUpdate, "startup"},
      {StartupPreUpdate, "startup"},
      {StartupSetNetworkMode, "networkModeSetup"},
  };
  for (const Case& c : cases) {
    TestProxy proxy(c.mode, 3);
    proxy.start();
    EXPECT_EQ(c.state, proxy.state()) << "mode " << c.mode;
    const std::vector<Msg> posted = proxy.drain();
    if (c.mode == StartupAccessPointStep) {
      ASSERT_EQ(1u, posted.size());
      EXPECT_EQ(StreamerEvent::AccessPointStep, posted[0].event);
      EXPECT_EQ(3, posted[0].d1);
      EXPECT_EQ("onStart", posted[0].sData);
    } else {
      EXPECT_TRUE(posted.empty()) << "mode " << c.mode;
    }
  }
}

TEST_F(SysProxyTest, StreamerReadyLeavesPartyThenRunsAndStartsTheWatchdog) {
  TestProxy proxy(StartupNormal);
  proxy.start();
  proxy.handle(Msg(37, 0, 0));  // a key while starting changes nothing
  EXPECT_EQ("startup", proxy.state());
  EXPECT_TRUE(queuedTasks.empty());

  StreamCapture log(cstreamer);
  proxy.handle(Msg(StreamerEvent::StreamerReady, 0, 0));
  EXPECT_EQ("running", proxy.state());
  EXPECT_EQ(1, integer("11.0"));
  EXPECT_TRUE(proxy.isUiCreationEnabled());
  EXPECT_EQ(std::vector<StreamerTaskType>{StreamerTaskType::WhaLeaveParty}, queuedTasks);
  EXPECT_NE(std::string::npos, log.finish().find("Streamer is READY"));
  // Entering running shows the stored play modes again.
  const std::vector<Msg> entry = proxy.drain();
  ASSERT_EQ(2u, entry.size());
  EXPECT_EQ(StreamerEvent::ShuffleChange, entry[0].event);
  EXPECT_EQ(StreamerEvent::RepeatChange, entry[1].event);

  // 300 s of base ticks (500 ms each) later the watchdog's first poll is due.
  for (int tick = 1; tick < 600; ++tick) StateMachineTimer::tick(0);
  EXPECT_TRUE(proxy.drain().empty());
  StateMachineTimer::tick(0);
  const std::vector<Msg> posted = proxy.drain();
  ASSERT_EQ(1u, posted.size());
  EXPECT_EQ(StreamerEvent::WdPollStart, posted[0].event);
}

TEST_F(SysProxyTest, TopStateWritesPlayModeTextsDeviceNameAndLanguage) {
  TestProxy proxy(StartupNormal);
  proxy.start();
  proxy.handle(Msg(StreamerEvent::RepeatChange, 2, 0));
  EXPECT_EQ("SINGLE", text("6.3.0.18"));
  proxy.handle(Msg(StreamerEvent::RepeatChange, 5, 0));
  EXPECT_EQ("", text("6.3.0.18"));
  proxy.handle(Msg(StreamerEvent::ShuffleChange, 2, 0));
  EXPECT_EQ("ON", text("6.3.0.9"));

  Msg name(StreamerEvent::DeviceNameStatus, 0, 0);
  name.sData = "Kitchen";
  proxy.handle(name);
  EXPECT_EQ("Kitchen", text("6.3.7.9.1"));

  // The language is written checked: an id out of range is refused.
  proxy.handle(Msg(485, 3, 0));
  EXPECT_EQ(3, integer("11.7.0"));
  proxy.handle(Msg(485, 9, 0));
  EXPECT_EQ(3, integer("11.7.0"));
}

TEST_F(SysProxyTest, RatingTexts) {
  EXPECT_EQ("UNKNOWN", StrovelSysProxy::ratingToString(0));
  EXPECT_EQ("LIKE", StrovelSysProxy::ratingToString(1));
  EXPECT_EQ("DISLIKE", StrovelSysProxy::ratingToString(2));
  EXPECT_EQ("?", StrovelSysProxy::ratingToString(3));
}

TEST(SysProxyIntake, UiKeypadAddresses) {
  struct Case {
    QuilAddress address;
    bool ui;
  } cases[] = {
      {{0, 3, 5}, true},       {{2, 3, 80}, false},      {{2, 3, 79}, true},
      {{0, 0, 112}, true},     {{0, 0, 113}, true},      {{0, 0, 114}, false},
      {{112, 1, 5}, false},    {{112, 1, 90}, true},     {{200, 200, 81}, true},
      {{200, 200, 107}, true}, {{200, 200, 108}, false}, {{200, 9, 129}, true},
      {{200, 9, 137}, true},   {{200, 9, 138}, false},   {{0, 5, 127}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.ui, SYSPROXY_IsUiKeypad(c.address))
        << int(c.address.controller) << ":" << int(c.address.zone) << ":" << int(c.address.keypad);
  }
}

// Each case uses addresses of its own: the registry keeps every machine.
TEST_F(SysProxyTest, IntakeSwapsRewritesAndRoutes) {
  TestProxy proxy(StartupNormal);
  proxy.start();
  proxy.setUiCreationEnabled(true);
  struct Case {
    const char* what;
    QuilEventRecord record;
    QuilAddress source;
    int port;
    const char* machine;  // null: the system machine takes it
    int event, d1, d2;
    const char* fromId;
  } cases[] = {
      {"a remote key release carries the key in its data",
       {191, 0, 12},
       {1, 2, 3},
       0,
       "1:2:3",
       12,
       191,
       0,
       "1:2:3"},
      {"data is unsigned", {37, 7, -1}, {1, 2, 4}, 0, "1:2:4", 37, 65535, 7, "1:2:4"},
      {"the controller's keypad speaks for the keypad in its data",
       {50, 0x0206, 0x0106},
       {0, 5, 127},
       0,
       "1:2:6",
       50,
       0,
       0,
       "0:5:127"},
      {"no rewrite above event 99: 0:5:127 is no keypad",
       {100, 0x0206, 0x0106},
       {0, 5, 127},
       0,
       nullptr,
       100,
       0x0106,
       0x0206,
       "0:5:127"},
      {"ECHO carries the port it came in on",
       {480, 0, 0},
       {2, 3, 80},
       1,
       nullptr,
       480,
       1,
       0,
       "2:3:80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(0, proxy.eventHandler(c.record, c.port, sentBy(c.source)));
    std::vector<Msg> got;
    if (c.machine == nullptr) {
      got = proxy.drain();
    } else {
      auto* ui = static_cast<RecordingMachine*>(theStateMachineMgr().get(c.machine));
      ASSERT_EQ(0, ui->status());
      got = ui->drain();
    }
    ASSERT_EQ(1u, got.size());
    EXPECT_EQ(c.event, got[0].event);
    EXPECT_EQ(c.d1, got[0].d1);
    EXPECT_EQ(c.d2, got[0].d2);
    EXPECT_EQ(c.fromId, got[0].params["fromId"]);
  }
}

TEST_F(SysProxyTest, KeypadGetsOneUiOnceRunningAllowsIt) {
  TestProxy proxy(StartupNormal);
  proxy.start();
  const QuilAddress keypad = {3, 4, 5};
  const QuilEventRecord key = {37, 0, 0};

  proxy.eventHandler(key, 0, sentBy(keypad));  // still starting: dropped
  EXPECT_TRUE(createdUis.empty());
  EXPECT_TRUE(proxy.drain().empty());

  proxy.setUiCreationEnabled(true);
  proxy.eventHandler(key, 0, sentBy(keypad));
  proxy.eventHandler(key, 0, sentBy(keypad));
  EXPECT_EQ(std::vector<std::string>{"UI:3:4:5"}, createdUis);
  auto* ui = static_cast<RecordingMachine*>(theStateMachineMgr().get(3, 4, 5));
  EXPECT_EQ(2u, ui->drain().size());
}

TEST_F(SysProxyTest, NoUiForAddressBytesAbove250) {
  TestProxy proxy(StartupNormal);
  proxy.start();
  proxy.setUiCreationEnabled(true);
  StreamCapture log(cstreamer);
  for (QuilAddress address : {QuilAddress{251, 0, 81}, QuilAddress{0, 251, 90}}) {
    proxy.eventHandler({1, 0, 0}, StrovelSysProxy::kLocalPort, sentBy(address));
  }
  EXPECT_TRUE(createdUis.empty());
  EXPECT_TRUE(proxy.drain().empty());
  const std::string lines = log.finish();
  EXPECT_NE(std::string::npos, lines.find("NO UI FOR ADDRESS ABOVE 250: UI:251:0:81"));
  EXPECT_NE(std::string::npos, lines.find("NO UI FOR ADDRESS ABOVE 250: UI:0:251:90"));
}

}  // namespace

// An event the text command server injects names its device in a context of
// its own: the addresses of the frame the engine handled last stay as they
// were, and the event still counts as the device's.
TEST_F(SysProxyTest, AnInjectedEventCarriesItsOwnContext) {
  TestProxy proxy(StartupNormal);
  proxy.start();
  proxy.drain();
  SYSPROXY_SetInstance(&proxy);
  const QuilAddress lastSender = {0, 125, 9};
  QUILADDR_SetFrameSource(&lastSender);

  const QuilAddress device = {2, 3, 80};
  constexpr uint16_t kEcho = 480;  // the system machine takes it, with the port it came in on
  EXPECT_EQ(0, SYSPROXY_LocalEvent(device, kEcho, 0, 0));
  SYSPROXY_SetInstance(nullptr);

  const std::vector<Msg> got = proxy.drain();
  ASSERT_EQ(1u, got.size());
  EXPECT_EQ("2:3:80", got[0].params.at("fromId"));
  EXPECT_EQ(StrovelSysProxy::kLocalPort, got[0].d1);
  QuilAddress source;
  QUILADDR_GetFrameSource(&source);
  EXPECT_EQ(lastSender, source);
}

// The system's session is the Streamer's client too: a play id the module
// reports is marked in its copy of a list.
TEST_F(SysProxyTest, TheTopMenuIsTheStreamersFirstChildAndTheSessionItsClient) {
  // The Streamer's screens translate their labels when they are built,
  // before the system machine's own Locale exists.
  Locale locale;
  MainMenu table;
  QuietStreamer streamer(table);
  TestProxy proxy(StartupNormal);
  proxy.joinStreamer();
  StreamSession keypad("SysProxyTest:keypad", streamer);
  EXPECT_EQ(streamer.currentMx(keypad), &proxy.mainMenu());
  EXPECT_EQ(proxy.mainMenu().title(), "Menu");

  StreamContext& list = proxy.session().pushContext();
  list.setMaxDevChoices(1);
  MenuItem station(1, "Jazz", &streamer);
  station.setUid("pid-Jazz");
  list.addDevChoice(station);
  streamer.curPlayId("pid-Jazz");
  ASSERT_EQ(list.devChoices().size(), 1u);
  EXPECT_TRUE(list.devChoices().begin()->isActive());
}
