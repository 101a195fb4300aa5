// The module proxy's cache: what each notification of the module leaves in
// it, the predicates over it, and the log of every received packet.
#include <gtest/gtest.h>
#include <malloc.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "AcpIO.h"
#include "BcModule.h"
#include "BcReg.h"
#include "BcTestSupport.h"
#include "BcViewTestSupport.h"
#include "DebugStreamCapture.h"
#include "LoopbackListener.h"
#include "SocketManager.h"
#include "Timer.h"

// The heap that the sanitizer's allocator serves does not show in the C
// library's figures.
#if defined(__SANITIZE_ADDRESS__)
#define PROXY_TEST_HEAP_IS_SANITIZERS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// GCC announces the sanitizer with the macro tested first, Clang through __has_feature. The two
// conditions are nested because a preprocessor without __has_feature could not parse the call in
// the same expression as the defined test.
#define PROXY_TEST_HEAP_IS_SANITIZERS 1
#endif
#endif
#ifdef PROXY_TEST_HEAP_IS_SANITIZERS
#include <sanitizer/allocator_interface.h>
#endif

namespace {

// Short packets carry two data bytes whatever the register uses, so b1 is zero where a test does
// not care about it.
BcCmd shortPacket(uint8_t reg, uint8_t b0, uint8_t b1 = 0) { return BcCmd(BC_CMD_SHORT_WRITE, reg, b0, b1); }

BcCmd longPacket(uint8_t reg, const Bytes& data) {
  return BcCmd(BC_CMD_LONG_WRITE, reg, data.data(), static_cast<int>(data.size()));
}

BcCmd textPacket(uint8_t reg, const std::string& text) { return longPacket(reg, bytesOf(text)); }

// Whatever is not Link reads as power, so a further reason would need its own text here before the
// event lists could tell it apart.
const char* reasonText(BcModuleReason reason) {
  return reason == BcModuleReason::Link ? "link" : "power";
}

// What the proxy told the program about the module's reach, in order.
class RecordingEvents : public BcModuleEvents {
 public:
  void moduleUnreachable(BcModuleReason reason) override {
    heard.push_back(std::string("unreachable (") + reasonText(reason) + ")");
  }
  void moduleReachable(BcModuleReason reason) override {
    heard.push_back(std::string("reachable (") + reasonText(reason) + ")");
  }
  void acpDeviceIdUnavailable() override { heard.push_back("no device id"); }
  std::vector<std::string> heard;
};

// The proxy is built without a socket manager, host or ports. Packets go straight into
// processCommand, so these tests see what the cache does with a packet and need no peer and no
// waiting.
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

  // An unknown letter, an empty text and a lower-case c must all leave the three versions alone.
  // The empty text matters most, because it has no first letter to look at.
  for (const char* text : {"X9.9", "", "c1.0"}) process(textPacket(BC_REG_BSL_VERSION, text));
  EXPECT_EQ(module_.bslVersion(), "1.4.0");
  EXPECT_EQ(module_.cneVersion(), "3.1.7");
  EXPECT_EQ(module_.imageVersion(), "2.14.3");
}

TEST_F(BcModuleProxyTest, NetworkStatusBytesAndConnection) {
  // The state is the first byte minus '0', kept in a byte: 'A' gives 0x41 - 0x30 = 17, and 0x20
  // gives 0x20 - 0x30, which wraps to 0xF0. The letter 't' is a case of its own and gives 4.
  // States 0, 3, 4, 7, 8 and 9 count as not connected, the others in the table as connected. The
  // network is wireless when the second byte is '2', connected or not.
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
  // The zero inside the data ends the text, so the 'x' behind it is dropped and the settings show
  // 8.8 as the second server.
  process(longPacket(BC_REG_DNS_SERVER_2, {'8', '.', '8', 0, 'x'}));
  EXPECT_EQ(module_.networkSettings().toString(), "false|00:11:22:33:44:55|10.0.0.7|255.255.255.0|10.0.0.1|10.0.0.2|8.8");
  process(shortPacket(BC_REG_DHCP_CLIENT, '1'));
  EXPECT_TRUE(module_.networkSettings().dhcp());
  // The flag is the character '1'. The byte value 1 is something else and switches DHCP off, which
  // shows because the packet before had switched it on.
  process(shortPacket(BC_REG_DHCP_CLIENT, 1));
  EXPECT_FALSE(module_.networkSettings().dhcp());
}

// The profile registers carry one hexadecimal digit; anything else is the
// module's fault and leaves the last profile.
TEST_F(BcModuleProxyTest, ProfilesReadOneHexDigit) {
  StreamCapture log(cbcrx);
  // The order of the rows matters. 'G' and the zero byte follow 'f', so the 15 they expect is the
  // kept value; the last row then shows that '0' is a real profile and not treated as a fault.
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
  // The comparison is with the exact text TRUE. The lower-case form reads as false and replaces
  // the true stored just before.
  process(textPacket(BC_REG_WIFI_IBSS, "true"));
  EXPECT_FALSE(module_.wifiState().ibss());

  // The upper four bits decide: 0x40 and 0x41 give 1. 0x50 has the 0x40 bit set as well but gives
  // 0, so testing that single bit would be wrong. The last row goes back to 1 to show that a 0
  // does not stick.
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
  // The connected wireless state and the name H come first, because connectedSsid at the end is
  // expected to give H, which is also the second entry of the survey.
  process(shortPacket(BC_REG_NETWORK_STATUS, '1', '2'));
  process(textPacket(BC_REG_WIFI_SSID, "H"));
  // The survey is split between two packets and neither half is a complete document. The proxy has
  // to hold the first part and join the second to it; the closing list tag in the second part is
  // what completes the survey.
  process(textPacket(BC_REG_WIFI_SITE_SURVEY_RESULTS, "<bss_list><bss><ssid>G</ssid></bss>"));
  EXPECT_EQ(module_.siteSurveyState(), BcSiteSurvey::kCollecting);
  process(textPacket(BC_REG_WIFI_SITE_SURVEY_RESULTS, "<bss><ssid>H</ssid></bss></bss_list>"));
  EXPECT_EQ(module_.siteSurveyState(), BcSiteSurvey::kComplete);
  ASSERT_EQ(module_.wifiState().siteSurvey().size(), 2u);
  EXPECT_EQ(module_.wifiState().connectedSsid(), "H");
}

TEST_F(BcModuleProxyTest, StreamFileTypeKeepsThePreviousOne) {
  process(shortPacket(BC_REG_STREAM_FILE_TYPE, 0x2a, 0x21));
  // The second packet pushes 0x2a down to the previous type. The subtype has no such history here
  // and simply takes the newest value, 0x22.
  process(shortPacket(BC_REG_STREAM_FILE_TYPE, 0x2e, 0x22));
  EXPECT_EQ(module_.prevStreamFileType(), 0x2a);
  EXPECT_EQ(module_.streamFileType(), 0x2e);
  EXPECT_EQ(module_.streamFileSubtype(), 0x22);
}

TEST_F(BcModuleProxyTest, CurrentServiceByStreamTypeThenByContentBrowser) {
  module_.setCurrentServiceId(BC_CBID_PANDORA);
  EXPECT_TRUE(module_.isPandoraService());
  // The stream type outranks the service set by hand: 0x2a makes the current service AirPlay and
  // 0x2e Spotify, although Pandora was set above and never taken back.
  process(shortPacket(BC_REG_STREAM_FILE_TYPE, 0x2a));
  EXPECT_EQ(module_.currentServiceId(), BC_CBID_AIRPLAY);
  EXPECT_TRUE(module_.isAirPlayService());
  process(shortPacket(BC_REG_STREAM_FILE_TYPE, 0x2e));
  EXPECT_TRUE(module_.isSpotifyService());
  // This type belongs to neither AirPlay nor Spotify. If 0x2e stayed in force, it would hide the
  // services that the loop below sets.
  process(shortPacket(BC_REG_STREAM_FILE_TYPE, 0x28));

  // Each row pairs two predicates with different sources: the service one follows
  // setCurrentServiceId, the view one follows the cbid text inside the parsed view.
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
    // Checking each row against all the others catches a predicate that answers true for a
    // neighbour's id, which a check of the matching pair alone would miss.
    for (const Case& other : cases) {
      EXPECT_EQ((module_.*other.service)(), other.cbid == c.cbid) << c.cbid << " " << other.cbid;
      EXPECT_EQ((module_.*other.view)(), other.cbid == c.cbid) << c.cbid << " " << other.cbid;
    }
  }
}

TEST_F(BcModuleProxyTest, AirPlayStreamStatus) {
  // The rows build on each other. Status 0 is the one that reads as not set, and streaming is
  // still true after it, as it was after the 4 before. Status 8 is placed behind 7 and behind 3,
  // which both end streaming, so its true cannot be a leftover of an earlier row.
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
  // Both packets carry a 0 that would unmute if they counted. Each has one of the two leading 4s
  // wrong, so the mute must survive them.
  process(longPacket(BC_REG_HOST_CMD, {3, 4, 1, 0}));
  process(longPacket(BC_REG_HOST_CMD, {4, 3, 1, 0}));
  EXPECT_TRUE(module_.isMuted());
  // A mute command that ends before its value is taken as mute off, so a short packet does change
  // the state.
  process(longPacket(BC_REG_HOST_CMD, {4, 4}));
  EXPECT_FALSE(module_.isMuted());
}

TEST_F(BcModuleProxyTest, SpotifyActiveIsOneShotUnderSpotifyZoneControl) {
  // Outside zone control '4' a playback status does not raise the flag, even with the value 1.
  process(shortPacket(BC_REG_SPOTIFY_PLAYBACK_STATUS, 1));
  EXPECT_FALSE(module_.takeSpotifyActive());
  process(shortPacket(BC_REG_WHA_ZONE_CONTROL_STATUS, '4'));
  EXPECT_EQ(module_.whaZoneControlStatus(), '4');
  // Under zone control '4' the notification raises the flag although its value is 0. Taking the
  // flag clears it, so whoever asks first gets the one true and a second caller gets false.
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
  // 0x02 differs from the earlier 0x03 in the lowest bit alone, so that bit is what decides
  // whether a USB device is present.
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
  // The text breaks off inside a tag. A failed parse clears drcProcessed and leaves the last good
  // view's values in place, so an unchanged track does not tell a caller that the latest message
  // was understood.
  process(drcMessage("<view id=\"play\"><text"));
  EXPECT_FALSE(module_.drcProcessed());
  EXPECT_EQ(module_.track(), "Song");
}

// A module whose answers will not come (its link lost, or powered down) is
// unreachable: the view and page the proxy held are forgotten, and the
// program hears it once, with the reason. Forgetting the state alone, after
// an answer went astray, tells the program nothing.
TEST(BcModuleReachTest, TheViewAndPageAreForgottenAndOnlyUnreachableEndsTheWork) {
  initRegisterTable();
  // Each row does one thing to a proxy that holds a view, and lists what the program should then
  // have heard. The first row's empty list is the difference between forgetting the state and
  // declaring the module unreachable.
  const struct {
    const char* what;
    std::function<void(BcModule&)> act;
    std::vector<std::string> heard;
  } cases[] = {
      {"forgotten", [](BcModule& module) { module.forgetModuleState(); }, {}},
      {"link",
       [](BcModule& module) { module.unreachable(BcModuleReason::Link); },
       {"unreachable (link)"}},
      {"power",
       [](BcModule& module) { module.unreachable(BcModuleReason::Power); },
       {"unreachable (power)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Both objects are new for each row, so no event carries over. The recorder is declared before
    // the proxy that points to it and is therefore destroyed after it.
    RecordingEvents events;
    BcModule module;
    module.setEvents(&events);
    // A parsed browse view gives the proxy something to forget; the assertion below makes sure
    // that the later unknown view is a change.
    module.processCommand(drcMessage("<view id=\"browse\"><text id=\"line0\">Row</text></view>"));
    ASSERT_TRUE(module.isBrowseView());
    c.act(module);
    EXPECT_EQ(module.viewType(), BC_VIEW_UNKNOWN);
    EXPECT_EQ(module.linesPerPage(), BcModule::kUnknownLinesPerPage);
    EXPECT_TRUE(module.isModuleLinkUp()) << "the link itself is left as it is";
    EXPECT_EQ(events.heard, c.heard);
  }
}

// A module powered down cannot be reached, its link up or not, until power
// is back; every power-down and power-up is told, a repeated one too.
TEST(BcModuleReachTest, PowerHoldsTheModuleOutOfReachUntilItIsBack) {
  initRegisterTable();
  RecordingEvents events;
  BcModule module;
  module.setEvents(&events);
  ASSERT_TRUE(module.isReachable());
  module.unreachable(BcModuleReason::Power);
  EXPECT_FALSE(module.isReachable());
  module.unreachable(BcModuleReason::Power);
  // One power-up ends both power-downs. They are reported one by one but not counted against each
  // other.
  module.reachable(BcModuleReason::Power);
  EXPECT_TRUE(module.isReachable());
  EXPECT_EQ(events.heard, (std::vector<std::string>{"unreachable (power)", "unreachable (power)",
                                                    "reachable (power)"}));
}

TEST_F(BcModuleProxyTest, EveryPacketIsLoggedWithSecretsMasked) {
  StreamCapture log(cbcrx);
  BcCmd name = textPacket(BC_REG_DEVICE_NAME, "Kitchen");
  process(name);
  process(textPacket(BC_REG_WPA_PASS_PHRASE, "hunter22"));
  process(textPacket(BC_REG_WEP_KEY_0, "0badc0ffee"));
  // The register of this packet is not secret as a whole. Service 2 with subcommand 2 is what
  // marks the 6 bytes behind the length as a password, so the masking has to look inside the
  // block.
  process(longPacket(BC_REG_SERVICE_CMD, {2, 2, 6, 's', 'e', 'c', 'r', 'e', 't'}));
  std::string text = log.finish();
  EXPECT_NE(text.find("BcIO  <-- " + printed(name) + "\n"), std::string::npos) << text;
  EXPECT_NE(text.find("BcIO  <-- VW 88(0x58) l=7    - Device Name: Kitchen\n"), std::string::npos) << text;
  EXPECT_NE(text.find("BcIO  <-- VW 102(0x66) l=8    - WiFi WPA Pass Phrase: **** (8 bytes)\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("BcIO  <-- VW 97(0x61) l=10   - WEP Key 0: **** (10 bytes)\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Pandora, password: **** (6 bytes)\n"), std::string::npos) << text;
  // The checks above show that the masked lines are there. This one shows that no other line of
  // the capture gives a secret away.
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
  // The warning block prints the packet a second time under the usual receive line, so the
  // expected text holds the printed form twice.
  BcCmd profile = shortPacket(BC_REG_SELECTED_PROFILE, '1');
  process(profile);
  EXPECT_EQ(log.text(), "BcIO  <-- " + printed(profile) +
                              "\n!!!\n!!!\n!!!  Warning: BcModule::processCommand() is ignoring register 54\n"
                              "!!!  " +
                              printed(profile) + "\n!!!\n");
}

namespace {

// A proxy built with its links: the test listens as the module bridge and as
// the authentication bridge, each on a free port.
class BcModuleLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The proxy opens both links while it is built. The two listeners are members that already
    // exist by then, so the connections wait there until they are accepted below.
    module_ = new BcModule(manager_, "127.0.0.1", moduleBridge_.port(), acpBridge_.port());
    module_->setEvents(&events_);
    acpPeer_ = acpBridge_.accept();
    modulePeer_ = moduleBridge_.accept();
  }
  void TearDown() override {
    // The proxy goes first, while the manager that owns its socket clients and the recorder it
    // reports to still exist. The peers are closed afterwards, where the proxy can no longer see
    // it as a lost link.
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
    // The first pass allows a second for the bytes to arrive, the other four 20 ms each for
    // whatever they set off, such as a relayed packet. With nothing to read this takes about 1000
    // + 4 * 20 = 1080 ms.
    for (int pass = 0; pass < 5; ++pass) {
      manager_.Wait(pass == 0 ? 1000 : 20);
      manager_.Dispatch();
    }
  }
  // Both bridges close their links, and the proxy opens them again after
  // its first pause (the software clock by hand).
  void loseAndReopenBothLinks();
  // What the proxy wrote to a peer, waiting for count bytes.
  static Bytes readFrom(int peer, size_t count) {
    Bytes got;
    // A timeout ends the loop with a short result, so a missing packet fails the comparison
    // instead of hanging the test. A read may also return more than count bytes, and then surplus
    // output fails it too.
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

  LoopbackListener acpBridge_;
  LoopbackListener moduleBridge_;
  CSocketManager manager_;  // owns the proxy's two socket clients
  RecordingEvents events_;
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
  // The result is 0 for a packet that went out, not the number of bytes written.
  EXPECT_EQ(module_->sendCmd(BcCmd(BC_CMD_SHORT_WRITE, BC_REG_DRC_CMD, 0xac, 0)), 0);
  EXPECT_EQ(readFrom(modulePeer_, 5), (Bytes{0x00, 0x48, 0xac, 0x00, 0xFF}));
}

TEST_F(BcModuleLinkTest, CoprocessorTrafficIsRelayedBothWays) {
  StreamCapture log(cbcrx);
  module_->acpDeviceIdRequest();
  // The third byte counts the whole frame with its four-byte header: 5 here with one data byte, 6
  // in the relayed frame below with two.
  EXPECT_EQ(readFrom(acpPeer_, 5), (Bytes{0xF1, 0x00, 0x05, 0x00, 0x05}));
  EXPECT_NE(log.finish().find("BcModule::acpDeviceIdRequest\n"), std::string::npos);

  // Register 230 from the module goes to the bridge as a request frame.
  feed(modulePeer_, {0x02, BC_REG_ACP_ACCESS, 0x02, 0x00, 0x07, 0x08, 0xFF});
  EXPECT_EQ(readFrom(acpPeer_, 6), (Bytes{0xF1, 0x00, 0x06, 0x00, 0x07, 0x08}));
  // A bridge reply other than the device id goes back to the module.
  feed(acpPeer_, {0xF2, 0x00, 0x06, 0x00, 0x09, 0x0A});
  // The relay swaps the framing around the same two data bytes. The module packet's length field
  // counts the data alone, so it says 2 where the bridge's frame said 6.
  EXPECT_EQ(readFrom(modulePeer_, 7), (Bytes{0x02, BC_REG_ACP_ACCESS, 0x02, 0x00, 0x09, 0x0A, 0xFF}));
}

TEST_F(BcModuleLinkTest, AClosedBridgeLinkLeavesTheProxyWorking) {
  close(acpPeer_);
  acpPeer_ = -1;
  // The proxy notices the closed link only when its sockets are served. The capture starts after
  // that, so it holds the lines of the two requests and not those of the loss.
  serve();
  StreamCapture log(cbcrx);
  module_->acpDeviceIdRequest();
  // A request of the module that finds no bridge is logged and dropped. It raises no event of its
  // own, which is why the list below has two entries and not three.
  feed(modulePeer_, {0x02, BC_REG_ACP_ACCESS, 0x01, 0x00, 0x07, 0xFF});
  std::string text = log.finish();
  EXPECT_NE(text.find("BcModule::acpDeviceIdRequest() no authentication bridge link\n"), std::string::npos);
  EXPECT_NE(text.find("no authentication bridge link, ACP Access dropped\n"), std::string::npos);
  // Once for the link that went, once for the request that had no link.
  EXPECT_EQ(events_.heard, (std::vector<std::string>{"no device id", "no device id"}));
  // The module link is a separate connection and goes on delivering packets after the other one
  // has gone.
  feed(modulePeer_, {0x00, BC_REG_DEVICE_STATUS, 0x21, 0x00, 0xFF});
  EXPECT_EQ(module_->deviceStatus(), 0x21u);
}

// The software clock by hand: each tick, then the timers that are due.
void tick(int ticks) {
  // The timers run after each single tick and not once at the end, so a timer set by another timer
  // during the run still falls due at its proper tick.
  for (int i = 0; i < ticks; ++i) {
    TIMER_Tick();
    TIMER_MainTimerUpdate();
  }
}

// Both links come back half a second after the bridge closed them, and the
// module link drops what a new link does not carry over: the page size.
TEST_F(BcModuleLinkTest, ClosedBridgeLinksAreOpenedAgainHalfASecondLater) {
  // The timers have to be ready before serve() runs below, because noticing the closed links is
  // what starts the wait for the next try.
  TIMER_Init();
  close(modulePeer_);
  modulePeer_ = -1;
  close(acpPeer_);
  acpPeer_ = -1;
  StreamCapture log(cbcio);
  serve();
  EXPECT_FALSE(module_->isModuleLinkUp());
  EXPECT_EQ(module_->linesPerPage(), BcModule::kUnknownLinesPerPage);
  // One tick short of the pause the link must still be down, and the next tick brings it up. The
  // two steps together pin the pause to the tick: an earlier or a later try fails one of the
  // checks.
  tick(BcLinkRetry::kFirstPause - 1);
  EXPECT_FALSE(module_->isModuleLinkUp());
  tick(1);
  EXPECT_TRUE(module_->isModuleLinkUp());
  std::vector<std::string> heard = events_.heard;
  // Sorting makes the comparison independent of which closed link is served first. The reconnected
  // authentication link adds no event; the third entry comes from the module link.
  std::sort(heard.begin(), heard.end());
  EXPECT_EQ(heard,
            (std::vector<std::string>{"no device id", "reachable (link)", "unreachable (link)"}));
  // The proxy has already connected again, so these accepts pick up the waiting connections. The
  // traffic after them proves that the new links work in both directions, beyond merely being
  // reported as up.
  modulePeer_ = moduleBridge_.accept();
  acpPeer_ = acpBridge_.accept();
  feed(modulePeer_, {0x00, BC_REG_DEVICE_STATUS, 0x21, 0x00, 0xFF});
  EXPECT_EQ(module_->deviceStatus(), 0x21u);
  module_->acpDeviceIdRequest();
  EXPECT_EQ(readFrom(acpPeer_, 5), (Bytes{0xF1, 0x00, 0x05, 0x00, 0x05}));
  const std::string text = log.finish();
  // The two reconnect lines are compared up to the colon, since the port behind it is a free one
  // that differs from run to run.
  for (const char* line :
       {"BcIO::HandleInput() module link closed by peer\n", "authentication bridge link closed\n",
        "module link reconnected to 127.0.0.1:",
        "authentication bridge link reconnected to 127.0.0.1:"}) {
    size_t first = text.find(line);
    EXPECT_NE(first, std::string::npos) << line << "\n" << text;
    // Searching again from one character after the first hit finds a second copy of the line, so a
    // loss or a reconnection that is reported twice fails here.
    EXPECT_EQ(text.find(line, first + 1), std::string::npos) << "more than one line: " << line;
  }
}

namespace {

// The bytes the allocator counts as handed out and not given back: the same
// figure after the same work, more after work that kept something.
size_t liveHeapBytes() {
#ifdef PROXY_TEST_HEAP_IS_SANITIZERS
  // With the sanitizer the C library's own counters would miss the test's allocations, so the
  // figure is asked of the allocator that served them.
  return __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 heap = mallinfo2();
  // Large blocks are mapped on their own and counted in hblkhd, not in uordblks. Without the sum,
  // a big buffer that was kept would go unseen. mallinfo2 is used because its fields are size_t,
  // where those of the older mallinfo are int and can overflow.
  return heap.uordblks + heap.hblkhd;
#endif
}

void BcModuleLinkTest::loseAndReopenBothLinks() {
  // What the fixture records of earlier rounds would grow the heap itself.
  events_.heard.clear();
  close(modulePeer_);
  close(acpPeer_);
  // Marking both peers as closed before the assertions matters: if one of them fails, TearDown
  // runs next and would otherwise close the same descriptors again.
  modulePeer_ = acpPeer_ = -1;
  serve();
  // A failed assertion leaves this function only, not the test. The callers wrap the call in
  // ASSERT_NO_FATAL_FAILURE so that the test stops with it.
  ASSERT_FALSE(module_->isModuleLinkUp());
  // The first pause is enough in each round, because a link that came back starts its pauses over.
  // If it did not, the second round would need twice as long and the assertion below would fail.
  tick(BcLinkRetry::kFirstPause);
  ASSERT_TRUE(module_->isModuleLinkUp());
  modulePeer_ = moduleBridge_.accept();
  acpPeer_ = acpBridge_.accept();
}

}  // namespace

// A link lost and opened again leaves nothing behind: the closed clients,
// their buffers and their timers all go. The first rounds may size what the
// links reuse; after them the heap holds the same bytes round after round.
TEST_F(BcModuleLinkTest, LostAndReopenedLinksKeepNoMemory) {
  TIMER_Init();
  constexpr int kWarmUpRounds = 3;
  constexpr int kMeasuredRounds = 20;
  for (int round = 0; round < kWarmUpRounds; ++round)
    ASSERT_NO_FATAL_FAILURE(loseAndReopenBothLinks());
  // The figure is taken after the warm-up rounds, so buffers and tables that grow once and are
  // then reused do not count as kept. A leak adds up over the measured rounds: 100 bytes in each
  // of the 20 would show as 2000.
  const size_t before = liveHeapBytes();
  for (int round = 0; round < kMeasuredRounds; ++round)
    ASSERT_NO_FATAL_FAILURE(loseAndReopenBothLinks());
  // No growth: what an earlier test of the binary left for later may be
  // freed meanwhile, so the heap may end smaller, never larger.
  EXPECT_LE(liveHeapBytes(), before) << "bytes kept over " << kMeasuredRounds << " reconnections";
}

namespace {

// A packet image as the link sends it: 0x27 doubled, 0xFF as 27 01, one end
// mark.
Bytes onWire(const Bytes& image) {
  // Stuffing keeps 0xFF free to mean the end of a packet and nothing else. The image 00 48 27 00
  // goes out as 00 48 27 27 00 FF, and a data byte 0xFF as 27 01. The end mark is added after the
  // loop because it must not be stuffed itself.
  Bytes wire;
  for (uint8_t byte : image) {
    if (byte == 0x27 || byte == 0xFF) {
      wire.push_back(0x27);
      wire.push_back(byte == 0xFF ? 0x01 : 0x27);
    } else {
      wire.push_back(byte);
    }
  }
  wire.push_back(0xFF);
  return wire;
}
// The first byte is the packet type: 0 short write, 1 short read, 2 long write, 3 long read. Both
// kinds of read send two zero bytes after the register, so a long read has no data block.
Bytes shortWire(uint8_t reg, uint8_t b0, uint8_t b1) { return onWire({0x00, reg, b0, b1}); }
Bytes shortReadWire(uint8_t reg) { return onWire({0x01, reg, 0x00, 0x00}); }
Bytes longReadWire(uint8_t reg) { return onWire({0x03, reg, 0x00, 0x00}); }
Bytes longWire(uint8_t reg, const Bytes& data) {
  // The length goes into the low byte and the high byte is fixed at zero, so this helper fits data
  // of up to 255 bytes. The length is part of the image and gets stuffed like the rest.
  Bytes image{0x02, reg, static_cast<uint8_t>(data.size()), 0x00};
  image.insert(image.end(), data.begin(), data.end());
  return onWire(image);
}
Bytes keyWires(const Bytes& keys) {
  Bytes wire;
  // Each key is a complete packet of its own with a zero second byte and its own end mark, so a
  // command of three keys puts three packets on the wire.
  for (uint8_t key : keys) {
    Bytes one = shortWire(BC_REG_DRC_CMD, key, 0);
    wire.insert(wire.end(), one.begin(), one.end());
  }
  return wire;
}

// One row of the command table. The wire image is built complete with stuffing and end marks, so
// its size also says how many bytes to wait for; the name appears when a comparison fails.
struct CommandCase {
  const char* name;
  std::function<void(BcModule&)> send;
  Bytes wire;
};

}  // namespace

TEST_F(BcModuleLinkTest, EveryCommandSendsItsPackets) {
  // Keys with an argument are framed by an opening key and 0x1e: a jump to 0x22 sends 0x99, 0x22,
  // 0x1e. A search puts its prefix before 0x7a and leaves it out when it is 0. Scrolling by one
  // line is a single arrow key; more lines send 0x21 or 0x22 with the count, where 300 is capped
  // at 0xff. For scrollLines a negative count means up.
  const CommandCase cases[] = {
      {"left", [](BcModule& m) { m.drcCmdLeftArrow(); }, keyWires({0x25})},
      {"right", [](BcModule& m) { m.drcCmdRightArrow(); }, keyWires({0x27})},
      {"cancel", [](BcModule& m) { m.drcCmdCancel(); }, keyWires({0x2a})},
      {"like", [](BcModule& m) { m.drcCmdLike(); }, keyWires({0x2d})},
      {"dislike", [](BcModule& m) { m.drcCmdDislike(); }, keyWires({0x2e})},
      {"refresh", [](BcModule& m) { m.drcCmdRefreshView(); }, keyWires({0x1f})},
      {"ap start", [](BcModule& m) { m.drcCmdAccessPointModeStart(); }, keyWires({0x9d})},
      {"reset net", [](BcModule& m) { m.drcCmdResetNetworkSettings(); }, keyWires({0x9e})},
      {"ap stop", [](BcModule& m) { m.drcCmdAccessPointModeStop(); }, keyWires({0x9f})},
      {"home", [](BcModule& m) { m.drcCmdHome(); }, keyWires({0xac})},
      {"next", [](BcModule& m) { m.drcCmdNext(); }, keyWires({0xb0})},
      {"previous", [](BcModule& m) { m.drcCmdPrevious(); }, keyWires({0xb1})},
      {"stop", [](BcModule& m) { m.drcCmdStop(); }, keyWires({0xb2})},
      {"play/pause", [](BcModule& m) { m.drcCmdPlayPause(); }, keyWires({0xb3})},
      {"information", [](BcModule& m) { m.drcCmdInformation(); }, keyWires({0xba})},
      {"airplay prevent", [](BcModule& m) { m.drcCmdAirPlayPrevent(); }, keyWires({0xde})},
      {"airplay allow", [](BcModule& m) { m.drcCmdAirPlayAllow(); }, keyWires({0xdf})},
      {"airplay busy", [](BcModule& m) { m.drcCmdAirPlayBusy(); }, keyWires({0xe1})},
      {"airplay available", [](BcModule& m) { m.drcCmdAirPlayAvailable(); }, keyWires({0xe2})},
      {"mute toggle", [](BcModule& m) { m.drcCmdMuteToggle(); }, keyWires({0xf1})},
      {"key fa", [](BcModule& m) { m.drcCmdKeyFA(); }, keyWires({0xfa})},
      {"jump low", [](BcModule& m) { m.drcCmdJump(0x22); }, keyWires({0x99, 0x22, 0x1e})},
      {"jump high", [](BcModule& m) { m.drcCmdJump(0x7d); }, keyWires({0x99, 0x7d, 0x1e})},
      {"search empty", [](BcModule& m) { m.drcCmdSearch("", 0); }, keyWires({0x9b, 0x7a, 0x1e})},
      {"search prefix", [](BcModule& m) { m.drcCmdSearch("x", 0x41); }, keyWires({0x9b, 0x41, 0x7a, 'x', 0x1e})},
      {"goto pandora", [](BcModule& m) { m.drcCmdGoTo(BC_CBID_PANDORA); }, keyWires({0x9a, 26, 0x1e})},
      {"goto none", [](BcModule& m) { m.drcCmdGoTo(BC_CBID_NONE); }, keyWires({0x9a, 0, 0x1e})},
      {"scroll up 1", [](BcModule& m) { m.drcCmdScrollUp(1); }, keyWires({0x26})},
      {"scroll up 7", [](BcModule& m) { m.drcCmdScrollUp(7); }, keyWires({0x21, 7, 0x1e})},
      {"scroll down 300", [](BcModule& m) { m.drcCmdScrollDown(300); }, keyWires({0x22, 0xff, 0x1e})},
      {"scroll lines -3", [](BcModule& m) { m.scrollLines(-3); }, keyWires({0x21, 3, 0x1e})},
      {"scroll lines 1", [](BcModule& m) { m.scrollLines(1); }, keyWires({0x28})},
      {"shuffle off", [](BcModule& m) { m.setShuffleMode(BcShuffleMode::Off); }, keyWires({0xc7, '0'})},
      {"shuffle on", [](BcModule& m) { m.setShuffleMode(BcShuffleMode::On); }, keyWires({0xc7, '1'})},
      {"shuffle toggle", [](BcModule& m) { m.setShuffleMode(BcShuffleMode::Toggle); }, keyWires({0xdc})},
      {"repeat all", [](BcModule& m) { m.setRepeatMode(BC_REPEAT_ALL); }, keyWires({0xc6, 'A'})},
      {"repeat single", [](BcModule& m) { m.setRepeatMode(BC_REPEAT_SINGLE); }, keyWires({0xc6, 'R'})},
      {"hcr ctl", [](BcModule& m) { m.reg40_hcrCtl(); }, shortWire(40, '$', '!')},
      {"active ip profile", [](BcModule& m) { m.reg53_activeIpProfile(1); }, shortWire(53, '1', 0)},
      {"active ip profile char", [](BcModule& m) { m.reg53_activeIpProfileChar("A"); }, shortWire(53, 'A', 0)},
      {"selected profile", [](BcModule& m) { m.reg54_selectedProfile(0); }, shortWire(54, '0', 0)},
      {"selected profile all", [](BcModule& m) { m.reg54_selectedProfileAll(); }, shortWire(54, 'A', 0)},
      {"dhcp on", [](BcModule& m) { m.reg55_dhcpClient(true); }, shortWire(55, '1', 0)},
      {"drc update", [](BcModule& m) { m.reg70_drcUpdate(); }, shortWire(70, 0x20, 0)},
      {"play mime type", [](BcModule& m) { m.reg80_playMimeType(3); }, shortWire(80, 3, 0)},
      {"active wifi profile", [](BcModule& m) { m.reg90_activeWifiProfile(2); }, shortWire(90, '2', 0)},
      {"selected wifi profile", [](BcModule& m) { m.reg91_selectedWifiProfile(1); }, shortWire(91, '1', 0)},
      {"wep key index", [](BcModule& m) { m.reg96_wepKeyIndex(3); }, shortWire(96, 3, 0)},
      {"wifi cnxn status", [](BcModule& m) { m.reg106_wifiCnxnStatus(5); }, shortWire(106, 5, 0)},
      {"airtunes", [](BcModule& m) { m.reg226_airTunesService(); }, shortWire(226, 0, 0)},
      {"acp session", [](BcModule& m) { m.reg229_acpSession(2); }, shortWire(229, 2, 0)},
      {"wha settings", [](BcModule& m) { m.reg236_whaZoneControlSettings(4, 5); }, shortWire(236, 4, 5)},
      {"spotify", [](BcModule& m) { m.reg249_spotify(1); }, shortWire(249, 1, 0)},
      {"ip address", [](BcModule& m) { m.reg56_ipAddress("1.2"); }, longWire(56, bytesOf("1.2"))},
      {"mask", [](BcModule& m) { m.reg57_networkMask("m"); }, longWire(57, bytesOf("m"))},
      {"gateway", [](BcModule& m) { m.reg58_defaultGateway("g"); }, longWire(58, bytesOf("g"))},
      {"dns 1", [](BcModule& m) { m.reg62_dnsServer1("d"); }, longWire(62, bytesOf("d"))},
      {"dns 2", [](BcModule& m) { m.reg63_dnsServer2("e"); }, longWire(63, bytesOf("e"))},
      {"play title", [](BcModule& m) { m.reg78_playStreamTitle("t"); }, longWire(78, bytesOf("t"))},
      {"play url", [](BcModule& m) { m.reg79_playStreamUrl("u"); }, longWire(79, bytesOf("u"))},
      {"device name", [](BcModule& m) { m.reg88_deviceName("Den"); }, longWire(88, bytesOf("Den"))},
      {"security", [](BcModule& m) { m.reg92_wifiSecurity("s"); }, longWire(92, bytesOf("s"))},
      {"ssid", [](BcModule& m) { m.reg94_wifiSsid("n"); }, longWire(94, bytesOf("n"))},
      {"wep key", [](BcModule& m) { m.reg97_wepKey0("k"); }, longWire(97, bytesOf("k"))},
      {"cipher", [](BcModule& m) { m.reg101_wifiWpaCipher("c"); }, longWire(101, bytesOf("c"))},
      {"pass phrase", [](BcModule& m) { m.reg102_wifiWpaPassPhrase("p"); }, longWire(102, bytesOf("p"))},
      {"site survey", [](BcModule& m) { m.reg104_wifiSiteSurvey(""); }, longWire(104, {})},
      {"path recovery", [](BcModule& m) { m.reg220_pathRecoveryBrowse("r"); }, longWire(220, bytesOf("r"))},
      {"language", [](BcModule& m) { m.reg47_language(4); }, longWire(47, bytesOf("fre"))},
      {"language unknown", [](BcModule& m) { m.reg47_language(9); }, longWire(47, bytesOf("???"))},
      {"mac read", [](BcModule& m) { m.reg51_macAddressRead(); }, longReadWire(51)},
      {"ip read", [](BcModule& m) { m.reg56_ipAddressRead(); }, longReadWire(56)},
      {"mask read", [](BcModule& m) { m.reg57_networkMaskRead(); }, longReadWire(57)},
      {"gateway read", [](BcModule& m) { m.reg58_defaultGatewayRead(); }, longReadWire(58)},
      {"dns 1 read", [](BcModule& m) { m.reg62_dnsServer1Read(); }, longReadWire(62)},
      {"dns 2 read", [](BcModule& m) { m.reg63_dnsServer2Read(); }, longReadWire(63)},
      {"title read", [](BcModule& m) { m.reg75_currStreamTitleRead(); }, longReadWire(75)},
      {"url read", [](BcModule& m) { m.reg76_currStreamUrlRead(); }, longReadWire(76)},
      {"name read", [](BcModule& m) { m.reg88_deviceNameRead(); }, longReadWire(88)},
      {"security read", [](BcModule& m) { m.reg92_wifiSecurityRead(); }, longReadWire(92)},
      {"ssid read", [](BcModule& m) { m.reg94_wifiSsidRead(); }, longReadWire(94)},
      {"wep key read", [](BcModule& m) { m.reg97_wepKey0Read(); }, longReadWire(97)},
      {"cipher read", [](BcModule& m) { m.reg101_wifiWpaCipherRead(); }, longReadWire(101)},
      {"pass phrase read", [](BcModule& m) { m.reg102_wifiWpaPassPhraseRead(); }, longReadWire(102)},
      {"bsl version", [](BcModule& m) { m.versionRead(BC_VERSION_BSL); }, longReadWire(38)},
      {"cne version", [](BcModule& m) { m.versionRead(BC_VERSION_CNE); }, longReadWire(39)},
      {"image version", [](BcModule& m) { m.versionRead(BC_VERSION_IMAGE); }, longReadWire(37)},
      {"read all", [](BcModule& m) { m.versionRead(7); }, longReadWire(0)},
      {"device status read", [](BcModule& m) { m.reg17_deviceStatusRead(); }, shortReadWire(17)},
      {"network status read", [](BcModule& m) { m.reg50_networkStatusRead(); }, shortReadWire(50)},
      {"active ip read", [](BcModule& m) { m.reg53_activeIpProfileRead(); }, shortReadWire(53)},
      {"selected profile read", [](BcModule& m) { m.reg54_selectedProfileRead(); }, shortReadWire(54)},
      {"dhcp read", [](BcModule& m) { m.reg55_dhcpClientRead(); }, shortReadWire(55)},
      {"mime read", [](BcModule& m) { m.reg77_currStreamMimeTypeRead(); }, shortReadWire(77)},
      {"file type read", [](BcModule& m) { m.reg81_streamFileTypeRead(); }, shortReadWire(81)},
      {"active wifi read", [](BcModule& m) { m.reg90_activeWifiProfileRead(); }, shortReadWire(90)},
      {"selected wifi read", [](BcModule& m) { m.reg91_selectedWifiProfileRead(); }, shortReadWire(91)},
      {"wep index read", [](BcModule& m) { m.reg96_wepKeyIndexRead(); }, shortReadWire(96)},
      {"cnxn read", [](BcModule& m) { m.reg106_wifiCnxnStatusRead(); }, shortReadWire(106)},
      {"attach read", [](BcModule& m) { m.reg122_devAttachStatusRead(); }, shortReadWire(122)},
      {"recovery status read", [](BcModule& m) { m.reg221_pathRecoveryBrowseStatusRead(); }, shortReadWire(221)},
      {"airplay read", [](BcModule& m) { m.reg227_airPlayStreamStatusRead(); }, shortReadWire(227)},
      {"acp read", [](BcModule& m) { m.reg229_acpSessionRead(); }, shortReadWire(229)},
      {"zone status read", [](BcModule& m) { m.reg237_whaZoneControlStatusRead(); }, shortReadWire(237)},
      {"spotify read", [](BcModule& m) { m.reg249_spotifyRead(); }, shortReadWire(249)},
      {"playback read", [](BcModule& m) { m.reg250_spotifyPlaybackStatusRead(); }, shortReadWire(250)},
      {"volume level", [](BcModule& m) { m.sendHostVolumeLevel(30); },
       Bytes{0x02, 64, 4, 0, 3, 3, 1, 30, 0xFF, 0x02, 64, 4, 0, 5, 3, 1, 30, 0xFF}},
      {"external control", [](BcModule& m) { m.reg64_externalControlState(2, 3); }, longWire(64, {3, 1, 1, 2})},
  };
  for (const CommandCase& c : cases) {
    c.send(*module_);
    EXPECT_EQ(readFrom(modulePeer_, c.wire.size()), c.wire) << c.name;
  }
}

TEST_F(BcModuleLinkTest, DrcLinesAreRemembered) {
  EXPECT_EQ(module_->linesPerPage(), BcModule::kInitialLinesPerPage);
  module_->reg73_drcLines(5);
  EXPECT_EQ(readFrom(modulePeer_, 5), shortWire(73, 0, 5));
  // The new page size is taken over when it is sent. No answer of the module has been fed at this
  // point.
  EXPECT_EQ(module_->linesPerPage(), 5);
}

// The stream type picks the target of a volume without one; other streams
// only remember the volume.
TEST_F(BcModuleLinkTest, HostVolumeGoesToBothExternalTargets) {
  // The same volume goes out twice in packets that differ in the first data byte, 3 and then 5.
  // The volume is the last of the four data bytes; 40 is 0x28 and needs no stuffing.
  const Bytes bothAt40{0x02, 64, 4, 0, 3, 3, 1, 40, 0xFF, 0x02, 64, 4, 0, 5, 3, 1, 40, 0xFF};
  EXPECT_EQ(module_->hostVolume(), BcModule::kInitialHostVolume);
  // No stream type has arrived yet and no target is named, so the volume is remembered and nothing
  // is sent. The next call repeats the value with a target and does send it: an unchanged volume
  // is not held back.
  module_->setHostVolume(40, 0);
  EXPECT_EQ(module_->hostVolume(), 40);
  module_->setHostVolume(40, BC_HOST_APPLE);
  EXPECT_EQ(readFrom(modulePeer_, bothAt40.size()), bothAt40);

  // With a Spotify stream playing, target 0 is resolved from the stream type and the same call now
  // sends.
  feed(modulePeer_, {0x00, BC_REG_STREAM_FILE_TYPE, 0x2e, 0x00, 0xFF});
  module_->setHostVolume(40, 0);
  EXPECT_EQ(readFrom(modulePeer_, bothAt40.size()), bothAt40);
  module_->resendHostVolume(BC_HOST_SPOTIFY);
  EXPECT_EQ(readFrom(modulePeer_, bothAt40.size()), bothAt40);

  feed(modulePeer_, {0x00, BC_REG_STREAM_FILE_TYPE, 0x21, 0x00, 0xFF});
  module_->setHostVolume(50, 0);
  // The status read serves as a marker. Its five bytes are the next thing on the link, which
  // proves that the 50 sent nothing, without waiting for a timeout to show silence.
  module_->reg17_deviceStatusRead();
  EXPECT_EQ(readFrom(modulePeer_, 5), shortReadWire(17));
}

// The module answered the status read of a stop with "started" just before
// the board powered it down; the host, which reads nothing while powered
// down, gets that answer after the power-up. It is dropped: the restarted
// module has started only once it says so after answering a read of its
// new life, whatever came before that answer.
TEST_F(BcModuleLinkTest, AStartedAnswerSentBeforeAPowerDownDoesNotStartTheModuleAfterIt) {
  StreamCapture log(cbcrx);
  const Bytes started{0x00, BC_REG_DEVICE_STATUS, 0x21, 0x00, 0xFF};
  const Bytes starting{0x00, BC_REG_DEVICE_STATUS, 0x00, 0x00, 0xFF};
  // This read is still unanswered when the power goes. The ticket lets the test ask later whether
  // this very read was answered, apart from the one made after the power-up.
  const BcTicket stopsRead = module_->reg17_deviceStatusRead();
  module_->unreachable(BcModuleReason::Power);
  module_->reachable(BcModuleReason::Power);
  const BcTicket restartsRead = module_->reg17_deviceStatusRead();
  // One read was out at the power-down, so the first status to arrive is taken as its late answer
  // and dropped. It neither starts the module nor settles the old ticket.
  feed(modulePeer_, started);
  EXPECT_FALSE(module_->hasStarted());
  EXPECT_FALSE(module_->isAnswered(stopsRead));
  EXPECT_NE(log.text().find("sent before the module's last power-down: dropped"),
            std::string::npos);
  // The next status answers the read of the new life. Its value 0x00 does not say started, so the
  // ticket is settled while hasStarted stays false; a caller has to look at both.
  feed(modulePeer_, starting);
  EXPECT_TRUE(module_->isAnswered(restartsRead));
  EXPECT_FALSE(module_->hasStarted());
  feed(modulePeer_, started);  // its own report, once it has started
  EXPECT_TRUE(module_->hasStarted());
}

TEST_F(BcModuleLinkTest, StaticNetworkConfigurationInOrder) {
  module_->setNetworkConfig(BcNetworkSettings(false, "10.0.0.7", "255.0.0.0", "10.0.0.1", "1.1.1.1", "8.8.8.8"));
  Bytes expected;
  // Profile 1 is selected before its addresses are written, and DHCP is switched off after them.
  // Making the profile active is the last step, when all the values have been sent. Comparing one
  // joined byte string checks this order along with the contents.
  for (const Bytes& wire : {shortWire(54, '1', 0), longWire(56, bytesOf("10.0.0.7")), longWire(57, bytesOf("255.0.0.0")),
                            longWire(58, bytesOf("10.0.0.1")), longWire(62, bytesOf("1.1.1.1")),
                            longWire(63, bytesOf("8.8.8.8")), shortWire(55, '0', 0), shortWire(53, '1', 0)})
    expected.insert(expected.end(), wire.begin(), wire.end());
  EXPECT_EQ(readFrom(modulePeer_, expected.size()), expected);

  // Default settings mean DHCP. Three packets are enough: select profile 0, switch DHCP on and
  // make the profile active, with no address registers in between.
  module_->setNetworkConfig(BcNetworkSettings());
  expected.clear();
  for (const Bytes& wire : {shortWire(54, '0', 0), shortWire(55, '1', 0), shortWire(53, '0', 0)})
    expected.insert(expected.end(), wire.begin(), wire.end());
  EXPECT_EQ(readFrom(modulePeer_, expected.size()), expected);
}

TEST(BcModuleCommandTest, SecurityTextsAreNormalised) {
  // Stored texts that name both WPA and WPA2 become WPA2PSK, and lower-case forms are accepted.
  // UNSECURE and the empty text have no other form and pass unchanged.
  struct Case {
    const char* stored;
    const char* sent;
  } cases[] = {
      {"WPA/WPA2 PSK", "WPA2PSK"}, {"WPA2 PSK", "WPA2PSK"}, {"WPA PSK", "WPAPSK"}, {"wpa", "WPAPSK"},
      {"wpa2", "WPA2PSK"},         {"WEP", "WEP"},          {"wep", "WEP"},       {"UNSECURE", "UNSECURE"},
      {"WPA/WPA2", "WPA2PSK"},     {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(BcModule::normalizedWiFiSecurity(c.stored), c.sent) << c.stored;
}

// The checked arguments are the program's own: breaking a rule is fatal,
// before anything is sent.
TEST(BcModuleCommandDeathTest, InvalidArgumentsStopTheProgram) {
  initRegisterTable();
  BcModule module;
  // The limits themselves are excluded: 0x21 is 33 and 0x7e is 126, each one step outside the
  // range. Their inner neighbours 0x22 and 0x7d are sent without complaint in the command table
  // above.
  EXPECT_DEATH(module.drcCmdJump(0x21), "Invalid jump char \"!\"");
  EXPECT_DEATH(module.drcCmdJump(0x7e), "\\(c>33 && c<126\\)");
  // 0 is not one of the shuffle modes, so a value left at zero is not mistaken for Off.
  EXPECT_DEATH(module.setShuffleMode(0), "Invalid Shuffle Mode 0");
  EXPECT_DEATH(module.setRepeatMode(4), "Invalid Repeat Mode 4");
  // 2 is Pandora's number in the account packets, but this command takes content browser ids,
  // where Pandora is 26. The check catches a mix-up of the two numberings.
  EXPECT_DEATH(module.drcCmdGoTo(2), "Invalid service code 2");
  // The profile is a single character in a string, so a text of two characters is refused and not
  // cut to its first.
  EXPECT_DEATH(module.reg53_activeIpProfileChar("12"), "Invalid profile string \"12\"");
}
