// spirel's dumps of the module link: pass phrases and passwords it relays
// never reach a log, whichever stream is switched on.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "DebugStreamCapture.h"
#include "FakeSpiDevice.h"
#include "HexLines.h"
#include "SocketManager.h"
#include "SpiSocket.h"
#include "SpirelPort.h"

namespace {

// The dumps below show these in hex: 102 is 66, 69 is 45, 17 is 11 and 208 is d0.
constexpr uint8_t kWpaPassPhrase = 102, kCne = 69, kDeviceStatus = 17, kServiceCmd = 208;

// "SECRET" with a byte that needs stuffing in the middle.
const Bytes kSecret = {0x53, 0x45, 0x43, 0x27, 0x27, 0x52, 0x45, 0x54};

// Packet type 2, the register, the value's length with its low byte first, the value, then the end
// mark. The high length byte is fixed at 0, so a value may have 255 bytes at most.
Bytes longWrite(uint8_t reg, const Bytes& value) {
  Bytes packet = {0x02, reg, static_cast<uint8_t>(value.size()), 0x00};
  packet.insert(packet.end(), value.begin(), value.end());
  packet.push_back(0xFF);
  return packet;
}

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Pass startsPacket as false for bytes that begin in the middle of a message, where no type and
// register come first to tell what the value is.
std::string dump(const Bytes& bytes, bool startsPacket = true) {
  std::ostringstream out;
  writePacketLines(out, "> ", bytes.data(), static_cast<int>(bytes.size()), 64, "%02x ",
                   startsPacket);
  return out.str();
}

// Looks for neighbouring bytes of kSecret, 53 45 or 43 27, with and without the 0x prefix, since
// the log formats differ. "53 0x45" also matches within "0x53 0x45".
bool showsSecret(const std::string& log) {
  return log.find("53 0x45") != std::string::npos || log.find("53 45") != std::string::npos ||
         log.find("0x43 0x27") != std::string::npos || log.find("43 27") != std::string::npos;
}

// The two length bytes are hidden along with the value: the pass phrase has 8 bytes, so 10 pairs
// of stars stand between 66 and ff. The type, register and end mark stay readable. A stuffed 27 27
// counts as one byte, which shifts the place where the register is found.
TEST(PacketLog, HidesTheValueOfEveryRegisterThatMayCarryASecret) {
  struct Case {
    const char* what;
    Bytes bytes;
    bool startsPacket;
    std::string shown;
  } cases[] = {
      {"pass phrase", longWrite(kWpaPassPhrase, kSecret), true,
       "> 02 66 ** ** ** ** ** ** ** ** ** ** ff \n"},
      {"CnE entry", longWrite(kCne, {1, 2}), true, "> 02 45 ** ** ** ** ff \n"},
      {"service command", longWrite(kServiceCmd, {2}), true, "> 02 d0 ** ** ** ff \n"},
      {"status report", {0x00, kDeviceStatus, 0x21, 0x00, 0xFF}, true, "> 00 11 21 00 ff \n"},
      {"stuffed register 39", {0x03, 0x27, 0x27, 0x00, 0x00, 0xFF}, true, "> 03 27 27 00 00 ff \n"},
      {"a secret, then a report", longWrite(kWpaPassPhrase, {9}) + Bytes{0x00, 0x11, 0x05, 0xFF},
       true, "> 02 66 ** ** ** ff 00 11 05 ff \n"},
      {"the rest of a message", Bytes{0x53, 0x45, 0xFF, 0x00, 0x11, 0x05, 0xFF}, false,
       "> ** ** ff 00 11 05 ff \n"},
      {"a head cut after the type", {0x02}, true, "> 02 \n"},
      {"stuffed type", Bytes{0x27, 0x27, kWpaPassPhrase, 0x53, 0xFF}, true, "> 27 27 66 ** ff \n"},
      {"unknown escape", Bytes{0x02, 0x27, kWpaPassPhrase, 0x53, 0xFF}, true,
       "> 02 27 66 ** ff \n"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.shown, dump(c.bytes, c.startsPacket)) << c.what;
}

class PortLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    port_.attach(42, 0);  // the fake device ignores the descriptor
    ASSERT_EQ(1, port_.initializeBridgeCo());
  }
  FakeSpiDevice device_;
  SpirelPort port_;
  StreamCapture log_{cstrmbc};
};

TEST_F(PortLogTest, SentHeldBackAndReceivedSecretsStayOutOfTheLog) {
  const Bytes passPhrase = longWrite(kWpaPassPhrase, kSecret);
  // Sent at once, and held back while the reply to a request word is
  // awaited and replayed once it has come.
  port_.sendNBytes(reinterpret_cast<const char*>(passPhrase.data()), passPhrase.size());
  // With the line high, the next receive() sends the request word and finds no reply yet, which
  // makes the port hold back the second packet.
  device_.requestLevel = 1;
  int length;
  port_.receive(length);
  ASSERT_TRUE(port_.awaitingReply());
  port_.sendNBytes(reinterpret_cast<const char*>(passPhrase.data()), passPhrase.size());
  device_.queue({0x00, kDeviceStatus, 0x05, 0xFF});
  device_.requestLevel = 0;
  // A read that is not yet due does not touch the device, so the clock must move first.
  device_.clockMs += port_.msUntilReplyRead();
  ASSERT_EQ(SPI_RX_MESSAGE_COMPLETE, port_.receive(length));
  char reply[SPI_PORT_RING_SIZE];
  // The reply has to be taken before sendBufferedTx(); until then the held packet stays in the
  // ring.
  port_.read(reply);
  port_.sendBufferedTx();
  const Bytes requestWord(spirelRequestWord, spirelRequestWord + 4);
  // The device gets the pass phrase unmasked both times; hiding concerns the log only. The order
  // shows that the second copy went out after the request word.
  EXPECT_EQ(passPhrase + requestWord + passPhrase, device_.written());

  // The module's answer to a password entry, longer than the ring, so it
  // reaches the host in two pieces.
  Bytes entry(1100, 0x41);
  // With the 4 head bytes added below, the secret starts at byte 1034, past the 1024 of the first
  // piece. It thus arrives in a piece that has no head of its own to name the register.
  for (size_t i = 1030; i < 1030 + kSecret.size(); ++i) entry[i] = kSecret[i - 1030];
  // 0x4c, 0x04 is the length 1100, low byte first. longWrite() cannot build this head.
  entry = Bytes{0x02, kCne, 0x4c, 0x04} + entry + Bytes{0xFF};
  device_.queue(entry);
  // The socket closes its descriptor; the fake device ignores it.
  SpiSocket module(0, open("/dev/null", O_RDWR), &port_);
  CSocketManager manager;
  // One pass for each piece: 1024 bytes, then the remaining 81.
  module.HandleInput(manager);
  module.HandleInput(manager);

  const std::string log = log_.finish();
  // The masked heads must be present, or an empty log would pass the check for the secret.
  EXPECT_NE(std::string::npos, log.find("SpirelPort 0 TX: 0x02 0x66 0x** ")) << log;
  EXPECT_NE(std::string::npos, log.find("SpiSocket 0: 0x02 0x45 0x** ")) << log;
  EXPECT_FALSE(showsSecret(log)) << log;
}

TEST_F(PortLogTest, APurgedMessageIsLoggedWithItsSecretHidden) {
  device_.requestLevel = 1;
  // The request word sent by the purge is answered with the secret. Lowering the line lets the
  // purge end after this one attempt and return 1.
  device_.onWrite = [](FakeSpiDevice& d) {
    d.queue(longWrite(kWpaPassPhrase, kSecret));
    d.requestLevel = 0;
  };
  EXPECT_EQ(1, port_.initializeBridgeCo());
  const std::string log = log_.finish();
  EXPECT_NE(std::string::npos, log.find("PURGING: 0x02 0x66 0x** ")) << log;
  EXPECT_FALSE(showsSecret(log)) << log;
}

}  // namespace
