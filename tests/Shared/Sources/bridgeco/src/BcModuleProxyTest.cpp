// The module proxy's cache: what each notification of the module leaves in
// it, the predicates over it, and the log of every received packet.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <string>

#include "AcpIO.h"
#include "BcModule.h"
#include "BcReg.h"
#include "BcTestSupport.h"
#include "BcViewTestSupport.h"
#include "DebugStreamCapture.h"
#include "LoopbackListener.h"
#include "SocketManager.h"

namespace {

BcCmd shortPacket(uint8_t reg, uint8_t b0, uint8_t b1 = 0) { return BcCmd(BC_CMD_SHORT_WRITE, reg, b0, b1); }

BcCmd longPacket(uint8_t reg, const Bytes& data) {
  return BcCmd(BC_CMD_LONG_WRITE, reg, data.data(), static_cast<int>(data.size()));
}

BcCmd textPacket(uint8_t reg, const std::string& text) { return longPacket(reg, bytesOf(text)); }

class BcModuleProxyTest : public ::testing::Test {
 protected:
  void SetUp() override { initRegisterTable(); }
  void process(const BcCmd& cmd) { module_.processCommand(cmd); }

  BcModule module_;
};

}  // namespace

TEST_F(BcModuleProxyTest, VersionTextsAreFiledByTheirFirstLetter) {
  process(textPacket(BC_REG_IMAGE_VERSION, "C3.1.7"));
  process(textPacket(BC_REG_IMAGE_VERSION, "I2.14.3"));
  process(textPacket(BC_REG_CNE_VERSION, "B1.4.0"));
  EXPECT_EQ(module_.cneVersion(), "3.1.7");
  EXPECT_EQ(module_.imageVersion(), "2.14.3");
  EXPECT_EQ(module_.bslVersion(), "1.4.0");

  for (const char* text : {"X9.9", "", "c1.0"}) process(textPacket(BC_REG_BSL_VERSION, text));
  EXPECT_EQ(module_.bslVersion(), "1.4.0");
  EXPECT_EQ(module_.cneVersion(), "3.1.7");
  EXPECT_EQ(module_.imageVersion(), "2.14.3");
}

TEST_F(BcModuleProxyTest, NetworkStatusBytesAndConnection) {
  struct Case {
    uint8_t b0, b1;
    uint8_t state;
    bool connected, wireless;
  } cases[] = {
      {'0', '1', 0, false, false}, {'1', '2', 1, true, true},  {'2', '1', 2, true, false},
      {'3', '2', 3, false, true},  {'4', '1', 4, false, false}, {'5', '1', 5, true, false},
      {'7', '1', 7, false, false}, {'8', '1', 8, false, false}, {'9', '1', 9, false, false},
      {'t', '2', 4, false, true},  {'A', '1', 17, true, false},  {0x20, 0, 0xF0, true, false},
  };
  for (const Case& c : cases) {
    process(shortPacket(BC_REG_NETWORK_STATUS, c.b0, c.b1));
    EXPECT_EQ(module_.networkStatus(0), c.state) << c.b0;
    EXPECT_EQ(module_.isNetworkConnected(), c.connected) << c.b0;
    EXPECT_EQ(module_.isWirelessNetwork(), c.wireless) << c.b0;
  }
  process(shortPacket(BC_REG_NETWORK_STATUS, '1', '1'));
  EXPECT_TRUE(module_.isNetworkStatus1());
  process(shortPacket(BC_REG_NETWORK_STATUS, '3', '1'));
  EXPECT_TRUE(module_.isNetworkStatus3());
  process(shortPacket(BC_REG_NETWORK_STATUS, 't', '1'));
  EXPECT_TRUE(module_.isNetworkStatus4());
}

TEST_F(BcModuleProxyTest, NetworkSettingsFromTheirRegisters) {
  process(textPacket(BC_REG_MAC_ADDRESS, "00:11:22:33:44:55"));
  process(shortPacket(BC_REG_DHCP_CLIENT, '0'));
  process(textPacket(BC_REG_IP_ADDRESS, "10.0.0.7"));
  process(textPacket(BC_REG_NETWORK_MASK, "255.255.255.0"));
  process(textPacket(BC_REG_DEFAULT_GATEWAY, "10.0.0.1"));
  process(textPacket(BC_REG_DNS_SERVER_1, "10.0.0.2"));
  process(longPacket(BC_REG_DNS_SERVER_2, {'8', '.', '8', 0, 'x'}));
  EXPECT_EQ(module_.networkSettings().toString(), "false|00:11:22:33:44:55|10.0.0.7|255.255.255.0|10.0.0.1|10.0.0.2|8.8");
  process(shortPacket(BC_REG_DHCP_CLIENT, '1'));
  EXPECT_TRUE(module_.networkSettings().dhcp());
  process(shortPacket(BC_REG_DHCP_CLIENT, 1));
  EXPECT_FALSE(module_.networkSettings().dhcp());
}

// The profile registers carry one hexadecimal digit; anything else is the
// module's fault and leaves the last profile.
TEST_F(BcModuleProxyTest, ProfilesReadOneHexDigit) {
  StreamCapture log(cbcrx);
  struct Case {
    uint8_t byte;
    int profile;
  } cases[] = {{'1', 1}, {'A', 10}, {'f', 15}, {'G', 15}, {0, 15}, {'0', 0}};
  for (const Case& c : cases) {
    process(shortPacket(BC_REG_ACTIVE_IP_PROFILE, c.byte));
    process(shortPacket(BC_REG_ACTIVE_WIFI_PROFILE, c.byte));
    EXPECT_EQ(module_.networkSettings().activeProfile(), c.profile) << c.byte;
    EXPECT_EQ(module_.wifiState().activeProfile(), c.profile) << c.byte;
  }
  std::string text = log.finish();
  EXPECT_NE(text.find("BcModule::processCommand() Active IP Profile is no hex digit, kept\n"), std::string::npos);
  EXPECT_NE(text.find("BcModule::processCommand() Active WiFi Profile is no hex digit, kept\n"), std::string::npos);
}

TEST_F(BcModuleProxyTest, WiFiStateFromItsRegisters) {
  process(textPacket(BC_REG_WIFI_SECURITY, "WPA2PSK"));
  process(textPacket(BC_REG_WIFI_SSID, "Home|Net"));
  process(textPacket(BC_REG_WPA_CIPHER, "AES"));
  process(textPacket(BC_REG_WPA_PASS_PHRASE, "pass phrase"));
  process(textPacket(BC_REG_WIFI_IBSS, "TRUE"));
  EXPECT_EQ(module_.wifiState().security(), "WPA2PSK");
  EXPECT_EQ(module_.wifiState().ssid(), "Home|Net");
  EXPECT_EQ(module_.wifiState().wpaCipher(), "AES");
  EXPECT_EQ(module_.wifiState().passPhrase(), "pass phrase");
  EXPECT_TRUE(module_.wifiState().ibss());
  process(textPacket(BC_REG_WIFI_IBSS, "true"));
  EXPECT_FALSE(module_.wifiState().ibss());

  struct Case {
    uint8_t b1;
    char status;
  } cases[] = {{0x40, 1}, {0x41, 1}, {0x50, 0}, {0x00, 0}, {0x40, 1}};
  for (const Case& c : cases) {
    process(shortPacket(BC_REG_WIFI_CNXN_STATUS, 0, c.b1));
    EXPECT_EQ(module_.wifiState().cnxnStatus(), c.status) << int(c.b1);
  }
}

TEST_F(BcModuleProxyTest, SiteSurveyPartsAreCollectedUntilTheList) {
  process(shortPacket(BC_REG_NETWORK_STATUS, '1', '2'));
  process(textPacket(BC_REG_WIFI_SSID, "H"));
  process(textPacket(BC_REG_WIFI_SITE_SURVEY_RESULTS, "<bss_list><bss><ssid>G</ssid></bss>"));
  EXPECT_EQ(module_.siteSurveyState(), BcSiteSurvey::kCollecting);
  process(textPacket(BC_REG_WIFI_SITE_SURVEY_RESULTS, "<bss><ssid>H</ssid></bss></bss_list>"));
  EXPECT_EQ(module_.siteSurveyState(), BcSiteSurvey::kComplete);
  ASSERT_EQ(module_.wifiState().siteSurvey().size(), 2u);
  EXPECT_EQ(module_.wifiState().connectedSsid(), "H");
}

TEST_F(BcModuleProxyTest, StreamFileTypeKeepsThePreviousOne) {
  process(shortPacket(BC_REG_STREAM_FILE_TYPE, 0x2a, 0x21));
  process(shortPacket(BC_REG_STREAM_FILE_TYPE, 0x2e, 0x22));
  EXPECT_EQ(module_.prevStreamFileType(), 0x2a);
  EXPECT_EQ(module_.streamFileType(), 0x2e);
  EXPECT_EQ(module_.streamFileSubtype(), 0x22);
}

TEST_F(BcModuleProxyTest, CurrentServiceByStreamTypeThenByContentBrowser) {
  module_.setCurrentServiceId(BC_CBID_PANDORA);
  EXPECT_TRUE(module_.isPandoraService());
  process(shortPacket(BC_REG_STREAM_FILE_TYPE, 0x2a));
  EXPECT_EQ(module_.currentServiceId(), BC_CBID_AIRPLAY);
  EXPECT_TRUE(module_.isAirPlayService());
  process(shortPacket(BC_REG_STREAM_FILE_TYPE, 0x2e));
  EXPECT_TRUE(module_.isSpotifyService());
  process(shortPacket(BC_REG_STREAM_FILE_TYPE, 0x28));

  struct Case {
    int cbid;
    bool (BcModule::*service)() const;
    bool (BcModule::*view)() const;
  } cases[] = {
      {BC_CBID_USB, &BcModule::isUsbService, &BcModule::isUsbView},
      {BC_CBID_VTUNER, &BcModule::isVTunerService, &BcModule::isVTunerView},
      {BC_CBID_DLNA, &BcModule::isDlnaService, &BcModule::isDlnaView},
      {BC_CBID_SIRIUSXM, &BcModule::isSiriusXMService, &BcModule::isSiriusXMView},
      {BC_CBID_TUNEIN, &BcModule::isTuneInService, &BcModule::isTuneInView},
      {BC_CBID_PANDORA, &BcModule::isPandoraService, &BcModule::isPandoraView},
      {BC_CBID_PARTY_MODE, &BcModule::isPartyModeService, &BcModule::isPartyView},
  };
  for (const Case& c : cases) {
    module_.setCurrentServiceId(c.cbid);
    module_.processXml(drcMessage("<view id=\"browse\"><text id=\"cbid\">" + std::to_string(c.cbid) + "</text></view>"));
    for (const Case& other : cases) {
      EXPECT_EQ((module_.*other.service)(), other.cbid == c.cbid) << c.cbid << " " << other.cbid;
      EXPECT_EQ((module_.*other.view)(), other.cbid == c.cbid) << c.cbid << " " << other.cbid;
    }
  }
}

TEST_F(BcModuleProxyTest, AirPlayStreamStatus) {
  struct Case {
    uint8_t status;
    bool streaming, statusSet;
  } cases[] = {
      {6, true, true},  {2, true, true},  {4, true, true},   {0, true, false}, {7, false, true},
      {8, true, true},  {3, false, true}, {8, true, true},   {1, false, true}, {9, false, true},
  };
  for (const Case& c : cases) {
    process(shortPacket(BC_REG_AIRPLAY_STREAM_STATUS, c.status));
    EXPECT_EQ(module_.isAirPlayStreaming(), c.streaming) << int(c.status);
    EXPECT_EQ(module_.isAirPlayStatusSet(), c.statusSet) << int(c.status);
  }
}

TEST_F(BcModuleProxyTest, MuteOnlyFromTheNapMuteCommand) {
  process(longPacket(BC_REG_HOST_CMD, {4, 4, 1, 1}));
  EXPECT_TRUE(module_.isMuted());
  process(longPacket(BC_REG_HOST_CMD, {3, 4, 1, 0}));
  process(longPacket(BC_REG_HOST_CMD, {4, 3, 1, 0}));
  EXPECT_TRUE(module_.isMuted());
  process(longPacket(BC_REG_HOST_CMD, {4, 4}));
  EXPECT_FALSE(module_.isMuted());
}

TEST_F(BcModuleProxyTest, SpotifyActiveIsOneShotUnderSpotifyZoneControl) {
  process(shortPacket(BC_REG_SPOTIFY_PLAYBACK_STATUS, 1));
  EXPECT_FALSE(module_.takeSpotifyActive());
  process(shortPacket(BC_REG_WHA_ZONE_CONTROL_STATUS, '4'));
  EXPECT_EQ(module_.whaZoneControlStatus(), '4');
  process(shortPacket(BC_REG_SPOTIFY_PLAYBACK_STATUS, 0));
  EXPECT_TRUE(module_.takeSpotifyActive());
  EXPECT_FALSE(module_.takeSpotifyActive());
}

TEST_F(BcModuleProxyTest, RegisterValuesKeptWithTheViews) {
  process(shortPacket(BC_REG_DEVICE_STATUS, 0x21));
  process(shortPacket(BC_REG_DEV_ATTACH_STATUS, 0x03));
  process(textPacket(BC_REG_DEVICE_NAME, "Kitchen"));
  process(textPacket(BC_REG_CURR_STREAM_TITLE, "Title"));
  process(textPacket(BC_REG_CURR_STREAM_URL, "http://x/y"));
  process(shortPacket(BC_REG_CURR_MIME_TYPE, 'm'));
  process(shortPacket(BC_REG_ACP_SESSION, 2));
  process(textPacket(BC_REG_UPNP_GET_SORT_CAPS, "dc:title"));
  process(shortPacket(BC_REG_INACTIVITY_TIMEOUT, 1));
  EXPECT_EQ(module_.deviceStatus(), 0x21u);
  EXPECT_TRUE(module_.usbPresent());
  EXPECT_EQ(module_.deviceName(), "Kitchen");
  EXPECT_EQ(module_.currStreamTitle(), "Title");
  EXPECT_EQ(module_.currStreamUrl(), "http://x/y");
  EXPECT_EQ(module_.currStreamMimeType(), 'm');
  EXPECT_EQ(module_.acpSessionStatus(), 2u);
  EXPECT_EQ(module_.upnpSortCaps(), "dc:title");
  EXPECT_TRUE(module_.isInactivityTimeout());
  process(shortPacket(BC_REG_DEV_ATTACH_STATUS, 0x02));
  process(shortPacket(BC_REG_INACTIVITY_TIMEOUT, 0));
  EXPECT_FALSE(module_.usbPresent());
  EXPECT_FALSE(module_.isInactivityTimeout());
}

TEST_F(BcModuleProxyTest, DrcMessagesRecordWhetherTheyParsed) {
  process(drcMessage("<view id=\"play\"><text id=\"track\">Song</text></view>"));
  EXPECT_TRUE(module_.drcProcessed());
  EXPECT_EQ(module_.track(), "Song");
  EXPECT_TRUE(module_.isPlayView());
  process(drcMessage("<view id=\"play\"><text"));
  EXPECT_FALSE(module_.drcProcessed());
  EXPECT_EQ(module_.track(), "Song");
}

TEST_F(BcModuleProxyTest, EveryPacketIsLoggedWithSecretsMasked) {
  StreamCapture log(cbcrx);
  BcCmd name = textPacket(BC_REG_DEVICE_NAME, "Kitchen");
  process(name);
  process(textPacket(BC_REG_WPA_PASS_PHRASE, "hunter22"));
  process(textPacket(BC_REG_WEP_KEY_0, "0badc0ffee"));
  process(longPacket(BC_REG_SERVICE_CMD, {2, 2, 6, 's', 'e', 'c', 'r', 'e', 't'}));
  std::string text = log.finish();
  EXPECT_NE(text.find("BcIO  <-- " + printed(name) + "\n"), std::string::npos) << text;
  EXPECT_NE(text.find("BcIO  <-- VW 88(0x58) l=7    - Device Name: Kitchen\n"), std::string::npos) << text;
  EXPECT_NE(text.find("BcIO  <-- VW 102(0x66) l=8    - WiFi WPA Pass Phrase: **** (8 bytes)\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("BcIO  <-- VW 97(0x61) l=10   - WEP Key 0: **** (10 bytes)\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Pandora, password: **** (6 bytes)\n"), std::string::npos) << text;
  for (const char* secret : {"hunter22", "0badc0ffee", "secret"}) EXPECT_EQ(text.find(secret), std::string::npos);
}

TEST_F(BcModuleProxyTest, PathRecoveryIsIgnoredWithOneLineOtherRegistersWithAWarningBlock) {
  StreamCapture log(cbcrx);
  BcCmd recovery = textPacket(BC_REG_PATH_RECOVERY_BROWSE, "a/b");
  process(recovery);
  EXPECT_EQ(log.text(), "BcIO  <-- " + printed(recovery) + "\nInfo: Ignoring register 220\n");
  for (uint8_t reg : {BC_REG_PATH_RECOVERY_BROWSE_STATUS, BC_REG_PATH_RECOVERY_PLAY_STATUS}) {
    log.clear();
    process(shortPacket(reg, 0));
    EXPECT_NE(log.finish().find("\nInfo: Ignoring register " + std::to_string(reg) + "\n"), std::string::npos);
  }

  log.clear();
  BcCmd profile = shortPacket(BC_REG_SELECTED_PROFILE, '1');
  process(profile);
  EXPECT_EQ(log.text(), "BcIO  <-- " + printed(profile) +
                              "\n!!!\n!!!\n!!!  Warning: BcModule::processCommand() is ignoring register 54\n"
                              "!!!  " +
                              printed(profile) + "\n!!!\n");
}

namespace {

// A proxy built with its links: the test listens as the module bridge (on a
// free port) and as the authentication bridge (on its fixed port). The
// register table is built once per process, so one proxy per test process.
class BcModuleLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (BcReg::initCount() != 0) GTEST_SKIP() << "needs a process of its own (ctest runs each test alone)";
    ASSERT_EQ(acpBridge_.port(), AcpIO::kPort);
    module_ = new BcModule(manager_, "127.0.0.1", moduleBridge_.port());
    acpPeer_ = acpBridge_.accept();
    modulePeer_ = moduleBridge_.accept();
  }
  void TearDown() override {
    delete module_;
    if (acpPeer_ >= 0) close(acpPeer_);
    if (modulePeer_ >= 0) close(modulePeer_);
  }

  // Writes the bytes on a peer's end and serves the select loop until the
  // proxy has read them.
  void feed(int peer, const Bytes& bytes) {
    ASSERT_EQ(write(peer, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    serve();
  }
  void serve() {
    for (int pass = 0; pass < 5; ++pass) {
      manager_.Wait(pass == 0 ? 1000 : 20);
      manager_.Dispatch();
    }
  }
  // What the proxy wrote to a peer, waiting for count bytes.
  static Bytes readFrom(int peer, size_t count) {
    Bytes got;
    while (got.size() < count) {
      pollfd ready{peer, POLLIN, 0};
      if (poll(&ready, 1, 2000) <= 0) break;
      uint8_t buffer[4096];
      ssize_t n = read(peer, buffer, sizeof buffer);
      if (n <= 0) break;
      got.insert(got.end(), buffer, buffer + n);
    }
    return got;
  }

  LoopbackListener acpBridge_{AcpIO::kPort};
  LoopbackListener moduleBridge_;
  CSocketManager manager_;  // owns the proxy's two socket clients
  BcModule* module_ = nullptr;
  int acpPeer_ = -1;
  int modulePeer_ = -1;
};

}  // namespace

TEST_F(BcModuleLinkTest, PacketsFromTheModuleReachTheCache) {
  StreamCapture log(cbcrx);
  feed(modulePeer_, {0x00, BC_REG_DEVICE_STATUS, 0x25, 0x00, 0xFF});
  EXPECT_EQ(module_->deviceStatus(), 0x25u);
  EXPECT_NE(log.finish().find("BcIO  <-- FW 17(0x11) l=2    - Device Status: (0x)[ 25 00 ] NeedsReboot\n"),
            std::string::npos);
}

TEST_F(BcModuleLinkTest, SendCmdGoesOutOnTheModuleLink) {
  EXPECT_EQ(module_->sendCmd(BcCmd(BC_CMD_SHORT_WRITE, BC_REG_DRC_CMD, 0xac, 0)), 0);
  EXPECT_EQ(readFrom(modulePeer_, 5), (Bytes{0x00, 0x48, 0xac, 0x00, 0xFF}));
}

TEST_F(BcModuleLinkTest, CoprocessorTrafficIsRelayedBothWays) {
  StreamCapture log(cbcrx);
  module_->acpDeviceIdRequest();
  EXPECT_EQ(readFrom(acpPeer_, 5), (Bytes{0xF1, 0x00, 0x05, 0x00, 0x05}));
  EXPECT_NE(log.finish().find("BcModule::acpDeviceIdRequest\n"), std::string::npos);

  // Register 230 from the module goes to the bridge as a request frame.
  feed(modulePeer_, {0x02, BC_REG_ACP_ACCESS, 0x02, 0x00, 0x07, 0x08, 0xFF});
  EXPECT_EQ(readFrom(acpPeer_, 6), (Bytes{0xF1, 0x00, 0x06, 0x00, 0x07, 0x08}));
  // A bridge reply other than the device id goes back to the module.
  feed(acpPeer_, {0xF2, 0x00, 0x06, 0x00, 0x09, 0x0A});
  EXPECT_EQ(readFrom(modulePeer_, 7), (Bytes{0x02, BC_REG_ACP_ACCESS, 0x02, 0x00, 0x09, 0x0A, 0xFF}));
}

TEST_F(BcModuleLinkTest, AClosedBridgeLinkLeavesTheProxyWorking) {
  close(acpPeer_);
  acpPeer_ = -1;
  serve();
  StreamCapture log(cbcrx);
  module_->acpDeviceIdRequest();
  feed(modulePeer_, {0x02, BC_REG_ACP_ACCESS, 0x01, 0x00, 0x07, 0xFF});
  std::string text = log.finish();
  EXPECT_NE(text.find("BcModule::acpDeviceIdRequest() no authentication bridge link\n"), std::string::npos);
  EXPECT_NE(text.find("no authentication bridge link, ACP Access dropped\n"), std::string::npos);
  feed(modulePeer_, {0x00, BC_REG_DEVICE_STATUS, 0x21, 0x00, 0xFF});
  EXPECT_EQ(module_->deviceStatus(), 0x21u);
}
