// Service accounts, CnE entries and screen texts of the module proxy against
// the simulated module over TCP, end to end: requests go out on the module
// link, the simulator answers, processCommand fills the cache.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "BcModule.h"
#include "BcReg.h"
#include "DebugStreamCapture.h"
#include "LoopbackListener.h"
#include "ModuleSimProcess.h"
#include "SocketManager.h"
#include "dbstrm.h"

namespace {

constexpr int kPandora = BC_SERVICE_PANDORA;
constexpr int kSirius = BC_SERVICE_SIRIUSXM;

// A whole proxy on the simulator; the authentication bridge is a bare
// listener.
class BcModuleServicesSimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GT(sim_.modulePort(), 0);
    module_.reset(new BcModule(manager_, "127.0.0.1", sim_.modulePort(), acpBridge_.port()));
  }

  // Serves the links until the condition holds or ten seconds pass.
  bool serveUntil(const std::function<bool()>& done) { return ::serveUntil(manager_, done); }
  // Serves the links until the log holds the text.
  bool serveUntilLogged(const StreamCapture& log, const std::string& text) {
    return serveUntil([&] { return log.text().find(text) != std::string::npos; });
  }

  ModuleSim sim_;
  LoopbackListener acpBridge_;
  CSocketManager manager_;  // owns the proxy's two socket clients
  std::unique_ptr<BcModule> module_;
};

}  // namespace

TEST_F(BcModuleServicesSimTest, LoginAnswersUpdateTheAccountAndBadServiceAnswersAreSurvived) {
  StreamCapture rx(cbcrx);
  module_->reg208_serviceCmdUserName(kPandora, "listener@example.com");
  module_->reg208_serviceCmdPassword(kPandora, "pandora-pw");
  module_->reg208_serviceCmdLogin(kPandora);
  ASSERT_TRUE(serveUntil([this] { return module_->acctIsValid(kPandora); }));
  EXPECT_FALSE(module_->acctIsValid(kSirius));

  module_->reg208_serviceCmdUserNameRead(kPandora);
  ASSERT_TRUE(serveUntil([this] { return module_->acctUsername(kPandora) == "listener@example.com"; }));

  // Wrong credentials: the SiriusXM login fails with AuthFailed.
  module_->reg208_serviceCmdUserName(kSirius, "someone");
  module_->reg208_serviceCmdPassword(kSirius, "wrong");
  module_->reg208_serviceCmdLogin(kSirius);
  ASSERT_TRUE(serveUntil([this] { return module_->acctStatus(kSirius) == 14; }));

  // Another service, an unknown status and an unknown subcommand from the
  // module are logged, and the proxy goes on.
  ASSERT_EQ(sim_.command("packet 2 208 07 03 00 00"), "OK\n");
  ASSERT_EQ(sim_.command("packet 2 208 02 03 00 05"), "OK\n");
  ASSERT_EQ(sim_.command("packet 2 208 05 09 00 00"), "OK\n");
  EXPECT_TRUE(serveUntilLogged(rx, "Invalid Service Cmd 9, ignored"));
  std::string log = rx.text();
  EXPECT_NE(log.find("BcModule::processServiceCmd() Invalid service Type 7, ignored\n"), std::string::npos) << log;
  EXPECT_NE(log.find("BcModule::processServiceCmd() Invalid Pandora service status 5, ignored\n"), std::string::npos);
  EXPECT_TRUE(module_->acctIsValid(kPandora));

  module_->reg208_serviceCmdLogout(kPandora);
  ASSERT_TRUE(serveUntil([this] { return !module_->acctIsValid(kPandora); }));
  EXPECT_EQ(module_->acctStatus(kPandora), 2);
}

TEST_F(BcModuleServicesSimTest, CnEReadsGiveTheModulesValuesAndStrayAnswersAreReported) {
  module_->reg69_cne("Application/NetIF/mode");
  ASSERT_TRUE(serveUntil([this] { return module_->cneValue("Application/NetIF/mode") == "wireless"; }));
  EXPECT_EQ(module_->wifiState().networkMode(), 1);

  ASSERT_EQ(sim_.command("cne Networking/IpCfg/DeviceName Den"), "OK\n");
  module_->reg69_cne("Networking/IpCfg/DeviceName");
  ASSERT_TRUE(serveUntil([this] { return module_->cneValue("Networking/IpCfg/DeviceName") == "Den"; }));

  module_->reg69_persParam("HWID", 7);
  module_->reg69_persParam("HWID");
  ASSERT_TRUE(serveUntil(
      [this] { return module_->cneValue("persparam/HWID") == "0x00000007:0x00000000"; }));

  // A write leaves no read pending: an answer now belongs to no path.
  StreamCapture rx(cbcrx);
  module_->reg69_cne("Application/NetIF/mode", "wired");
  ASSERT_EQ(sim_.command("packet 2 69 77 69 72 65 64"), "OK\n");
  EXPECT_TRUE(serveUntilLogged(rx, "!!!  Warning: ignoring CnE Entry [  = **** (5 bytes) ]\n"));
  EXPECT_EQ(module_->cneValue(""), "");
  EXPECT_EQ(module_->wifiState().networkMode(), 1);
}

TEST_F(BcModuleServicesSimTest, SecretsNeverReachTheLogs) {
  StreamCapture tx(cbctx);
  StreamCapture rx(cbcrx);
  module_->reg208_serviceCmdPassword(kPandora, "pandora-pw");
  module_->reg208_serviceCmdPasswordRead(kPandora);
  ASSERT_TRUE(serveUntil([this] { return module_->acctPassword(kPandora) == "pandora-pw"; }));
  module_->reg69_cne("AirTunes/Password", "airplay-pw");
  module_->reg69_cne("AirTunes/Password");
  ASSERT_TRUE(serveUntil([this] { return module_->cneValue("AirTunes/Password") == "airplay-pw"; }));

  std::string sent = tx.text();
  std::string received = rx.text();
  for (const std::string* log : {&sent, &received}) {
    EXPECT_EQ(log->find("pandora-pw"), std::string::npos) << *log;
    EXPECT_EQ(log->find("airplay-pw"), std::string::npos) << *log;
  }
  EXPECT_NE(sent.find("BcIO  --> VW 208(0xd0) l=13   - ServiceCmd: Pandora, password: **** (10 bytes)"),
            std::string::npos)
      << sent;
  EXPECT_NE(received.find("BcIO  <-- VW 208(0xd0) l=13   - ServiceCmd: Pandora, password: **** (10 bytes)"),
            std::string::npos)
      << received;
  EXPECT_NE(received.find("BcIO  <-- VW 69(0x45) l=10   - CnE: **** (10 bytes)"), std::string::npos) << received;
}

TEST_F(BcModuleServicesSimTest, PartyFullBrowseViewMakesExactlyItsScreenTestTrue) {
  ASSERT_EQ(sim_.command("view <view id=\"browse\"><text id=\"title\">Share Party?</text><text id=\"cbid\">29</text>"
                         "<text id=\"line0\">Party full - master limit reached. Try later.</text></view>"),
            "OK\n");
  ASSERT_TRUE(serveUntil([this] { return module_->isBrowseView(); }));
  EXPECT_TRUE(module_->isPartyShareFullDialog());
  EXPECT_FALSE(module_->isPartyShareDialog());
  EXPECT_FALSE(module_->isPartyShareUnsupportedDialog());
  EXPECT_FALSE(module_->isPartyLeaveDialog());
  EXPECT_FALSE(module_->isPartyStopSharingDialog());
  EXPECT_FALSE(module_->isTuneInAccountAssociation());
  EXPECT_FALSE(module_->isTuneInNoResults());
  EXPECT_FALSE(module_->isPandoraStationListError());
}
