// CnE entries and persistent parameters of the module proxy: the requests on
// the wire, the pairing of answers with the last read, and the secrets kept
// out of the logs.
#include <gtest/gtest.h>
#include <poll.h>

#include <map>
#include <string>
#include <vector>

#include "BcLinkFixture.h"
#include "BcModule.h"
#include "BcModuleTestAccess.h"
#include "BcReg.h"
#include "DebugStreamCapture.h"
#include "TimeVal.h"
#include "Timer.h"
#include "dbstrm.h"

namespace {

const std::string kModePath = "Application/NetIF/mode";

BcCmd cneAnswer(const std::string& value) { return moduleNotification(BC_REG_CNE, Bytes(value.begin(), value.end())); }

// The wire image of a long write of register 69 with the block.
Bytes cneRequest(const Bytes& block) {
  std::string packet{0x02, 0x45, static_cast<char>(block.size()), 0};
  packet.append(block.begin(), block.end());
  packet += '\xff';
  return bytesOf(packet);
}

Bytes operator+(const Bytes& head, const std::string& tail) {
  std::string joined(head.begin(), head.end());
  return bytesOf(joined + tail);
}

// One second of the module's writes in ticks of 10 ms, never short.
constexpr unsigned kSecondTicks = 101;

class BcModuleCneTest : public BcModuleOnLinkTest {
 protected:
  void SetUp() override {
    BcModuleOnLinkTest::SetUp();
    TIMER_Init();
  }
  // The software clock, which stands still otherwise, moves on by ticks of
  // 10 ms; the timers that fall due run.
  static void clockTicks(unsigned count) {
    for (unsigned passed = 0; passed < count; ++passed) {
      TIMER_Tick();
      TIMER_MainTimerUpdate();
    }
  }
  // The link has written nothing the module has not read yet.
  bool nothingSent() {
    pollfd ready{peer_, POLLIN, 0};
    return poll(&ready, 1, 0) == 0;
  }
  void answer(const std::string& value) {
    BcModuleTestAccess::cneAnswer(module_, cneAnswer(value));
  }
};

}  // namespace

TEST_F(BcModuleCneTest, RequestsOnTheWire) {
  module_.reg69_cne(kModePath);
  EXPECT_EQ(readSent(27), cneRequest(Bytes{0x52, 22} + kModePath));

  module_.reg69_cne("Networking/IpCfg/DeviceName", "Den");
  EXPECT_EQ(readSent(35), cneRequest(Bytes{0x57, 27} + "Networking/IpCfg/DeviceNameDen"));

  // An empty value goes out as one zero byte.
  module_.reg69_cne("a/b", "");
  EXPECT_EQ(readSent(10), cneRequest(Bytes{0x57, 3, 'a', '/', 'b', 0}));

  module_.reg69_persParam("HWID");
  EXPECT_EQ(readSent(11), cneRequest(Bytes{0x50, 4} + "HWID"));
  module_.reg69_persParam("HWID", 7);
  EXPECT_EQ(readSent(15), cneRequest(Bytes{0x55, 4, 'H', 'W', 'I', 'D', 7, 0, 0, 0}));
}

TEST_F(BcModuleCneTest, AnswersAreFiledUnderTheLastReadAndWatchTheNetworkMode) {
  module_.reg69_cne(kModePath);
  answer("wireless");
  EXPECT_EQ(module_.cneValue(kModePath), "wireless");
  EXPECT_EQ(module_.wifiState().networkMode(), 1);
  // Further answers overwrite the same entry.
  answer("wired");
  EXPECT_EQ(module_.cneValue(kModePath), "wired");
  EXPECT_EQ(module_.wifiState().networkMode(), 0);
  module_.reg69_cne(kModePath);
  answer("wireless");
  answer("");
  EXPECT_EQ(module_.cneValue(kModePath), "");
  EXPECT_EQ(module_.wifiState().networkMode(), 1);

  module_.reg69_cne("cneGroup/VendorVersion");
  answer("V7.2");
  EXPECT_EQ(module_.vendorVersion(), "V7.2");
  answer("");
  EXPECT_EQ(module_.vendorVersion(), "V7.2");

  module_.reg69_persParam("HWID");
  answer(std::string("0x1234\0junk", 11));
  EXPECT_EQ(module_.cneValue("persparam/HWID"), "0x1234");
  EXPECT_EQ(module_.cneValue("HWID"), "");
  EXPECT_EQ(module_.cneValue("never/asked"), "");
  EXPECT_EQ(module_.cneValue(kModePath), "");
}

TEST_F(BcModuleCneTest, AnswerWithNoReadPendingIsLoggedAndIgnored) {
  StreamCapture rx(cbcrx);
  answer("stray");
  module_.reg69_cne("a/b", "1");
  answer("late");
  EXPECT_EQ(rx.finish(), "!!!  Warning: ignoring CnE Entry [  = **** (5 bytes) ]\n"
                         "!!!  Warning: ignoring CnE Entry [  = **** (4 bytes) ]\n\n");
  EXPECT_EQ(module_.cneValue(""), "");
}

// One entry a second: the first goes out at once, each next one a second
// later, and the caller hears a second after the last. The pauses are
// timers: the module's answer to an earlier read is filed meanwhile, under
// the read's path.
TEST_F(BcModuleCneTest, EntryMapGoesOutOneASecondInPathOrderAndKeepsThePendingRead) {
  module_.reg69_cne(kModePath);
  readSent(27);
  bool written = false;
  module_.reg69_cne(std::map<std::string, std::string>{{"b/y", "2"}, {"a/x", "1"}},
                    [&] { written = true; });
  EXPECT_EQ(readSent(9), cneRequest(Bytes{0x57, 3} + "a/x1"));
  EXPECT_TRUE(module_.cneWritesPending());
  clockTicks(kSecondTicks - 1);
  EXPECT_TRUE(nothingSent());
  answer("wireless");
  EXPECT_EQ(module_.cneValue(kModePath), "wireless");

  clockTicks(1);
  EXPECT_EQ(readSent(9), cneRequest(Bytes{0x57, 3} + "b/y2"));
  clockTicks(kSecondTicks - 1);
  EXPECT_FALSE(written);
  clockTicks(1);
  EXPECT_TRUE(written);
  EXPECT_FALSE(module_.cneWritesPending());
  EXPECT_TRUE(nothingSent());
}

// A map asked for while one is written follows it, a second after its last
// entry; without a pause (a test's time scale of 0) everything goes out at
// once.
TEST_F(BcModuleCneTest, AMapWrittenMeanwhileFollowsAndNoPauseWritesAtOnce) {
  std::vector<std::string> heard;
  module_.reg69_cne(std::map<std::string, std::string>{{"a/x", "1"}},
                    [&] { heard.push_back("a"); });
  module_.reg69_cne(std::map<std::string, std::string>{{"b/y", "2"}},
                    [&] { heard.push_back("b"); });
  EXPECT_EQ(readSent(9), cneRequest(Bytes{0x57, 3} + "a/x1"));
  clockTicks(kSecondTicks);
  EXPECT_EQ(heard, std::vector<std::string>{"a"});
  EXPECT_EQ(readSent(9), cneRequest(Bytes{0x57, 3} + "b/y2"));
  clockTicks(kSecondTicks);
  EXPECT_EQ(heard, (std::vector<std::string>{"a", "b"}));

  BcModule::setCneWritePause(TimeVal(0, 0));
  bool written = false;
  module_.reg69_cne(std::map<std::string, std::string>{{"c/z", "3"}, {"d/w", "4"}},
                    [&] { written = true; });
  BcModule::setCneWritePause(TimeVal(1, 0));
  EXPECT_TRUE(written);
  Bytes both = cneRequest(Bytes{0x57, 3} + "c/z3");
  Bytes second = cneRequest(Bytes{0x57, 3} + "d/w4");
  both.insert(both.end(), second.begin(), second.end());
  EXPECT_EQ(readSent(18), both);
}

TEST_F(BcModuleCneTest, SecretValuesNeverReachTheLogs) {
  module_.reg69_cne("AirTunes/Password", "hunter22");
  readSent(30);
  module_.reg69_persParam("WifiPassword", 9);
  readSent(21);
  EXPECT_EQ(log().find("hunter22"), std::string::npos) << log();
  EXPECT_NE(log().find("CnE: AirTunes/Password **** (8 bytes)"), std::string::npos) << log();
  EXPECT_NE(log().find("CnE: WifiPassword **** (4 bytes)"), std::string::npos) << log();

  // The answer to a read of a password entry prints by its length alone;
  // any other answer prints whole.
  module_.reg69_cne("AirTunes/Password");
  std::string printed = module_.printedPacket(cneAnswer("hunter22"));
  EXPECT_EQ(printed.find("hunter22"), std::string::npos) << printed;
  EXPECT_NE(printed.find("CnE: **** (8 bytes)"), std::string::npos) << printed;
  module_.reg69_cne(kModePath);
  EXPECT_NE(module_.printedPacket(cneAnswer("wireless")).find("wireless"), std::string::npos);
}

TEST(BcRegSecretCnePath, PasswordsPassPhrasesAndWepKeysAreSecret) {
  struct Case {
    const char* path;
    bool secret;
  } cases[] = {
      {"AirTunes/Password", true},
      {"SiriusXM2/UserPassword", true},
      {"Networking/DrvCfg/WlanCfg/Profile1/WPAPSK/Passphrase", true},
      {"Networking/DrvCfg/WlanCfg/Profile1/WEP/Key0", true},
      {"Networking/DrvCfg/WlanCfg/Profile1/WEP/Key3", true},
      {"Networking/DrvCfg/WlanCfg/Profile1/WEP/KeyIndex", false},
      {"Networking/DrvCfg/WlanCfg/Profile1/WEP/Authentication", false},
      {"Networking/DrvCfg/WlanCfg/Profile1/SSID", false},
      {"Pandora/Username", false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.secret, BcReg::isSecretCnePath(c.path)) << c.path;
}

TEST_F(BcModuleCneTest, ValueTooLongForAPacketIsRefused) {
  module_.reg69_cne("a/b", std::string(BC_CMD_MAX_LONG_DATA - 4, 'v'));
  EXPECT_EQ(countInLog("BcModule::reg69_cne() value of 65531 bytes for a/b does not fit a packet, not sent"), 1);
  module_.reg69_cne("a/b", "small");
  EXPECT_EQ(readSent(14), cneRequest(Bytes{0x57, 3} + "a/bsmall"));
}

using BcModuleCneDeathTest = BcModuleCneTest;

TEST_F(BcModuleCneDeathTest, PathsOutsideTheLimitsStopTheProgram) {
  module_.reg69_cne(std::string(255, 'p'));  // the longest path
  // Its length byte, 0xff, goes out stuffed as two bytes.
  EXPECT_EQ(readSent(4 + 257 + 2).size(), 4u + 257 + 2);
  EXPECT_DEATH(module_.reg69_cne(std::string(256, 'p')),
               "BcModule::reg69_cne\\(\\) path length is 256, must be <256\npath.length\\(\\) < 256\n");
  EXPECT_DEATH(module_.reg69_cne("", "v"), "BcModule::reg69_cne\\(\\) path is an empty string\npath.length\\(\\) > 0\n");
  EXPECT_DEATH(module_.reg69_cne(std::map<std::string, std::string>{{"", "v"}}),
               "BcModule::reg69_cne\\(\\) path is an empty string\nkey.length\\(\\) > 0\n");
  EXPECT_DEATH(module_.reg69_cne(std::map<std::string, std::string>{{std::string(300, 'k'), "v"}}),
               "BcModule::reg69_cne\\(\\) path length is 300, must be <256\nkey.length\\(\\) < 256\n");
  EXPECT_DEATH(module_.reg69_persParam(""), "BcModule::reg69_persParam\\(\\) key is an empty string\nkey.length\\(\\) > 0\n");
  EXPECT_DEATH(module_.reg69_persParam(std::string(256, 'k'), 1),
               "BcModule::reg69_persParam\\(\\) key length is 256, must be <256\nkey.length\\(\\) < 256\n");
}
