// The busmerl program as a whole, on a pseudo-terminal bus and a loopback
// listener in place of strovel (port 9650: these tests hold the quilport lock).
#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "BusmerlHarness.h"

namespace {

const Bytes kOwn = {0, 0, 116};
const Bytes kStrovel = {0, 125, 1};
const Bytes kKeypad = {0, 0, 5};
const Bytes kEventTarget = {0, 0, 127};

constexpr uint8_t SET = 0, GET = 1, EVENT = 5;

Bytes eventBody(uint16_t id, uint16_t data1, uint16_t data2) {
  Bytes body = quilPath({2, 0});
  Bytes source = quilPath({2, 0});
  body.insert(body.end(), source.begin(), source.end());
  for (uint16_t v : {id, data1, data2}) {
    Bytes word = quilU16(v);
    body.insert(body.end(), word.begin(), word.end());
  }
  body.push_back(1);  // no acknowledgement
  return body;
}

Bytes setBody(const Bytes& path, uint8_t value) {
  Bytes body = quilPath(path);
  Bytes rest = quilPath({});
  body.insert(body.end(), rest.begin(), rest.end());
  for (uint16_t v : {0, 1, 1}) {  // packet 0 of 1, one byte
    Bytes word = quilU16(v);
    body.insert(body.end(), word.begin(), word.end());
  }
  body.push_back(value);
  return body;
}

Bytes getBody(const Bytes& path, const Bytes& answerPath) {
  Bytes body = quilPath(path);
  Bytes source = quilPath(answerPath);
  body.insert(body.end(), source.begin(), source.end());
  body.push_back(0);  // answer with a SET
  Bytes argument = quilU16(0);
  body.insert(body.end(), argument.begin(), argument.end());
  return body;
}

// The next EVENT frame on a side, as {target..., body...}.
Bytes nextEvent(FrameReader& side, int timeoutMs) { return side.nextOfType(EVENT, timeoutMs); }

class BusmerlProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(BusmerlHarness::programBuilt())
        << "the busmerl program is not built: " << BusmerlHarness::programPath();
  }
  void startDefault() {
    ASSERT_TRUE(busmerl_.start({"--routerIp", "127.0.0.1"})) << busmerl_.out() << busmerl_.err();
  }
  BusmerlHarness busmerl_;
};

TEST_F(BusmerlProgram, PrintsTheBannerAndEchoesItsOptions) {
  ASSERT_TRUE(busmerl_.start({"--debugStream", "capp,cquilraw=s", "--debugStream", "nosuch=e",
                              "--controllerId", "0", "--other", "x", "--routerIp",
                              "127.0.0.1"}));
  const std::string stars(60, '*');
  const std::string expected = "\n" + stars +
                               "\n***   O brave new world that hath such programs in it    ***\n" +
                               stars + "\n\n" +
                               "debugStream      = capp=s\n"
                               "debugStream      = cquilraw=s\n"
                               "controllerId       = 0\n"
                               "rtrIPAddress       = 127.0.0.1\n"
                               "\n" +
                               std::string(35, '*') + "\n";
  std::string out = busmerl_.out();
  EXPECT_EQ(expected, out.substr(0, expected.size())) << out;
  EXPECT_NE(std::string::npos, busmerl_.err().find("unknown stream nosuch=e\n")) << busmerl_.err();
  EXPECT_NE(std::string::npos, out.find("CQuilIoRawSocketSerial::CQuilIoRawSocketSerial()"))
      << "capp goes to standard output";
}

TEST_F(BusmerlProgram, RelaysFramesForOtherDevicesUnchanged) {
  startDefault();
  // A keypad event with a 0xF7 in its body, from the bus to strovel.
  Bytes event = quilFrame(kStrovel, kKeypad, EVENT, eventBody(495, 0xF7, 0));
  busmerl_.writeBus(event);
  EXPECT_EQ(event, busmerl_.link().next(2000));
  // A SET from strovel to a keypad, onto the bus.
  Bytes set = quilFrame(kKeypad, kStrovel, SET, setBody({1, 1}, 0xF0));
  busmerl_.writeLink(set);
  EXPECT_EQ(set, busmerl_.bus().next(2000));
  EXPECT_TRUE(busmerl_.link().next(200).empty()) << "nothing goes back";
}

TEST_F(BusmerlProgram, AnswersAGetOfItsOwnObjectOnTheSideItCameFrom) {
  startDefault();
  for (int side = 0; side < 2; ++side) {
    const Bytes& asker = side == 0 ? kKeypad : kStrovel;
    Bytes get = quilFrame(kOwn, asker, GET, getBody({0, 0}, {1, 1}));
    side == 0 ? busmerl_.writeBus(get) : busmerl_.writeLink(get);
    FrameReader& reader = side == 0 ? busmerl_.bus() : busmerl_.link();
    Bytes answer = reader.nextOfType(SET, 2000);
    ASSERT_FALSE(answer.empty()) << "side " << side;
    EXPECT_EQ(Bytes(asker.begin(), asker.end()), Bytes(answer.begin() + 1, answer.begin() + 4));
    EXPECT_EQ(kOwn, Bytes(answer.begin() + 4, answer.begin() + 7));
    Bytes body = quilBody(answer);
    const std::string text(body.begin(), body.end());
    EXPECT_NE(std::string::npos, text.find(std::string("Orvalin-N6\0\0", 12))) << side;
  }
}

TEST_F(BusmerlProgram, FactoryButtonPressAndReleaseReportEvent501) {
  startDefault();
  busmerl_.root().setGpio(92, "1");
  Bytes press = nextEvent(busmerl_.link(), 2000);
  ASSERT_FALSE(press.empty());
  EXPECT_EQ(quilFrame(kEventTarget, kOwn, EVENT, eventBody(501, 0, 1)), press);
  busmerl_.root().setGpio(92, "0");
  EXPECT_EQ(quilFrame(kEventTarget, kOwn, EVENT, eventBody(501, 0, 0)),
            nextEvent(busmerl_.link(), 2000));
}

TEST_F(BusmerlProgram, SensedInputReportsEvent185) {
  startDefault();
  busmerl_.root().setGpio(104, "0");  // signal present on input 1
  busmerl_.writeLink(quilFrame(kOwn, kStrovel, SET, setBody({6, 3, 4, 1, 2}, 1)));
  // 5 polls of 250 ms.
  EXPECT_EQ(quilFrame(kEventTarget, kOwn, EVENT, eventBody(185, 1, 1)),
            nextEvent(busmerl_.link(), 3000));
}

TEST_F(BusmerlProgram, AddressAssignmentWritesTheTelegramAndReportsEvent339) {
  startDefault();
  busmerl_.writeLink(quilFrame(kOwn, kStrovel, SET, setBody({6, 1, 1, 2}, 1)));
  EXPECT_EQ(quilFrame(kEventTarget, kOwn, EVENT, eventBody(339, 0, 0)),
            nextEvent(busmerl_.link(), 3000));
  ASSERT_EQ(1u, busmerl_.telegrams().size());
  EXPECT_EQ((Bytes{91, 0, 0, 35}), busmerl_.telegrams()[0]);
}

TEST_F(BusmerlProgram, SurvivesThePowerSignalsAndStopsWhenStrovelGoesAway) {
  startDefault();
  // A start that failed before the fork leaves no pid, and kill(-1) would
  // signal every process of the user.
  ASSERT_GT(busmerl_.pid(), 0);
  kill(busmerl_.pid(), SIGRTMIN);
  kill(busmerl_.pid(), SIGRTMIN + 1);
  Bytes event = quilFrame(kStrovel, kKeypad, EVENT, eventBody(495, 0, 0));
  busmerl_.writeBus(event);
  EXPECT_EQ(event, busmerl_.link().next(2000)) << "still relaying";
  EXPECT_FALSE(busmerl_.waitForExit(100));

  busmerl_.closeLink();
  ASSERT_TRUE(busmerl_.waitForExit(3000));
  EXPECT_EQ(SIGABRT, busmerl_.exitSignal());
  std::string err = busmerl_.err();
  EXPECT_NE(std::string::npos, err.find("+- DieError ")) << err;
  EXPECT_NE(std::string::npos, err.find("QuilIORawSocket lost connection")) << err;
}

TEST_F(BusmerlProgram, ControllerIdGivesTheOwnAddress) {
  ASSERT_TRUE(busmerl_.start({"--controllerId", "3", "--routerIp", "127.0.0.1"}));
  const Bytes own3 = {3, 0, 116};
  busmerl_.writeBus(quilFrame(own3, kKeypad, GET, getBody({0, 4}, {1, 1})));
  Bytes answer = busmerl_.bus().nextOfType(SET, 2000);
  ASSERT_FALSE(answer.empty());
  EXPECT_EQ(own3, Bytes(answer.begin() + 4, answer.begin() + 7));
  Bytes body = quilBody(answer);
  ASSERT_FALSE(body.empty());
  EXPECT_EQ(20, body.back()) << "object 0.4";
}

}  // namespace
