// authrel as a whole: the stand-in build on the simulated chip (and the board
// build without a chip) served over TCP on 127.0.0.1:9690.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>

#include "AuthrelHarness.h"
#include "ProgramTestUtil.h"
#include "SimAcpChip.h"

namespace {

constexpr uint8_t kGetInfo = 1, kGetSignature = 3, kGetDeviceId = 5;
constexpr uint8_t kInfoReply = 2, kSignatureReply = 4, kDeviceIdReply = 6;
constexpr uint8_t kSuccess = 1;
constexpr int kReplyWaitMs = 3000;
constexpr int kSilenceMs = 300;

const Bytes kDeviceIdRequest = {0xF1, 0x00, 0x05, 0x00, 0x05};
const Bytes kDeviceIdAnswer = {0xF2, 0x00, 0x09, 0x00, 0x06, 0x78, 0x56, 0x34, 0x12};
const Bytes kAccessError = {0xF2, 0x00, 0x06, 0x00, 0x04, 0x03};

using Environment = std::vector<std::pair<std::string, std::string>>;

Bytes concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Bytes challengeOf(size_t length) {
  Bytes challenge(length);
  for (size_t i = 0; i < length; ++i) challenge[i] = static_cast<uint8_t>(0xE0 + i * 3);
  return challenge;  // holds 0xF1, 0xF2 and 0xF7 bytes, ordinary data inside a request
}

// The info reply the simulated chip's values make.
Bytes infoAnswer(int certificateLength) {
  Bytes body = {kSuccess, 0x78, 0x56, 0x34, 0x12, 0x00, 0x02,
                static_cast<uint8_t>(certificateLength), static_cast<uint8_t>(certificateLength >> 8)};
  return acpReply(kInfoReply, concat(body, simAcpCertificate(certificateLength)));
}

Bytes signatureAnswer(const Bytes& challenge, int signatureLength) {
  return acpReply(kSignatureReply,
                  concat({kSuccess}, simAcpSignature(challenge, signatureLength)));
}

std::string writeLine(uint8_t reg, const Bytes& data) {
  std::string line = "W";
  char hex[4];
  snprintf(hex, sizeof hex, " %02X", reg);
  line += hex;
  for (uint8_t byte : data) {
    snprintf(hex, sizeof hex, " %02X", byte);
    line += hex;
  }
  return line;
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class AuthrelProgram : public ::testing::Test {
 protected:
  void start(const Environment& environment = {}, const std::vector<std::string>& options = {},
             const std::string& program = AuthrelHarness::simProgram()) {
    ASSERT_TRUE(authrel_.start(environment, options, program)) << authrel_.out() << authrel_.err();
  }
  // One request on a fresh connection and its reply.
  Bytes ask(const Bytes& request) {
    AcpClient client;
    EXPECT_TRUE(client.connected());
    client.send(request);
    return client.nextReply(kReplyWaitMs);
  }
  AuthrelHarness authrel_;
};

TEST_F(AuthrelProgram, AnswersTheDeviceIdLeastSignificantByteFirst) {
  start();
  EXPECT_EQ(kDeviceIdAnswer, ask(kDeviceIdRequest));
  EXPECT_TRUE(contains(authrel_.out(), "ACP Bridge")) << authrel_.out();
}

TEST_F(AuthrelProgram, GetInfoCarriesStatusIdVersionAndTheWholeCertificate) {
  start();
  Bytes reply = ask(acpRequest(kGetInfo));
  ASSERT_EQ(14u + 300, reply.size());
  EXPECT_EQ((Bytes{0xF2, 0x00, 0x3A, 0x01}), Bytes(reply.begin(), reply.begin() + 4));
  EXPECT_EQ(infoAnswer(300), reply);
  // The certificate length register read as 01 2C gave 300 bytes from 0x31.
  std::vector<std::string> trace = authrel_.trace();
  EXPECT_NE(trace.end(), std::find(trace.begin(), trace.end(), "R 31 300"));
  EXPECT_TRUE(contains(authrel_.err(), "deviceId\n78 56 34 12 \n")) << authrel_.err();
}

TEST_F(AuthrelProgram, SignsAChallengeWithTheRegisterWritesInOrder) {
  start();
  const Bytes challenge = challengeOf(20);
  Bytes request = acpRequest(kGetSignature, challenge);
  ASSERT_EQ((Bytes{0xF1, 0x00, 0x19, 0x00, 0x03}), Bytes(request.begin(), request.begin() + 5));
  Bytes reply = ask(request);
  ASSERT_EQ(134u, reply.size());
  EXPECT_EQ((Bytes{0xF2, 0x00, 0x86, 0x00, 0x04, 0x01}), Bytes(reply.begin(), reply.begin() + 6));
  EXPECT_EQ(signatureAnswer(challenge, 128), reply);

  std::vector<std::string> writes;
  for (const std::string& line : authrel_.trace())
    if (line.size() > 4 && line[0] == 'W') writes.push_back(line);  // data written, not selects
  EXPECT_EQ((std::vector<std::string>{writeLine(0x20, {0x00, 0x14}), writeLine(0x21, challenge),
                                      writeLine(0x10, {0x01})}),
            writes);
  EXPECT_TRUE(contains(authrel_.out(), "Validation complete"));
}

TEST_F(AuthrelProgram, AChipErrorGetsTheAccessErrorReplyAndNoSignatureIsRead) {
  start({{"ACPSIM_ERROR_CODE", "0x2A"}});
  EXPECT_EQ(kAccessError, ask(acpRequest(kGetSignature, challengeOf(20))));
  std::vector<std::string> trace = authrel_.trace();
  EXPECT_NE(trace.end(), std::find(trace.begin(), trace.end(), "R 05 1"));
  EXPECT_EQ(trace.end(), std::find_if(trace.begin(), trace.end(), [](const std::string& line) {
              return line.rfind("R 12", 0) == 0;
            }));
  EXPECT_TRUE(contains(authrel_.out(), "Validation error: 2a")) << authrel_.out();
  EXPECT_TRUE(contains(authrel_.out(), "Sending eACP_AccessError"));
}

TEST_F(AuthrelProgram, AnUnknownCommandIsLoggedAndNotAnsweredAndTheNextRequestIs) {
  start();
  AcpClient client;
  client.send({0xF1, 0x00, 0x05, 0x00, 0x07});
  EXPECT_TRUE(client.nextReply(kSilenceMs).empty());
  EXPECT_TRUE(contains(authrel_.out(), " - Unknown command: 7")) << authrel_.out();
  client.send(kDeviceIdRequest);
  EXPECT_EQ(kDeviceIdAnswer, client.nextReply(kReplyWaitMs));
}

TEST_F(AuthrelProgram, ARequestSplitOverTwoWritesGetsOneReplyAndTwoInOneWriteGetTwo) {
  start();
  AcpClient client;
  const Bytes info = acpRequest(kGetInfo);
  client.send(Bytes(info.begin(), info.begin() + 3));
  EXPECT_TRUE(client.nextReply(kSilenceMs).empty()) << "answered before its last byte";
  client.send(Bytes(info.begin() + 3, info.end()));
  EXPECT_EQ(infoAnswer(300), client.nextReply(kReplyWaitMs));
  EXPECT_TRUE(client.nextReply(kSilenceMs).empty());

  client.send(concat(kDeviceIdRequest, info));
  EXPECT_EQ(kDeviceIdAnswer, client.nextReply(kReplyWaitMs));
  EXPECT_EQ(infoAnswer(300), client.nextReply(kReplyWaitMs));
  EXPECT_TRUE(client.nextReply(kSilenceMs).empty());
}

// Input that frames no request is dropped, and the request after it is
// answered once.
TEST_F(AuthrelProgram, StrayBytesAndBadLengthsAreDroppedAndTheNextRequestIsServed) {
  struct Case {
    const char* what;
    Bytes before;
  };
  const Case cases[] = {
      {"stray bytes", {0x00, 0x13, 0xF2, 0x7F, 0xF7}},
      {"length 0", {0xF1, 0x00, 0x00, 0x00}},
      {"length 4", {0xF1, 0x00, 0x04, 0x00}},
      {"length 1029", {0xF1, 0x00, 0x05, 0x04}},
      {"length 65535", {0xF1, 0x00, 0xFF, 0xFF, 0x05}},
      {"a lone start byte", {0xF1}},
      {"start bytes inside a bad header", {0xF1, 0x00, 0xF1}},
  };
  start();
  for (const Case& c : cases) {
    AcpClient client;
    client.send(concat(c.before, kDeviceIdRequest));
    EXPECT_EQ(kDeviceIdAnswer, client.nextReply(kReplyWaitMs)) << c.what;
    EXPECT_TRUE(client.nextReply(100).empty()) << c.what;
  }
  // The largest request is taken whole: a 1023-byte challenge, refused by
  // the chip's limit, not by the framer.
  EXPECT_EQ(kAccessError, ask(acpRequest(kGetSignature, challengeOf(1023))));
}

TEST_F(AuthrelProgram, EachClientHasItsOwnFramerAndGetsItsOwnReplies) {
  start();
  AcpClient first, second;
  const Bytes info = acpRequest(kGetInfo);
  first.send(Bytes(info.begin(), info.begin() + 3));
  second.send(kDeviceIdRequest);
  EXPECT_EQ(kDeviceIdAnswer, second.nextReply(kReplyWaitMs));
  EXPECT_TRUE(first.nextReply(kSilenceMs).empty());
  first.send(Bytes(info.begin() + 3, info.end()));
  EXPECT_EQ(infoAnswer(300), first.nextReply(kReplyWaitMs));
  EXPECT_TRUE(second.nextReply(kSilenceMs).empty());

  // Requests interleaved byte by byte arrive whole at each side.
  const Bytes signature = acpRequest(kGetSignature, challengeOf(7));
  const Bytes firstStream = concat(signature, kDeviceIdRequest);
  const Bytes secondStream = concat(info, info);
  for (size_t i = 0; i < std::max(firstStream.size(), secondStream.size()); ++i) {
    if (i < firstStream.size()) first.send({firstStream[i]});
    if (i < secondStream.size()) second.send({secondStream[i]});
    usleep(1000);
  }
  EXPECT_EQ(signatureAnswer(challengeOf(7), 128), first.nextReply(kReplyWaitMs));
  EXPECT_EQ(kDeviceIdAnswer, first.nextReply(kReplyWaitMs));
  EXPECT_EQ(infoAnswer(300), second.nextReply(kReplyWaitMs));
  EXPECT_EQ(infoAnswer(300), second.nextReply(kReplyWaitMs));

  // A half request dies with its connection.
  {
    AcpClient leaving;
    leaving.send({0xF1, 0x00, 0x09});
    usleep(50000);
  }
  usleep(50000);
  EXPECT_EQ(kDeviceIdAnswer, ask(kDeviceIdRequest));
}

// Lengths that do not fit the reply frame or the chip's challenge register
// are refused with the access error; the largest that fit pass whole.
TEST_F(AuthrelProgram, LengthsAreBoundedByTheFramesAndTheChallengeRegister) {
  struct Case {
    const char* what;
    Environment environment;
    uint8_t command;
    size_t challenge;
    Bytes expected;
  };
  const Case cases[] = {
      {"certificate 1014", {{"ACPSIM_CERTIFICATE_LENGTH", "1014"}}, kGetInfo, 0, infoAnswer(1014)},
      {"certificate 1015", {{"ACPSIM_CERTIFICATE_LENGTH", "1015"}}, kGetInfo, 0, kAccessError},
      {"signature 1022",
       {{"ACPSIM_SIGNATURE_LENGTH", "1022"}},
       kGetSignature,
       20,
       signatureAnswer(challengeOf(20), 1022)},
      {"signature 1023", {{"ACPSIM_SIGNATURE_LENGTH", "1023"}}, kGetSignature, 20, kAccessError},
      {"challenge 128", {}, kGetSignature, 128, signatureAnswer(challengeOf(128), 128)},
      {"challenge 129", {}, kGetSignature, 129, kAccessError},
  };
  for (const Case& c : cases) {
    AuthrelHarness authrel;
    ASSERT_TRUE(authrel.start(c.environment)) << c.what << authrel.err();
    AcpClient client;
    client.send(acpRequest(c.command, challengeOf(c.challenge)));
    EXPECT_EQ(c.expected, client.nextReply(kReplyWaitMs)) << c.what;
    if (c.challenge > 128) {
      EXPECT_TRUE(authrel.trace().empty()) << "the chip saw the challenge";
    }
  }
}

TEST_F(AuthrelProgram, AChipThatNeverFinishesGetsTheAccessErrorWithinAboutTwoSeconds) {
  start({{"ACPSIM_BUSY_POLLS", "never"}});
  AcpClient client;
  const auto before = std::chrono::steady_clock::now();
  client.send(acpRequest(kGetSignature, challengeOf(20)));
  EXPECT_EQ(kAccessError, client.nextReply(5000));
  const auto waited = std::chrono::steady_clock::now() - before;
  EXPECT_GE(waited, std::chrono::milliseconds(1900));
  EXPECT_LT(waited, std::chrono::milliseconds(4000));
  client.send(kDeviceIdRequest);
  EXPECT_EQ(kDeviceIdAnswer, client.nextReply(kReplyWaitMs));
}

TEST_F(AuthrelProgram, AChipThatCannotBeOpenedGetsTheAccessErrorForEveryCommand) {
  start({{"ACPSIM_ABSENT", "1"}});
  for (const Bytes& request :
       {kDeviceIdRequest, acpRequest(kGetInfo), acpRequest(kGetSignature, challengeOf(20))}) {
    EXPECT_EQ(kAccessError, ask(request)) << int(request[4]);
  }
  EXPECT_TRUE(contains(authrel_.out(), "Error opening file:" + authrel_.root() + "/dev/i2c-0"))
      << authrel_.out();
  EXPECT_TRUE(contains(authrel_.out(), "Invalid fdACP"));
}

// The board build on a device tree without the chip's bus, and with a plain
// file in its place (opens, but is no I2C bus).
TEST_F(AuthrelProgram, TheBoardBuildWithoutTheBusAnswersTheAccessError) {
  start({}, {}, AuthrelHarness::boardProgram());
  EXPECT_EQ(kAccessError, ask(kDeviceIdRequest));
  EXPECT_TRUE(contains(authrel_.out(), "Error opening file:" + authrel_.root() + "/dev/i2c-0"))
      << authrel_.out();
  authrel_.stop();

  FILE* bus = fopen((authrel_.root() + "/dev/i2c-0").c_str(), "w");
  ASSERT_NE(nullptr, bus);
  fclose(bus);
  start({}, {}, AuthrelHarness::boardProgram());
  EXPECT_TRUE(contains(authrel_.out(), "Failed to set slave address"));
  EXPECT_TRUE(contains(authrel_.out(), "ACP open"));
  EXPECT_EQ(kAccessError, ask(kDeviceIdRequest)) << "nothing came back from the bus";
}

TEST_F(AuthrelProgram, AcceptsTheBridgeOptionsAndReportsAnUnknownStream) {
  start({}, {"--hwId", "2", "--term", "x", "--numspidevs", "3", "--debugStream", "nosuch=e"});
  EXPECT_TRUE(contains(authrel_.err(), "unknown stream nosuch=e\n")) << authrel_.err();
  EXPECT_EQ(kDeviceIdAnswer, ask(kDeviceIdRequest));
}

// Every signature of a busy chip runs into its two-second limit: one
// client's ten requests must not keep another client waiting for all of them.
TEST_F(AuthrelProgram, ClientsTakeTurnsAtABusyChip) {
  start({{"ACPSIM_BUSY_POLLS", "never"}});
  AcpClient busy, other;
  Bytes tenSignatures;
  for (int i = 0; i < 10; ++i)
    tenSignatures = concat(tenSignatures, acpRequest(kGetSignature, challengeOf(20)));
  busy.send(tenSignatures);
  usleep(100000);  // the first signature runs
  const auto before = std::chrono::steady_clock::now();
  other.send(kDeviceIdRequest);
  EXPECT_EQ(kDeviceIdAnswer, other.nextReply(5000));
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(3500))
      << "waited for one signature at most";
  EXPECT_EQ(kAccessError, busy.nextReply(kReplyWaitMs));
}

// A flood of connections that say nothing holds four descriptors at a time,
// and a client after it is served.
TEST_F(AuthrelProgram, AFloodOfIdleConnectionsIsHeldToTheCap) {
  start();
  std::vector<int> idle = openIdleConnections(9690, 1500);
  ASSERT_GT(idle.size(), 100u);
  const std::string closing =
      "Acp Raw Socket Server: 4 clients connected, closing the one idle longest";
  const long long deadline = nowMs() + 5000;
  while (!contains(authrel_.out(), closing) && nowMs() < deadline) usleep(20000);
  EXPECT_TRUE(contains(authrel_.out(), closing)) << authrel_.out();
  usleep(300000);
  EXPECT_LT(openDescriptors(authrel_.pid()), 32) << "the ones pushed out are closed at once";
  EXPECT_LT(residentKb(authrel_.pid()), 16 * 1024);
  closeAll(idle);
  usleep(300000);  // authrel sees them go
  EXPECT_EQ(kDeviceIdAnswer, ask(kDeviceIdRequest));
}

// Four clients that connect and say nothing, strovel's link among them or
// not, must not lock out a client that comes later: it takes the place of
// the one idle longest, which is not simply the oldest.
TEST_F(AuthrelProgram, AClientAtTheCapTakesThePlaceOfTheOneIdleLongest) {
  start();
  auto acceptedTimes = [this] {
    const std::string out = authrel_.out();
    const std::string made = "AcpRawSocket::AcpRawSocket()\n";
    int count = 0;
    for (size_t at = out.find(made); at != std::string::npos; at = out.find(made, at + 1)) ++count;
    return count;
  };
  std::vector<std::unique_ptr<AcpClient>> four;
  for (int i = 0; i < 4; ++i) {
    four.push_back(std::make_unique<AcpClient>());
    ASSERT_TRUE(four.back()->connected());
    // Accepted one after the other, so each has been idle less long.
    const long long deadline = nowMs() + 3000;
    while (acceptedTimes() < i + 1 && nowMs() < deadline) usleep(10000);
    ASSERT_EQ(i + 1, acceptedTimes()) << authrel_.out();
  }
  // The first speaks: now the second has been idle longest.
  four[0]->send(kDeviceIdRequest);
  EXPECT_EQ(kDeviceIdAnswer, four[0]->nextReply(kReplyWaitMs));

  EXPECT_EQ(kDeviceIdAnswer, ask(kDeviceIdRequest)) << "the newest is served";
  EXPECT_TRUE(four[1]->closedByPeer(kReplyWaitMs));
  EXPECT_TRUE(
      contains(authrel_.out(),
               "Acp Raw Socket Server: 4 clients connected, closing the one idle longest (fd "))
      << authrel_.out();
  for (int held : {0, 2, 3}) {
    SCOPED_TRACE(held);
    four[held]->send(kDeviceIdRequest);
    EXPECT_EQ(kDeviceIdAnswer, four[held]->nextReply(kReplyWaitMs));
  }
}

}  // namespace
