// The built schema at work: checked writes at the limits, the board-backed
// leaves on a stand-in device tree, secrets, the UI table, and the whole
// tree served to a text client.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "NVTreeFfs.h"
#include "QVSecretString.h"
#include "QVSocketServer.h"
#include "QVTree.h"
#include "QioClient.h"
#include "SecretLeaves.h"
#include "SocketManager.h"
#include "StreamerTree.h"
#include "StreamerTreeFixture.h"
#include "dbstrm.h"

namespace {

using StreamerTreeTest = StreamerTreeFixture;

// Copies the stand-in ifconfig and update scripts into the device tree.
void installStandInScripts(const DeviceRoot& device) {
  std::filesystem::copy(
      STROVEL_SIM_DEVICE, device.path(),
      std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
}

TEST_F(StreamerTreeTest, ChecksOfClientWritesAtTheLimits) {
  build();
  const std::string crumb(1024, 'c');
  struct Case {
    const char* path;
    bool isText;
    int number;
    std::string text;
    int result;
  } cases[] = {
      {"0.0", true, 0, "x", QV_REJECTED},
      {"0.6", false, 4, "", QV_REJECTED},
      {"0.18", true, 0, "x", QV_REJECTED},
      {"6.3.0.1", true, 0, "x", QV_REJECTED},
      {"6.3.0.9", true, 0, "ON", QV_REJECTED},
      {"6.3.0.4", true, 0, "artist", QV_CHANGED},
      {"6.3.7.6.0.3.3", true, 0, crumb, QV_CHANGED},
      {"6.3.7.6.0.3.3", true, 0, crumb + "c", QV_REJECTED},
      {"6.3.7.6.1.5.7.1.5", true, 0, crumb + "c", QV_REJECTED},
      {"6.3.7.12.14.4", true, 0, crumb + "c", QV_REJECTED},
      {"6.3.7.6.0.0.2", false, 88, "", QV_CHANGED},
      {"6.3.7.6.0.0.2", false, 89, "", QV_REJECTED},
      {"6.3.7.6.0.0.4", false, 14, "", QV_CHANGED},
      {"6.3.7.6.0.0.4", false, 15, "", QV_REJECTED},
      {"6.3.6.5", false, 50, "", QV_CHANGED},
      {"6.3.6.5", false, 51, "", QV_REJECTED},
      {"11.7.0", false, 7, "", QV_CHANGED},
      {"11.7.0", false, 8, "", QV_REJECTED},
      {"6.3.1.6.0.8.31.0", false, 255, "", QV_CHANGED},
      {"6.3.1.6.0.8.31.1", true, 0, "last cell", QV_CHANGED},
      {"6.6.1.3.0", true, 0, "1234", QV_REJECTED},
      {"6.6.7.4.0", true, 0, "{}", QV_REJECTED},
      {"6.6.7.5.0", false, 1, "", QV_REJECTED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    QVPath path(c.path);
    EXPECT_EQ(c.result,
              c.isText ? theQVTree.set(path, c.text, true) : theQVTree.set(path, c.number, true));
  }
  EXPECT_EQ("last cell", text("6.3.1.6.0.8.31.1"));
  for (const char* missing : {"2", "6.3.7.12.15", "6.3.7.6.0.32", "6.3.7.6.1.6", "6.3.1.6.0.9.0.0"})
    EXPECT_FALSE(theQVTree.exists(QVPath(missing))) << missing;
  // Put the persisted values back for the next test in this process.
  theQVTree.set(QVPath("6.3.7.6.0.3.3"), std::string(), true);
  theQVTree.set(QVPath("6.3.7.6.0.0.2"), 0, true);
  theQVTree.set(QVPath("6.3.7.6.0.0.4"), 0, true);
  theQVTree.set(QVPath("11.7.0"), 1, true);
}

TEST_F(StreamerTreeTest, TheHardwareIdChoosesTheGpiosOfTheIdSwitch) {
  struct Case {
    int hwId;
    int firstGpio;
  } cases[] = {{0, 81}, {1, 85}, {2, 92}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hwId);
    // Lines 1 and 3 of the switch high: 0b1010.
    addGpioInputs(c.firstGpio, 4, {0, 1, 0, 1});
    addGpioInputs(33, 1, {1});
    build(c.hwId);
    EXPECT_EQ(10, integer("6.6.6.0"));
    EXPECT_EQ(1, integer("6.6.6.1"));
    TearDown();
    built = false;
  }
  // An id without GPIOs leaves the switch out; the trigger stays.
  build(7);
  EXPECT_FALSE(theQVTree.exists(QVPath(schema::kIdSwitchPath)));
  EXPECT_TRUE(theQVTree.exists(QVPath("6.6.6.1")));
}

TEST_F(StreamerTreeTest, CommandLeavesRunTheBoardsProgramsInTheDeviceTree) {
  installStandInScripts(device);
  build();
  EXPECT_EQ("192.168.1.20", readCommand("0.13.0"));
  EXPECT_EQ("192.168.1.20", text("0.13.0"));
  EXPECT_EQ("00:1B:2C:3D:4E:5F", readCommand("0.13.1"));
  setenv("SIM_ETH0_IP", "", 1);
  now += CommandReading::kFreshForMs;
  EXPECT_EQ("", readCommand("0.13.0"));
  unsetenv("SIM_ETH0_IP");

  EXPECT_EQ("idle", readCommand("6.6.5.1"));
  EXPECT_EQ(QV_UNCHANGED, theQVTree.set(QVPath("6.6.5.0"), 0, true));
  EXPECT_FALSE(device.exists("/tmp/onlineUpdateStarted"));
  EXPECT_EQ(QV_CHANGED, theQVTree.set(QVPath("6.6.5.0"), 1, true));
  EXPECT_EQ(0, integer("6.6.5.0"));
  // The starter runs detached: wait for its marker.
  for (int i = 0; i < 200 && !device.exists("/tmp/onlineUpdateStarted"); ++i) usleep(10000);
  EXPECT_TRUE(device.exists("/tmp/onlineUpdateStarted"));
  now += CommandReading::kFreshForMs;
  EXPECT_EQ("downloading 0%", readCommand("6.6.5.1"));
  EXPECT_EQ(QV_REJECTED, theQVTree.set(QVPath("6.6.5.1"), std::string("x"), true));
}

// Puts a script in the device tree in place of the board program at path.
void replaceProgram(const DeviceRoot& device, const std::string& path, const std::string& script) {
  device.write(path, script);
  std::filesystem::permissions(device.path() + path, std::filesystem::perms::owner_all);
}

// Early at boot ifconfig knows no eth0 yet: the pipeline behind the hardware
// address prints nothing and ends well (awk's status). Only an address is a
// good read, so the read is tried again as a failed one is, and the address
// is there once ifconfig tells it.
TEST_F(StreamerTreeTest, TheHardwareAddressIsKeptOnlyOnceAReadGaveAnAddress) {
  const std::string noEth0 =
      "#!/bin/sh\necho \"$1: error fetching interface information: Device not found\" >&2\n"
      "exit 1\n";
  installStandInScripts(device);
  const std::string standIn = device.read("/sbin/ifconfig");
  replaceProgram(device, "/sbin/ifconfig", noEth0);
  build();
  EXPECT_EQ("<failed>", readCommand("0.13.1"));
  replaceProgram(device, "/sbin/ifconfig", "#!/bin/sh\necho \"$1 Link encap:Ethernet  HWaddr\"\n");
  now += CommandReading::kRetryIntervalMs;
  EXPECT_EQ("<failed>", readCommand("0.13.1"));
  replaceProgram(device, "/sbin/ifconfig", standIn);
  now += CommandReading::kRetryIntervalMs;
  EXPECT_EQ("00:1B:2C:3D:4E:5F", readCommand("0.13.1"));
  // An address, once read, is kept.
  replaceProgram(device, "/sbin/ifconfig", noEth0);
  now += CommandReading::kRetryIntervalMs;
  EXPECT_EQ("00:1B:2C:3D:4E:5F", readCommand("0.13.1"));
}

// Makes the board program at path (in the device tree) note each of its runs
// in runsFile before it does its work.
void countRuns(const DeviceRoot& device, const std::string& path, const std::string& runsFile) {
  const std::string program = device.path() + path;
  std::filesystem::rename(program, program + ".counted");
  device.write(path, "#!/bin/sh\necho run >> \"$DEVICE_ROOT" + runsFile +
                         "\"\nexec \"$0.counted\" \"$@\"\n");
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
}

int lines(const std::string& text) {
  return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

// A client that reads the command-backed leaves in a loop does not run their
// commands at each read: the hardware address cannot change while the device
// runs and is read once; the IP address and the update progress are read
// again once their value is a second old.
TEST_F(StreamerTreeTest, APollerRunsTheCommandsAtMostOnceASecond) {
  installStandInScripts(device);
  countRuns(device, "/sbin/ifconfig", "/ifconfig-runs");
  countRuns(device, schema::kUpdateProgressScript, "/progress-runs");
  build();
  constexpr long long kPollMs = 100;
  constexpr long long kPollingMs = 3000;
  constexpr int kOncePerSecond = 1 + static_cast<int>(kPollingMs / CommandReading::kFreshForMs);
  const struct {
    const char* path;
    const char* runs;
    const char* value;
    int mostRuns;
  } cases[] = {{"0.13.1", "/ifconfig-runs", "00:1B:2C:3D:4E:5F", 1},
               {"0.13.0", "/ifconfig-runs", "192.168.1.20", kOncePerSecond},
               {"6.6.5.1", "/progress-runs", "idle", kOncePerSecond}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const int before = lines(device.read(c.runs));
    for (long long polled = 0; polled < kPollingMs; polled += kPollMs) {
      ASSERT_EQ(c.value, readCommand(c.path)) << polled;
      now += kPollMs;
    }
    const int runs = lines(device.read(c.runs)) - before;
    EXPECT_GE(runs, 1);
    EXPECT_LE(runs, c.mostRuns);
  }
}

// Every leaf of the device's list of secret leaves, the one busmerl's dumps
// mask by, is a secret of the schema.
TEST_F(StreamerTreeTest, SecretsReadAsTheMaskAndAreStoredAsTheyAre) {
  build();
  ASSERT_EQ(4u, SecretLeaves::paths().size());
  for (const std::string& secret : SecretLeaves::paths()) {
    SCOPED_TRACE(secret);
    QVPath path(secret);
    EXPECT_EQ(QV_CHANGED, theQVTree.set(path, std::string("hunter2"), true));
    EXPECT_EQ(QVSecretString::kMask, text(secret.c_str()));
    std::string real;
    theQVTree.getUnmasked(path, real);
    EXPECT_EQ("hunter2", real);
    char bytes[64] = {};
    theQVTree.get(path, bytes, theQVTree.size(path), 0);
    EXPECT_EQ(QVSecretString::kMask, std::string(bytes));
  }
  std::string stored;
  ASSERT_NE(nullptr, store().getNV(QVPath("6.3.7.8.0.1")));
  store().getNV(QVPath("6.3.7.8.0.1"))->get(stored);
  EXPECT_EQ("hunter2", stored);
  // The Wi-Fi pass phrase is not persisted.
  EXPECT_EQ(nullptr, store().getNV(QVPath("6.6.7.3.0.3")));
  for (const char* secret : {"6.3.7.8.0.1", "6.3.7.8.1.1", "6.3.7.8.2.1"})
    theQVTree.set(QVPath(secret), std::string(), true);
}

// A leaf the list names that the schema would show, or the other way round,
// stops the build: the two cannot drift apart.
TEST_F(StreamerTreeTest, ASecretLeafOutsideTheListStopsTheBuild) {
  const StreamerTreeVariables plainAirPlayPassword = {
      [](const std::string& value, const std::string& name, int flags) -> QVBase* {
        return new QVString(value, name, flags, 0, 0x7FFFFFFF);
      },
      []() -> QVBase* { return new QVString("", "password", 4, 0, 0x7FFFFFFF); },
  };
  STREAMER_InstallTreeVariables(plainAirPlayPassword);
  EXPECT_DEATH(build(), "6.3.7.8.2.1 disagrees with the list of secret leaves");
}

TEST_F(StreamerTreeTest, UserTextNodesPerKeypadShareTheirAddressLevels) {
  build();
  addUserTextNode(1, 2, 3);
  addUserTextNode(1, 2, 4);
  struct Case {
    const char* path;
    const char* name;
  } cases[] = {
      {"9.1", "UITableEntry1"},        {"9.1.2", "UITableEntry2"},
      {"9.1.2.3", "UITableEntry3"},    {"9.1.2.3.5", "userText"},
      {"9.1.2.3.7", "FormEntryTable"}, {"9.1.2.3.7.0", "FormEntryTblEntry[i]"},
      {"9.1.2.3.7.2.0", "FormEntry"},  {"9.1.2.4", "UITableEntry3"},
      {"9.1.2.4.7.1.0", "FormEntry"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(theQVTree.exists(QVPath(c.path))) << c.path;
    EXPECT_EQ(c.name, theQVTree.getQV(QVPath(c.path)).name()) << c.path;
  }
  EXPECT_FALSE(theQVTree.exists(QVPath("9.1.2.3.7.3")));
  EXPECT_EQ(QV_CHANGED, theQVTree.set(QVPath("9.1.2.4.5"), std::string("typed"), true));

  // An address byte that cannot be a level is refused, nothing is added.
  const int before = theQVTree.nodeCount();
  addUserTextNode(1, 251, 3);
  addUserTextNode(255, 0, 0);
  EXPECT_EQ(before, theQVTree.nodeCount());
  EXPECT_DEATH(addUserTextNode(1, 2, 3), "addUserTextNode: path 9.1.2.3.5 already exists");
}

// A text command server on an ephemeral port serving the built tree.
class StreamerTreeQioTest : public StreamerTreeFixture {
 protected:
  void SetUp() override {
    StreamerTreeFixture::SetUp();
    addGpioInputs(81, 4, {1, 1, 0, 0});
    addGpioInputs(33, 1, {0});
    build();
    qio_.reset(new TreeQioLink);
  }
  void TearDown() override {
    qio_.reset();
    StreamerTreeFixture::TearDown();
  }
  std::string exchange(const std::string& line) { return qio_->exchange(line); }
  std::unique_ptr<TreeQioLink> qio_;
};

TEST_F(StreamerTreeQioTest, ReadsAndWritesOfTheBuiltTree) {
  const std::string top = exchange("T . 1");
  for (const char* branch : {"\n0 ", "\n1 ", "\n6 ", "\n9 ", "\n11 "})
    EXPECT_NE(std::string::npos, top.find(branch)) << branch << " in\n" << top;
  EXPECT_EQ(std::string::npos, top.find("\n6.3 ")) << top;

  struct Read {
    const char* path;
    const char* reply;
  } reads[] = {
      {"0.0", "S Orvalin-N6\n"}, {"0.1", "S 03.02.00\n"}, {"0.6", "S 4\n"},    {"0.7", "S 69\n"},
      {"0.10", "S 0\n"},         {"6.6.6.0", "S 3\n"},    {"11.7.0", "S 1\n"},
  };
  for (const Read& r : reads) EXPECT_EQ(r.reply, exchange(std::string("G ") + r.path)) << r.path;

  EXPECT_EQ("S\n", exchange("W 6.3.7.8.0.1 topsecret"));
  EXPECT_EQ(std::string("S ") + QVSecretString::kMask + "\n", exchange("G 6.3.7.8.0.1"));
  EXPECT_EQ("S\n", exchange("W 6.3.7.8.0.1 "));

  for (const char* refused : {"W 6.3.6.5 51", "W 11.7.0 8", "W 0.6 5", "W 6.3.0.1 x"}) {
    const std::string reply = exchange(refused);
    EXPECT_EQ(0u, reply.rfind("E write failed", 0)) << refused << ": " << reply;
  }
}

TEST_F(StreamerTreeQioTest, SecretsOneClientWritesShowAsTheMaskInAnothersTrace) {
  QioClient& watcher = qio_->connect();
  watcher.send("> cqvsocket=S@\n");
  qio_->serve();
  struct Secret {
    const char* path;
    const char* text;
  } secrets[] = {{"6.6.7.3.0.3", "wifi pass phrase"}, {"6.3.7.8.0.1", "service password"}};
  for (const Secret& secret : secrets) {
    EXPECT_EQ("S\n", exchange(std::string("W ") + secret.path + " " + secret.text));
  }
  qio_->serve();
  RedirectDebugStream("cqvsocket=n");

  const std::string trace = watcher.take();
  const std::string mask = QVSecretString::kMask;
  for (const Secret& secret : secrets) {
    EXPECT_EQ(std::string::npos, trace.find(secret.text)) << trace;
    for (const std::string& line : {std::string("received line W ") + secret.path + " " + mask,
                                    "writing <" + mask + "> to " + secret.path}) {
      EXPECT_NE(std::string::npos, trace.find(line)) << line << " in\n" << trace;
    }
  }
}

TEST_F(StreamerTreeQioTest, ModuleBackedVariablesAskAndSendThroughTheStreamer) {
  const std::string subscribed = exchange("S 6.3.7.9.0.0 string");
  EXPECT_EQ(std::string::npos, subscribed.find("N ")) << subscribed;
  EXPECT_EQ(std::vector<std::string>{"GetNetworkCfg 3"}, requests);

  requests.clear();
  for (const char* admin : {"W 6.3.7.9.0.3 10.0.0.5", "W 6.3.7.9.0.4 255.255.255.0",
                            "W 6.3.7.9.0.5 10.0.0.1", "W 6.3.7.9.0.6 10.0.0.2"})
    EXPECT_EQ("S\n", exchange(admin)) << admin;
  EXPECT_TRUE(requests.empty());
  EXPECT_EQ("S\n", exchange("W 6.3.7.9.0.2 1"));
  EXPECT_EQ(
      std::vector<std::string>{"SetNetworkCfg false||10.0.0.5|255.255.255.0|10.0.0.1|10.0.0.2|"},
      requests);

  requests.clear();
  EXPECT_EQ("S\n", exchange("W 6.6.7.3.0.0 home|net"));
  EXPECT_EQ("S\n", exchange("W 6.6.7.3.0.1 WPA2PSK"));
  EXPECT_EQ("S\n", exchange("W 6.6.7.3.0.2 AES"));
  EXPECT_EQ("S\n", exchange("W 6.6.7.3.0.3 pass"));
  EXPECT_EQ(std::string("S ") + QVSecretString::kMask + "\n", exchange("G 6.6.7.3.0.3"));
  EXPECT_EQ("S\n", exchange("W 6.6.7.1 1"));
  EXPECT_EQ(std::vector<std::string>{"SetWiFiCfg 3 home\\|net|WPA2PSK|AES|pass"}, requests);

  requests.clear();
  const std::string refused = exchange("W 6.3.7.9.0.2 2");
  EXPECT_EQ(0u, refused.rfind("E write failed", 0)) << refused;
  EXPECT_TRUE(requests.empty());
}

}  // namespace
