// Service accounts of the module proxy: the cache fed by ServiceCmd
// notifications, the caller checks, the user texts and the register-208
// requests on the wire.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BcLinkFixture.h"
#include "BcModule.h"
#include "BcModuleTestAccess.h"
#include "BcReg.h"
#include "DebugStreamCapture.h"
#include "dbstrm.h"

namespace {

constexpr int kPandora = BC_SERVICE_PANDORA;
constexpr int kSirius = BC_SERVICE_SIRIUSXM;

BcCmd serviceCmd(const std::vector<uint8_t>& data) { return moduleNotification(BC_REG_SERVICE_CMD, data); }

// [service][subcommand][length][text]
BcCmd textAnswer(uint8_t service, uint8_t subcommand, const std::string& text) {
  // The length field is one byte, so a text of 300 bytes writes 300 - 256 = 44 here while all 300
  // bytes still follow. The over-long case below relies on that: its expected log line says 300,
  // so the proxy counts the bytes that came and does not believe this field.
  std::vector<uint8_t> data{service, subcommand, static_cast<uint8_t>(text.size())};
  data.insert(data.end(), text.begin(), text.end());
  return serviceCmd(data);
}

class BcModuleAccountsTest : public ::testing::Test {
 protected:
  void SetUp() override { initRegisterTable(); }
  // Hands the packet to the service handler directly. Going through processCommand would also log
  // the received packet, and the exact log comparison below has no room for that line.
  void notify(const BcCmd& cmd) { BcModuleTestAccess::serviceCmd(module_, cmd); }
  BcModule module_;
};

}  // namespace

// Each service starts with a code of its own, 2 for Pandora and 21 for SiriusXM. Neither counts as
// signed in; the next test shows that a status of 0 does.
TEST_F(BcModuleAccountsTest, StartsSignedOutWithEmptyCredentials) {
  EXPECT_FALSE(module_.acctIsValid(kPandora));
  EXPECT_FALSE(module_.acctIsValid(kSirius));
  EXPECT_FALSE(module_.acctStatusOk(kPandora));
  EXPECT_EQ(module_.acctStatus(kPandora), 2);
  EXPECT_EQ(module_.acctStatus(kSirius), 21);
  for (int service : {kPandora, kSirius}) {
    EXPECT_EQ(module_.acctUsername(service), "");
    EXPECT_EQ(module_.acctPassword(service), "");
  }
}

TEST_F(BcModuleAccountsTest, LoginLogoutAndStatusAnswersUpdateTheStatus) {
  // The first byte names the service, the second the subcommand and the fourth the status.
  // Subcommands 14, 15 and 3 all leave that status in the cache of the named service.
  notify(serviceCmd({kPandora, 14, 0, 0}));  // device login: success
  EXPECT_TRUE(module_.acctIsValid(kPandora));
  EXPECT_TRUE(module_.acctStatusOk(kPandora));
  EXPECT_FALSE(module_.acctIsValid(kSirius));

  notify(serviceCmd({kPandora, 15, 0, 2}));  // device logout: InvalidLogin
  EXPECT_FALSE(module_.acctIsValid(kPandora));
  EXPECT_EQ(module_.acctStatus(kPandora), 2);

  notify(serviceCmd({kSirius, 3, 0, 30}));  // account status
  EXPECT_EQ(module_.acctStatus(kSirius), 30);
  notify(serviceCmd({kSirius, 3, 0, 0}));
  EXPECT_TRUE(module_.acctIsValid(kSirius));
  // Pandora still holds the 2 from its logout, so the SiriusXM answers did not touch the other
  // service's entry.
  EXPECT_EQ(module_.acctStatus(kPandora), 2);
}

TEST_F(BcModuleAccountsTest, UserNameAndPasswordAnswersAreCachedPerServiceUpToTheFirstZero) {
  notify(textAnswer(kPandora, 1, "ann@example.com"));
  // The explicit length keeps the zero inside the string: 6 + 1 + 4 = 11 bytes. Without it the
  // literal would end at the zero and the cut would go untested.
  notify(textAnswer(kPandora, 2, std::string("secret\0tail", 11)));
  notify(textAnswer(kSirius, 1, "bob"));
  EXPECT_EQ(module_.acctUsername(kPandora), "ann@example.com");
  EXPECT_EQ(module_.acctPassword(kPandora), "secret");
  EXPECT_EQ(module_.acctUsername(kSirius), "bob");
  EXPECT_EQ(module_.acctPassword(kSirius), "");
  // An answer without text empties the entry.
  notify(serviceCmd({kPandora, 1}));
  EXPECT_EQ(module_.acctUsername(kPandora), "");
}

// Whatever the module sends, a packet that breaks the account rules is
// logged once and dropped; the cache and the program carry on.
TEST_F(BcModuleAccountsTest, ModuleValuesOutsideTheRulesAreLoggedAndDropped) {
  struct Case {
    const char* what;
    BcCmd packet;
    const char* logLine;
  };
  const Case cases[] = {
      {"unknown service", serviceCmd({7, 3, 0, 0}), "BcModule::processServiceCmd() Invalid service Type 7, ignored"},
      {"service 0", serviceCmd({0, 14, 0, 0}), "BcModule::processServiceCmd() Invalid service Type 0, ignored"},
      {"unknown subcommand", serviceCmd({kPandora, 9, 0, 0}),
       "BcModule::processServiceCmd() Invalid Service Cmd 9, ignored"},
      {"Pandora code outside its set", serviceCmd({kPandora, 3, 0, 5}),
       "BcModule::processServiceCmd() Invalid Pandora service status 5, ignored"},
      {"SiriusXM code above 30", serviceCmd({kSirius, 14, 0, 31}),
       "BcModule::processServiceCmd() Invalid SiriusXM service status 31, ignored"},
      {"over-long user name", textAnswer(kSirius, 1, std::string(253, 'u')),
       "BcModule::processServiceCmd() username of 253 bytes is longer than 252, ignored"},
      {"over-long password", textAnswer(kPandora, 2, std::string(300, 'p')),
       "BcModule::processServiceCmd() password of 300 bytes is longer than 252, ignored"},
  };
  // The rows share one proxy, so each row also proves that the ones before it left the cache as it
  // was.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StreamCapture rx(cbcrx);
    notify(c.packet);
    // Comparing the whole capture, instead of searching in it, is what proves that the packet left
    // exactly one line.
    EXPECT_EQ(rx.finish(), std::string(c.logLine) + "\n\n");
    EXPECT_EQ(module_.acctStatus(kPandora), 2);
    EXPECT_EQ(module_.acctStatus(kSirius), 21);
    // These two entries are the ones the over-long rows aim at.
    EXPECT_EQ(module_.acctUsername(kSirius), "");
    EXPECT_EQ(module_.acctPassword(kPandora), "");
  }
  // A text of exactly 252 bytes is a valid one.
  notify(textAnswer(kSirius, 1, std::string(252, 'u')));
  EXPECT_EQ(module_.acctUsername(kSirius).size(), 252u);
}

TEST_F(BcModuleAccountsTest, SettersStoreWhatTheCallerGives) {
  // The same name reads with one argument and stores with two. Stored values land in the cache
  // that the notifications fill, so the 0 given for Pandora makes its account valid.
  module_.acctStatus(kSirius, 30);
  module_.acctStatus(kPandora, 0);
  module_.acctUsername(kSirius, "carol");
  module_.acctPassword(kSirius, "pw");
  EXPECT_EQ(module_.acctStatus(kSirius), 30);
  EXPECT_TRUE(module_.acctIsValid(kPandora));
  EXPECT_EQ(module_.acctUsername(kSirius), "carol");
  EXPECT_EQ(module_.acctPassword(kSirius), "pw");
}

TEST_F(BcModuleAccountsTest, PandoraStatusTexts) {
  const std::string installer = ". If problems persist, please contact your Halvaine Installer.";
  // Statuses 0 and 30 have no text of their own and get the general one with the number in it,
  // although the setter accepts both.
  struct Case {
    int status;
    std::string text;
  };
  const Case cases[] = {
      {1, "User must sign in to re-authenticate the device."},
      {2, "Username or password is invalid."},
      {13, "Username provided is already is use."},
      {16, "Email address is inavlid."},
      {29, "User account is not found."},
      {0, "Unknown error 0" + installer},
      {30, "Unknown error 30" + installer},
  };
  for (const Case& c : cases) {
    module_.acctStatus(kPandora, c.status);
    EXPECT_EQ(module_.acctStatusInfo(kPandora), c.text) << c.status;
  }
  module_.acctStatus(kPandora, 3);
  std::string inactive = module_.acctStatusInfo(kPandora);
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // check. The contact detail after the prefix is not compared, just the closing full stop.
  EXPECT_EQ(inactive.rfind(
                "Sorry, this account is no longer active. Please contact Pandora listener support at ", 0),
            0u);
  EXPECT_EQ(inactive.back(), '.');
}

using BcModuleAccountsDeathTest = BcModuleAccountsTest;

TEST_F(BcModuleAccountsDeathTest, CallersBreakingTheRulesStopTheProgram) {
  // Each death check runs its statement in a child process, so the proxy here stays unchanged for
  // the next one. The pattern is searched for in the child's standard error.
  EXPECT_DEATH(module_.acctStatus(7), "BcModule::acctStatus\\(\\)Invalid service Type 7\n0\n");
  EXPECT_DEATH(module_.acctIsValid(1), "BcModule::acctIsValid\\(\\)Invalid service Type 1");
  EXPECT_DEATH(module_.acctUsername(3, "x"), "BcModule::acctUsername\\(\\)Invalid service Type 3");
  EXPECT_DEATH(module_.acctPassword(6), "BcModule::acctPassword\\(\\)Invalid service Type 6");
  // SiriusXM is a valid service elsewhere, but status texts exist for Pandora alone.
  EXPECT_DEATH(module_.acctStatusInfo(kSirius), "BcModule::acctStatusInfo\\(\\)Invalid service Type 5");
  EXPECT_DEATH(module_.acctStatus(kPandora, 5),
               "Invalid Pandora service status 5\n(.|\n)*BcReg::isValidServiceCmdPandoraStatus\\(serviceStatus\\)");
  // 258 cut down to a byte would be 2, a valid status, so the check has to look at the whole
  // integer before it is stored.
  EXPECT_DEATH(module_.acctStatus(kPandora, 256 + 2), "Invalid Pandora service status 258");
  EXPECT_DEATH(module_.acctStatus(kSirius, 31),
               "Invalid SiriusXM service status 31\n(.|\n)*BcReg::isValidServiceCmdSiriusStatus\\(serviceStatus\\)");
  EXPECT_DEATH(module_.acctStatus(kSirius, -1), "Invalid SiriusXM service status -1");
  EXPECT_DEATH(module_.reg208_serviceCmdUserName(kPandora, ""),
               "BcModule::reg208_serviceCmdUserName\\(\\), username string is empty\n(.|\n)*!username.empty\\(\\)");
  EXPECT_DEATH(module_.reg208_serviceCmdPassword(kPandora, ""),
               "BcModule::reg208_serviceCmdPassword\\(\\), password string is empty\n(.|\n)*!password.empty\\(\\)");
}

// The requests as the module link sends them.
using BcModuleAccountRequestsTest = BcModuleOnLinkTest;

TEST_F(BcModuleAccountRequestsTest, RequestsAreLongWritesOfTheServiceCmdBlock) {
  module_.reg208_serviceCmdPassword(kPandora, "0123456789");
  // Long write, register 208 (0xd0), block length low byte then high byte, then service,
  // subcommand and text length. The block length is the 3 bytes before the text plus its 10, which
  // gives 13.
  Bytes expected{0x02, 0xd0, 13, 0, 2, 2, 10};
  for (char c : std::string("0123456789")) expected.push_back(static_cast<uint8_t>(c));
  expected.push_back(0xff);
  EXPECT_EQ(readSent(expected.size()), expected);

  module_.reg208_serviceCmdUserName(kSirius, "bob");
  EXPECT_EQ(readSent(11), (Bytes{0x02, 0xd0, 6, 0, 5, 1, 3, 'b', 'o', 'b', 0xff}));

  struct Case {
    void (BcModule::*request)(int);
    uint8_t subcommand;
  };
  const Case reads[] = {{&BcModule::reg208_serviceCmdUserNameRead, 1},
                        {&BcModule::reg208_serviceCmdPasswordRead, 2},
                        {&BcModule::reg208_serviceCmdStatusRead, 3},
                        {&BcModule::reg208_serviceCmdLogin, 14},
                        {&BcModule::reg208_serviceCmdLogout, 15}};
  // Requests without a text still carry the text length, as 0, so the block is 3 bytes and the
  // packet 4 + 3 + 1 = 8.
  for (const Case& c : reads) {
    (module_.*c.request)(kSirius);
    EXPECT_EQ(readSent(8), (Bytes{0x02, 0xd0, 3, 0, kSirius, c.subcommand, 0, 0xff})) << int(c.subcommand);
  }
  // The service goes out as given.
  module_.reg208_serviceCmdStatusRead(9);
  EXPECT_EQ(readSent(8), (Bytes{0x02, 0xd0, 3, 0, 9, 3, 0, 0xff}));
}

TEST_F(BcModuleAccountRequestsTest, PasswordNeverReachesTheLogAndOverLongTextsAreRefused) {
  module_.reg208_serviceCmdPassword(kPandora, "hunter22");
  readSent(15);
  EXPECT_EQ(log().find("hunter22"), std::string::npos) << log();
  EXPECT_NE(log().find("Pandora, password: **** (8 bytes)"), std::string::npos) << log();

  // A refused request writes nothing to the link, so the next bytes on the peer belong to the
  // 252-byte name further down.
  module_.reg208_serviceCmdUserName(kPandora, std::string(253, 'u'));
  module_.reg208_serviceCmdPassword(kPandora, std::string(253, 'p'));
  EXPECT_EQ(countInLog("username of 253 bytes is longer than 252, not sent"), 1);
  EXPECT_EQ(countInLog("password of 253 bytes is longer than 252, not sent"), 1);
  // A 252-byte name is the longest that goes out.
  module_.reg208_serviceCmdUserName(kPandora, std::string(252, 'u'));
  // Its packet length, 255, goes out stuffed as 0x27 0x01.
  Bytes sent = readSent(4 + 1 + 255 + 1);
  // The sum is 4 header bytes, 1 extra for the stuffing, a block of 3 + 252 = 255 bytes and the
  // end mark. Stuffing shifts what follows the length byte by one, so the text length is at index
  // 7 instead of 6.
  ASSERT_EQ(sent.size(), 261u);
  EXPECT_EQ((Bytes{sent[2], sent[3], sent[4]}), (Bytes{0x27, 0x01, 0x00}));
  EXPECT_EQ(sent[7], 252);
}
