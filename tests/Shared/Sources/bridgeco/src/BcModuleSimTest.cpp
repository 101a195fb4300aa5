// The link and the module proxy against the simulated module
// (sim/modulesim.py), end to end.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "AcpIO.h"
#include "BcIO.h"
#include "BcLinkFixture.h"
#include "BcModule.h"
#include "BcReg.h"
#include "DebugStreamCapture.h"
#include "LoopbackListener.h"
#include "ModuleSimProcess.h"
#include "SocketManager.h"
#include "dbstrm.h"

namespace {

// Runs BcIO without the module proxy: commands from the link land in sink_, and what the link logs
// on cbcio is collected in log_ for the part counts and warnings.
class BcModuleSimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    initRegisterTable();
    // A fatal failure in SetUp keeps the test body from running, so no test uses io_ while it is
    // still null.
    ASSERT_GT(sim_.modulePort(), 0);
    // The stream is registered first because the redirection refers to it by name.
    RegisterDebugStream("bcsim capture", &log_);
    RedirectDebugStream("cbcio=Sbcsim capture");
    io_ = new BcIO(&sink_, "127.0.0.1", sim_.modulePort());
    manager_.AddConnection(io_);
  }
  void TearDown() override {
    // The redirection is undone before the stream goes away, and both happen before log_ is
    // destroyed with the fixture.
    RedirectDebugStream("cbcio=n");
    UnregisterDebugStream("bcsim capture");
  }

  bool pumpUntil(const std::function<bool()>& done) { return serveUntil(manager_, done); }

  // Members are destroyed in reverse order, so manager_ goes before the sink its connection was
  // given and before the simulator.
  ModuleSim sim_;
  RecordingSink sink_;
  CSocketManager manager_;
  BcIO* io_ = nullptr;
  std::ostringstream log_;
};

}  // namespace

TEST_F(BcModuleSimTest, AKeyPressReachesTheModuleAndItsViewComesBackJoined) {
  // Five is the length of the packet on the wire, 00 48 ac 00 ff, where 48 is register 72 in hex.
  EXPECT_EQ(io_->sendDrcCmd(0xac, 0), 5);
  ASSERT_TRUE(pumpUntil([this] { return !sink_.commands.empty(); }));
  EXPECT_NE(sim_.command("log").find("RX 00 48 ac 00 ff | FW reg 72 [ac 00]\n"), std::string::npos);
  const BcCmd& view = sink_.commands[0];
  EXPECT_EQ(view.getReg(), BC_REG_DRC);
  EXPECT_EQ(view.getString().rfind("<view id=\"browse\">", 0), 0u);
  EXPECT_EQ(view.getString().substr(view.getString().size() - 7), "</view>");
  // Rounds up to whole parts of 256 characters: 257 characters give (257 + 255) / 256 = 2. The
  // check for more than one part makes sure that joining is really exercised.
  size_t parts = (view.getString().size() + 255) / 256;
  ASSERT_GT(parts, 1u);
  EXPECT_NE(log_.str().find(" process " + std::to_string(parts) + " part DRC MSG size "),
            std::string::npos)
      << log_.str();
}

TEST_F(BcModuleSimTest, ScriptedViewsAndReadsArrive) {
  std::string view = "<view id=\"play\">";
  for (int i = 0; i < 30; ++i) view += "<text id=\"t" + std::to_string(i) + "\">text " + std::to_string(i) + "</text>";
  view += "</view>";
  // More than 512 characters means at least three parts, so a middle part is joined too.
  ASSERT_GT(view.size(), 512u);
  ASSERT_EQ(sim_.command("view " + view), "OK\n");
  ASSERT_TRUE(pumpUntil([this] { return !sink_.commands.empty(); }));
  EXPECT_EQ(sink_.commands[0].getString(), view);
  size_t parts = (view.size() + 255) / 256;
  // The logged size is four more than the view text, while the part count follows from the text
  // alone.
  EXPECT_NE(log_.str().find(" process " + std::to_string(parts) + " part DRC MSG size " + std::to_string(view.size() + 4)),
            std::string::npos);

  io_->sendLongRead(BC_REG_IMAGE_VERSION, nullptr, 0);
  io_->sendLongRead(BC_REG_BSL_VERSION, nullptr, 0);
  io_->sendLongRead(BC_REG_CNE_VERSION, nullptr, 0);
  io_->sendShortRead(BC_REG_DEVICE_STATUS, 0, 0);
  // The view is already entry 0, so four answers make five. The checks below rely on the answers
  // arriving in the order of the requests.
  ASSERT_TRUE(pumpUntil([this] { return sink_.commands.size() == 5; }));
  EXPECT_EQ(sink_.commands[1].getString().substr(0, 1), "I");
  EXPECT_EQ(sink_.commands[2].getString().substr(0, 1), "B");
  EXPECT_EQ(sink_.commands[3].getString().substr(0, 1), "C");
  EXPECT_EQ(sink_.commands[4].getData0(), 0x21);

  io_->sendLongWrite(BC_REG_DEVICE_NAME, "Kitchen");
  // The write is confirmed in the simulator's own registers, polled while the link is served; the
  // bytes are "Kitchen" in hex.
  EXPECT_TRUE(pumpUntil([this] { return sim_.command("dump").find("reg 88: 4b 69 74 63 68 65 6e\n") != std::string::npos; }));
}

TEST_F(BcModuleSimTest, FaultsAreDroppedAndTheLinkGoesOn) {
  StderrCapture err;
  for (const char* fault : {"unknown-register", "wrong-access", "type4", "short-packet", "length-mismatch",
                            "bad-escape", "overlong"}) {
    // Emptying the sink in each round makes the next command the first one, whatever the round
    // before left.
    sink_.commands.clear();
    ASSERT_EQ(sim_.command(std::string("fault ") + fault), "OK\n") << fault;
    // A good packet follows the fault as a marker. Once its 0x25 arrives as the only command, the
    // fault has been passed over without reaching the sink and the link still reads packets
    // correctly.
    ASSERT_EQ(sim_.command("packet 0 17 25 00"), "OK\n");
    ASSERT_TRUE(pumpUntil([this] { return !sink_.commands.empty(); })) << fault;
    EXPECT_EQ(sink_.commands.size(), 1u) << fault;
    EXPECT_EQ(sink_.commands[0].getData0(), 0x25) << fault;
  }
  EXPECT_EQ(log_.str().find("Warning: Dropping invalid") != std::string::npos, true);

  ASSERT_EQ(sim_.command("fault early-close"), "OK\n");
  EXPECT_TRUE(pumpUntil([this] { return !io_->isUp(); }));
  // The one command is the marker of the last round, so closing the link delivered nothing more.
  EXPECT_TRUE(sink_.commands.size() == 1u);
}

namespace {

// The module proxy against the simulated module; the authentication bridge
// is a bare listener.
class BcModuleProxySimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GT(sim_.modulePort(), 0);
    module_.reset(new BcModule(manager_, "127.0.0.1", sim_.modulePort(), acpBridge_.port()));
  }

  bool pumpUntil(const std::function<bool()>& done) { return serveUntil(manager_, done); }
  // The simulator's lines for the packets it received, from the first on.
  std::vector<std::string> received() {
    std::vector<std::string> lines;
    std::istringstream log(sim_.command("log"));
    // Lines of the log that do not begin with "RX " are skipped, and the prefix is cut off so that
    // tests compare from the packet's first byte.
    for (std::string line; std::getline(log, line);)
      if (line.rfind("RX ", 0) == 0) lines.push_back(line.substr(3));
    return lines;
  }
  // Waits until the simulator has received count packets in all.
  std::vector<std::string> receivedAtLeast(size_t count) {
    std::vector<std::string> lines;
    // After ten seconds the lines so far are returned, so callers must check the count or
    // contents. The count runs from the start of the simulator's log, not from the last call, and
    // the loop sleeps without serving manager_.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while ((lines = received()).size() < count && std::chrono::steady_clock::now() < deadline) usleep(20000);
    return lines;
  }

  ModuleSim sim_;
  LoopbackListener acpBridge_;
  CSocketManager manager_;  // owns the proxy's socket clients
  std::unique_ptr<BcModule> module_;
};

}  // namespace

TEST_F(BcModuleProxySimTest, SearchGoesOutKeyByKey) {
  module_->drcCmdSearch("abc", 0);
  std::vector<std::string> lines = receivedAtLeast(6);
  std::vector<std::string> expected;
  // The letters travel as their character codes, 61 62 63 for "abc", after two leading keys and
  // before the closing 1e.
  for (const char* key : {"9b", "7a", "61", "62", "63", "1e"})
    expected.push_back(std::string("00 48 ") + key + " 00 ff | FW reg 72 [" + key + " 00]");
  EXPECT_EQ(lines, expected);
}

TEST_F(BcModuleProxySimTest, ScrollRepeatAndMuteSequences) {
  module_->scrollLines(0);
  module_->drcCmdScrollDown(300);
  module_->drcCmdScrollDown(1);
  module_->setRepeatMode(BC_REPEAT_OFF);
  module_->setRepeatMode(BC_REPEAT_TOGGLE);
  module_->drcCmdMuteOn();
  module_->drcCmdMuteOff();
  // The scroll by 300 appears as 22 ff 1e: the count is held at 0xff, the most one byte carries,
  // where plain truncation would have given 2c.
  const char* keys[] = {"21", "00", "1e", "22", "ff", "1e", "28", "c6", "4e", "c0", "c8", "31", "c8", "30"};
  std::vector<std::string> lines = receivedAtLeast(std::size(keys));
  // The count must match before the loop, which uses the line index on keys as well.
  ASSERT_EQ(lines.size(), std::size(keys));
  for (size_t i = 0; i < lines.size(); ++i) {
    // The key 0xff goes out stuffed as 27 01.
    std::string wire = std::string(keys[i]) == "ff" ? "27 01" : keys[i];
    EXPECT_EQ(lines[i], "00 48 " + wire + " 00 ff | FW reg 72 [" + keys[i] + " 00]") << i;
  }
}

TEST_F(BcModuleProxySimTest, WiFiConfigurationInRegisterOrder) {
  BcWiFiState wpa;
  // The security text "WPA/WPA2 PSK" leaves as WPA2PSK and "aes" as AES. The two bytes after the
  // register are the length, low byte first: 0b 00 for the 11 characters of "open sesame".
  wpa.fromString("Home|WPA/WPA2 PSK|aes|open sesame");
  module_->setWiFiConfig(wpa);
  std::vector<std::string> lines = receivedAtLeast(6);
  std::vector<std::string> expected = {
      "00 5b 31 00 ff | FW reg 91 [31 00]",
      "02 5e 04 00 48 6f 6d 65 ff | VW reg 94 l=4 Home",
      "02 5c 07 00 57 50 41 32 50 53 4b ff | VW reg 92 l=7 WPA2PSK",
      "02 65 03 00 41 45 53 ff | VW reg 101 l=3 AES",
      "02 66 0b 00 6f 70 65 6e 20 73 65 73 61 6d 65 ff | VW reg 102 l=11 open sesame",
      "00 5a 31 00 ff | FW reg 90 [31 00]",
  };
  EXPECT_EQ(lines, expected);

  BcWiFiState wep;
  // With WEP the encryption field stays empty, and registers 96 and 97 take the place of 101 and
  // 102. The key goes out as its ten characters, not as five bytes.
  wep.fromString("Cafe|WEP||0badc0ffee");
  module_->setWiFiConfig(wep);
  lines = receivedAtLeast(12);
  ASSERT_EQ(lines.size(), 12u);
  expected = {
      "00 5b 31 00 ff | FW reg 91 [31 00]",
      "02 5e 04 00 43 61 66 65 ff | VW reg 94 l=4 Cafe",
      "02 5c 03 00 57 45 50 ff | VW reg 92 l=3 WEP",
      "00 60 00 00 ff | FW reg 96 [00 00]",
      "02 61 0a 00 30 62 61 64 63 30 66 66 65 65 ff | VW reg 97 l=10 0badc0ffee",
      "00 5a 31 00 ff | FW reg 90 [31 00]",
  };
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 6, lines.end()), expected);
}

TEST_F(BcModuleProxySimTest, VersionsAndDeviceStatusAreRead) {
  module_->versionRead(BC_VERSION_BSL);
  module_->versionRead(BC_VERSION_CNE);
  module_->versionRead(BC_VERSION_IMAGE);
  module_->reg17_deviceStatusRead();
  // Waits for the two values requested last; the BSL and CNE versions were asked for before them.
  ASSERT_TRUE(pumpUntil([this] { return module_->deviceStatus() != 0 && !module_->imageVersion().empty(); }));
  EXPECT_EQ(module_->bslVersion(), "1.4.0");
  EXPECT_EQ(module_->cneVersion(), "3.1.7");
  EXPECT_EQ(module_->imageVersion(), "2.14.3");
  EXPECT_EQ(module_->deviceStatus(), 0x21u);

  // Read All answers every version and the device status anew.
  ASSERT_EQ(sim_.command("set 17 24 00"), "OK\n");
  // The bytes spell "I3.0"; the cached version drops the leading letter. Both new values differ
  // from the cached ones, so the wait below cannot be met by old data.
  ASSERT_EQ(sim_.command("set 37 49 33 2e 30"), "OK\n");
  module_->versionRead(7);
  EXPECT_TRUE(pumpUntil([this] { return module_->deviceStatus() == 0x24 && module_->imageVersion() == "3.0"; }));
}

TEST_F(BcModuleProxySimTest, ReceivedPacketsAreLoggedWithSecretsMasked) {
  StreamCapture log(cbcrx);
  ASSERT_EQ(sim_.command("packet 0 54 31 00"), "OK\n");
  ASSERT_EQ(sim_.command("packet 2 220 61 2f 62"), "OK\n");
  ASSERT_EQ(sim_.command("packet 2 102 73 65 63 72 65 74"), "OK\n");
  ASSERT_EQ(sim_.command("packet 2 88 44 65 6e"), "OK\n");
  // The device name is sent last, so once it is cached the three packets before it have been
  // handled and the log can be compared as a whole.
  ASSERT_TRUE(pumpUntil([this] { return module_->deviceName() == "Den"; }));
  // Masking concerns the log alone: the cache holds the real text, while the log shows asterisks
  // and the length.
  EXPECT_EQ(module_->wifiState().passPhrase(), "secret");
  EXPECT_EQ(log.text(),
            "BcIO  <-- FW 54(0x36) l=2    - Selected Profile: (0x)[ 31 00 ] \n"
            "!!!\n"
            "!!!\n"
            "!!!  Warning: BcModule::processCommand() is ignoring register 54\n"
            "!!!  FW 54(0x36) l=2    - Selected Profile: (0x)[ 31 00 ] \n"
            "!!!\n"
            "BcIO  <-- VW 220(0xdc) l=3    - Path Recovery, Browse: \na/b\n"
            "Info: Ignoring register 220\n"
            "BcIO  <-- VW 102(0x66) l=6    - WiFi WPA Pass Phrase: **** (6 bytes)\n"
            "BcIO  <-- VW 88(0x58) l=3    - Device Name: Den\n");
}
