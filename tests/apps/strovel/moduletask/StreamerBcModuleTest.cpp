#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BcCmd.h"
#include "BcModuleTestAccess.h"
#include "BcQVRemote.h"
#include "BcReg.h"
#include "DebugStreamCapture.h"
#include "QVBranch.h"
#include "QVTree.h"
#include "RecordingMachine.h"
#include "StreamerBcModule.h"
#include "StreamerEvent.h"
#include "dbstrm.h"

namespace {

namespace ev = StreamerEvent;

BcCmd packet(uint8_t reg, const std::vector<uint8_t>& data) {
  BcCmd cmd;
  cmd.setType(BC_CMD_SHORT_WRITE);
  cmd.setReg(reg);
  cmd.setData(data.data(), data.size());
  return cmd;
}

BcCmd textPacket(uint8_t reg, const std::string& text) {
  BcCmd cmd;
  cmd.setType(BC_CMD_LONG_WRITE);
  cmd.setReg(reg);
  cmd.setData(text.data(), text.size());
  return cmd;
}

// "event d1 d2 sData" per posted event, params appended; the module's play
// report has no name in the event table.
std::string describe(const Msg& msg) {
  const std::string name = msg.event == ev::ModulePlayReport
                               ? std::string("ModulePlayReport")
                               : STREAMER_EventName(msg.event & 0xFFFF);
  std::string text = name + " " + std::to_string(msg.d1) + " " + std::to_string(msg.d2);
  if (!msg.sData.empty()) text += " " + msg.sData;
  for (const auto& param : msg.params) text += " " + param.first + "=" + param.second;
  return text;
}

// A proxy whose packets to the module go nowhere, so reads can be asked.
class UnlinkedModule : public StreamerBcModule {
 public:
  int sendCmd(const BcCmd&) override { return 0; }
};

class StreamerBcModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Packets are checked against the register table, made once per process.
    if (BcReg::initCount() == 0) BcReg::init();
    module.setEventHandler(&machine);
  }
  std::vector<std::string> events() {
    std::vector<std::string> texts;
    for (const Msg& msg : machine.drain()) texts.push_back(describe(msg));
    return texts;
  }
  std::vector<std::string> feed(const BcCmd& cmd) {
    module.processCommand(cmd);
    return events();
  }
  std::vector<std::string> view(const std::string& xml) {
    return feed(textPacket(BC_REG_DRC, xml));
  }

  RecordingMachine machine{"taskProc"};
  UnlinkedModule module;
};

using Events = std::vector<std::string>;

TEST_F(StreamerBcModuleTest, StreamFileTypeChangesPostInTheirOrder) {
  // The first report compares with the type before any report, TuneIn's.
  EXPECT_EQ(Events{"PlayModeChange 10 12 prevPlayMode=12"},
            feed(packet(BC_REG_STREAM_FILE_TYPE, {0x2a, 0x00})));
  EXPECT_EQ(
      (Events{"StopAirplay 0 0", "MasterVolumeInit 5 0", "PlayModeChange 14 4 prevPlayMode=10"}),
      feed(packet(BC_REG_STREAM_FILE_TYPE, {0x2e, 0x28})));
  EXPECT_EQ(Events{"PlayModeChange 14 4 prevPlayMode=14"},
            feed(packet(BC_REG_STREAM_FILE_TYPE, {0x2e, 0x28})));
  // A byte that is no stream file type carries no play mode.
  EXPECT_EQ(Events{}, feed(packet(BC_REG_STREAM_FILE_TYPE, {0x77, 0x00})));
}

TEST_F(StreamerBcModuleTest, PlayModeOfEveryStreamFileType) {
  struct Case {
    uint8_t type;
    int mode;
  } cases[] = {{0x00, 12}, {0x20, 6},  {0x21, 2},  {0x22, 8}, {0x23, 0},  {0x24, 12}, {0x28, 4},
               {0x29, 7},  {0x2a, 10}, {0x2c, 13}, {0x2d, 5}, {0x2e, 14}, {0xff, 0}};
  for (const Case& c : cases)
    EXPECT_EQ(c.mode, StreamerBcModule::playModeFromStreamFileType(c.type)) << int(c.type);
}

TEST_F(StreamerBcModuleTest, HostCommandsPostControlVolumeEchoesAndMute) {
  struct Step {
    std::vector<uint8_t> streamType;  // a Stream File Type report first, when given
    std::vector<uint8_t> host;
    Events expected;
  } steps[] = {
      {{}, {3, 1, 1, 0}, {"AirPlayCtlRequest 0 3"}},
      {{}, {5, 1, 1, 3}, {"AirPlayCtlRequest 3 5"}},
      {{}, {3, 1, 1, 4}, {}},
      {{0x2a, 0}, {3, 3, 1, 40}, {}},
      {{}, {3, 3, 1, 41}, {"MasterVolume 41 3"}},
      {{}, {5, 3, 1, 30}, {}},
      {{0x2e, 0}, {3, 3, 1, 42}, {}},
      {{}, {5, 3, 1, 30}, {}},
      {{}, {5, 3, 1, 31}, {"MasterVolume 31 5"}},
      {{}, {4, 4, 1, 1}, {"MuteStatusChange 0 0"}},
      {{}, {4, 4, 1, 1}, {}},
  };
  for (const Step& step : steps) {
    if (!step.streamType.empty()) {
      feed(packet(BC_REG_STREAM_FILE_TYPE, step.streamType));
    }
    EXPECT_EQ(step.expected, feed(packet(BC_REG_HOST_CMD, step.host)))
        << int(step.host[0]) << "," << int(step.host[1]) << "," << int(step.host[3]);
  }
  EXPECT_EQ(31, module.hostVolume());
}

TEST_F(StreamerBcModuleTest, RegisterNotificationsPostTheirEvents) {
  struct Case {
    uint8_t reg;
    std::vector<uint8_t> data;
    Events expected;
  } cases[] = {
      {BC_REG_DEVICE_STATUS, {2, 0}, {"BridgeCoStatus 2 0"}},
      {BC_REG_NETWORK_STATUS, {3, 0}, {"WiFi 5 3"}},
      {BC_REG_WIFI_CNXN_STATUS, {0x31, 0x40}, {"WiFi 49 64"}},
      {BC_REG_ACTIVE_IP_PROFILE, {1, 0}, {"NetCfg 0 0"}},
      {BC_REG_ACP_SESSION, {1, 0}, {"AcpSessionStatus 0 0"}},
      {BC_REG_WHA_ZONE_CONTROL_SETTINGS, {7, 9}, {"WhaSettingsResponse 7 9"}},
      {BC_REG_SPOTIFY_PLAYBACK_STATUS, {1, 0}, {"MasterVolumeInit 5 0"}},
      {BC_REG_SERVICE_CMD, {2, 3, 1, 7}, {"ServiceCmdStatus 2 7 \x07"}},
      {BC_REG_SERVICE_CMD, {5, 1, 4, 'a', 'n', 'n', 0}, {"Username 5 97 ann"}},
      {BC_REG_SERVICE_CMD, {2, 9, 1, 0}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.reg));
    EXPECT_EQ(c.expected, feed(packet(c.reg, c.data)));
  }
}

TEST_F(StreamerBcModuleTest, VersionsPostOnlyWhenTheyChange) {
  const BcCmd bsl = textPacket(BC_REG_BSL_VERSION, "B1.2");
  const Events first = feed(bsl);
  ASSERT_FALSE(module.bslVersion().empty());
  EXPECT_EQ(Events{"BridgeCoVersion 0 0 B" + module.bslVersion()}, first);
  EXPECT_EQ(Events{}, feed(bsl));
}

TEST_F(StreamerBcModuleTest, CnEAnswersForTheStreamerPostAndOthersOnlyWarn) {
  StreamCapture log(cbcrx);
  module.reg69_cne("Networking/IpCfg/DeviceName");
  EXPECT_EQ(Events{"CnE 0 0 Networking/IpCfg/DeviceName"}, feed(textPacket(BC_REG_CNE, "den")));
  module.reg69_cne("Application/NetIF/mode");
  EXPECT_EQ((Events{"WiFi 2 0", "CnE 0 0 Application/NetIF/mode"}),
            feed(textPacket(BC_REG_CNE, "1")));
  module.reg69_cne("System/Nap/VolumeControl");
  EXPECT_EQ(Events{}, feed(textPacket(BC_REG_CNE, "on")));
  EXPECT_NE(std::string::npos,
            log.text().find("!!!  Warning: ignoring CnE Entry [ System/Nap/VolumeControl = on ]"));
  // The AirPlay password read back never reaches the log.
  module.reg69_cne("AirTunes/Password");
  EXPECT_EQ(Events{"CnE 0 0 AirTunes/Password"}, feed(textPacket(BC_REG_CNE, "s3cret")));
  EXPECT_EQ(std::string::npos, log.text().find("s3cret")) << log.text();
}

TEST_F(StreamerBcModuleTest, ViewsPostWhatChanged) {
  // No shuffle icon before or now: no ShuffleChange. The first status once
  // the module has started reports what the module plays.
  moduleHasStarted(module);
  events();
  EXPECT_EQ((Events{"ModulePlayReport 3 0", "PlayChange 3 0", "RepeatChange 1 0"}),
            view("<view id=\"status\"><icon id=\"play\">play</icon>"
                 "<icon id=\"repeat\" text=\"all\">repeat</icon></view>"));
  // Only the shuffle icon's text changes.
  EXPECT_EQ(Events{"ShuffleChange 1 0"}, view("<view id=\"status\"><icon id=\"play\">play</icon>"
                                              "<icon id=\"repeat\" text=\"all\">repeat</icon>"
                                              "<icon id=\"shuffle\" text=\"x\">off</icon></view>"));
  EXPECT_EQ((Events{"PlayView 0 0", "AlbumArtChange 0 0 http://a/alt.jpg", "SongChange 0 0 One",
                    "RatingChange 2 0"}),
            view("<view id=\"play\"><text id=\"track\">One</text><text id=\"rating\">-1</text>"
                 "<icon id=\"aart\" url=\"http://a/1.jpg\">on</icon>"
                 "<icon id=\"aart_alt\" url=\"http://a/alt.jpg\">on</icon></view>"));
  // A rating that turns empty or has no meaning posts nothing.
  EXPECT_EQ(Events{"SongChange 0 0 Two"},
            view("<view id=\"play\"><text id=\"track\">Two</text><text id=\"rating\"></text>"
                 "<icon id=\"aart\" url=\"http://a/1.jpg\">on</icon>"
                 "<icon id=\"aart_alt\" url=\"http://a/alt.jpg\">on</icon></view>"));
  EXPECT_EQ(Events{},
            view("<view id=\"play\"><text id=\"track\">Two</text><text id=\"rating\">7</text>"
                 "<icon id=\"aart\" url=\"http://a/1.jpg\">on</icon>"
                 "<icon id=\"aart_alt\" url=\"http://a/alt.jpg\">on</icon></view>"));
  EXPECT_EQ((Events{"BrowseView 0 0", "PlayOptions 0 0"}),
            view("<view id=\"browse\"><text id=\"scrid\">1220</text></view>"));
}

// What the module kept while it could not be reached is in the first status
// it sends once it can: reported whether or not anything changed, with its
// play id, however often it went and came back before. Later statuses
// report only their changes.
TEST_F(StreamerBcModuleTest, TheFirstStatusOnceTheModuleIsBackReportsWhatItPlays) {
  const std::string playing =
      "<view id=\"status\"><icon id=\"play\">play</icon>"
      "<icon id=\"curPlayId\" text=\"7001\">id</icon></view>";
  const std::string empty = "<view id=\"status\"><icon id=\"play\">empty</icon></view>";
  moduleHasStarted(module);
  view(playing);
  EXPECT_EQ(Events{}, view(playing));
  // The news of a status that differs from the one before, and what the
  // first status once it has started brings: the report, with the news a
  // status that was dropped did not bring.
  struct Case {
    BcModuleReason reason;
    const std::string& status;
    Events news;
    Events started;
  } cases[] = {
      {BcModuleReason::Link, playing, {}, {"ModulePlayReport 3 0 7001"}},
      {BcModuleReason::Power,
       empty,
       {},
       {"ModulePlayReport 1 0", "PlayChange 1 0", "CurrentPlayId 0 0"}},
      {BcModuleReason::Link, empty, {}, {"ModulePlayReport 1 0"}},
  };
  for (const Case& c : cases) {
    module.unreachable(c.reason);
    module.unreachable(c.reason);
    module.reachable(c.reason);
    module.reachable(c.reason);
    events();
    // What comes before the module says it started (sent before it went,
    // still on its way, or while it starts again) tells nothing of what it
    // kept: no report. Powered up again, nothing it sends counts until it
    // has answered a read.
    EXPECT_EQ(c.news, view(c.status));
    moduleAnswersThatItStarted(module);
    events();
    EXPECT_EQ(c.started, view(c.status));
    EXPECT_EQ(Events{}, view(c.status)) << "only the first";
  }
}

TEST_F(StreamerBcModuleTest, TheDeviceIdGoesIntoTheTree) {
  for (const char* branch : {"6", "6.6", "6.6.1", "6.6.1.3"})
    theQVTree.add(QVPath(branch), new QVBranch("b", 1), false);
  theQVTree.add(QVPath(bcqv::kAcpDeviceIdPath), new QVAcpIdString("id"), false);
  struct Case {
    std::vector<uint8_t> reply;
    const char* id;
  } cases[] = {{{6, 1, 2, 3, 4}, "04030201"}, {{6, 0, 0, 0, 200}, "200000000"}};
  for (const Case& c : cases) {
    module.acpDeviceIdResponse(c.reply.data());
    std::string id;
    EXPECT_EQ(QV_OK, theQVTree.get(QVPath(bcqv::kAcpDeviceIdPath), id));
    EXPECT_EQ(c.id, id);
  }
  theQVTree.remove(QVPath("6"));
}

TEST(StreamerBcModuleDeathTest, PostingWithoutAHandlerStops) {
  StreamerBcModule module;
  EXPECT_DEATH(module.postEvent(Msg(ev::NetCfg, 0, 0)), "Null eventHndlr pointer!");
}

}  // namespace
