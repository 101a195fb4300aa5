// The authentication bridge client against a listener on 127.0.0.1 that
// plays the bridge: request frames byte-exact, replies sorted to the
// device-id hook or back to the module, and input a peer may send.
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>

#include "AcpTestOwner.h"
#include "BcTestSupport.h"
#include "ChildProcess.h"
#include "DebugStreamCapture.h"
#include "FatalReport.h"
#include "SocketManager.h"

namespace {

// A listening socket on 127.0.0.1 with an ephemeral port.
int listenOnLoopback(int& port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(fd, 1) != 0)
    return -1;
  socklen_t size = sizeof address;
  // Port 0 lets the kernel choose, so the number is known only after bind, by asking the socket.
  // On failure port is left untouched.
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  port = ntohs(address.sin_port);
  return fd;
}

Bytes wireOf(const BcCmd& cmd) {
  Bytes out;
  cmd.toBuffer(out);
  return out;
}

class AcpIOTest : public ::testing::Test {
 protected:
  void SetUp() override {
    initRegisterTable();
    listener_ = listenOnLoopback(port_);
    ASSERT_GE(listener_, 0);
    manager_ = std::make_unique<CSocketManager>();
    // The constructor connects, so the listener must exist first. The kernel completes the
    // connection from the backlog, which lets one thread connect here and accept afterwards.
    acp_ = new AcpIO(&owner_, "127.0.0.1", port_);
    manager_->AddConnection(acp_);
    peer_ = accept(listener_, nullptr, nullptr);
    ASSERT_GE(peer_, 0);
  }
  void TearDown() override {
    // The manager goes first because it owns acp_, which holds a pointer to owner_; the owner is a
    // member and is still alive here.
    manager_.reset();
    if (peer_ >= 0) close(peer_);
    close(listener_);
  }

  // The bridge sends these bytes; the client takes all of them.
  void reply(const Bytes& bytes) {
    ASSERT_EQ(write(peer_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    pump();
  }
  // Runs the select loop until the client has read everything sent to it.
  void pump() {
    // Ends when the client reports a close, so its descriptor is not asked again after that. The
    // bound of 100 passes stops a client that never reads its input.
    for (int pass = 0; pass < 100 && owner_.closed == 0; ++pass) {
      int pending = 0;
      ioctl(acp_->GetSocketFD(), FIONREAD, &pending);
      // The first pass always dispatches, even with no bytes pending, because a closed peer also
      // shows 0 bytes and would otherwise go unnoticed.
      if (pending == 0 && pass > 0) return;
      manager_->Wait(100);
      manager_->Dispatch();
    }
  }
  // What the client sent, as many bytes as expected (fewer after a second).
  Bytes received(size_t count) {
    Bytes out;
    while (out.size() < count) {
      pollfd ready{peer_, POLLIN, 0};
      if (poll(&ready, 1, 1000) != 1) break;
      uint8_t buffer[2048];
      // Reads only up to count, so bytes of a following frame stay for the next call or for
      // nothingSent.
      ssize_t n = read(peer_, buffer, std::min(sizeof buffer, count - out.size()));
      if (n <= 0) break;
      out.insert(out.end(), buffer, buffer + n);
    }
    return out;
  }
  bool nothingSent() {
    pollfd ready{peer_, POLLIN, 0};
    // Gives stray bytes 50 ms to turn up. A closed connection also makes poll return 1, so this
    // holds only while the client is connected.
    return poll(&ready, 1, 50) == 0;
  }

  AcpTestOwner owner_;
  std::unique_ptr<CSocketManager> manager_;
  AcpIO* acp_ = nullptr;  // owned by the manager
  int listener_ = -1;
  int port_ = 0;
  int peer_ = -1;
};

TEST_F(AcpIOTest, SendsTheDeviceIdRequestAndRelaysModuleBlocks) {
  StreamCapture log(cacp);
  EXPECT_EQ(acp_->requestDeviceId(), 0);
  // The length is two bytes, low byte first, and covers the 4-byte header too: 4 + 1 = 5 here, and
  // 4 + 10 = 14 = 0x0E for the block below.
  EXPECT_EQ(received(5), (Bytes{0xF1, 0x00, 0x05, 0x00, 0x05}));
  EXPECT_THAT(log.text(), ::testing::HasSubstr("AcpIO  --> "));

  Bytes block = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  EXPECT_EQ(acp_->sendCmd(BcCmd(BC_CMD_LONG_WRITE, BC_REG_ACP_ACCESS, block.data(), 10)), 0);
  EXPECT_EQ(received(14), (Bytes{0xF1, 0x00, 0x0E, 0x00, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));

  // The longest block a frame carries, and one byte more.
  Bytes longest(AcpIO::kMaxRelayData, 0xF1);
  EXPECT_EQ(acp_->sendCmd(BcCmd(BC_CMD_LONG_WRITE, BC_REG_ACP_ACCESS, longest.data(),
                                static_cast<int>(longest.size()))),
            0);
  Bytes frame = received(AcpIO::kMaxRelayData + 4);
  ASSERT_EQ(frame.size(), AcpIO::kMaxRelayData + 4u);
  // 1028 data bytes and the header make 1032 = 0x0408, sent as 08 04. The data repeats the start
  // byte 0xF1, and the frame size shows that nothing was added to escape it.
  EXPECT_EQ(Bytes(frame.begin(), frame.begin() + 4), (Bytes{0xF1, 0x00, 0x08, 0x04}));
  longest.push_back(0);
  EXPECT_EQ(acp_->sendCmd(BcCmd(BC_CMD_LONG_WRITE, BC_REG_ACP_ACCESS, longest.data(),
                                static_cast<int>(longest.size()))),
            -1);
  // An oversized block is refused whole: the call returns -1 and not even a header goes out.
  EXPECT_TRUE(nothingSent());
  EXPECT_THAT(log.text(), ::testing::HasSubstr("1029 bytes of register 230 data, more than 1028, dropped."));
}

TEST_F(AcpIOTest, DeviceIdReplyGoesToTheHookAndOtherRepliesToTheModule) {
  StreamCapture log(cacp);
  // The first payload byte, 0x06, sends this reply to the hook. The four bytes after it are the
  // id, low byte first, so 01 02 03 04 reads as 0x04030201.
  reply({0xF2, 0x00, 0x09, 0x00, 0x06, 0x01, 0x02, 0x03, 0x04});
  ASSERT_EQ(owner_.deviceIdReplies.size(), 1u);
  EXPECT_EQ(AcpTestOwner::deviceId(owner_.deviceIdReplies[0]), 0x04030201u);
  EXPECT_TRUE(owner_.toModule.empty());
  EXPECT_THAT(log.text(), ::testing::HasSubstr("AcpIO::HandleInput(size=9)"));
  EXPECT_THAT(log.text(), ::testing::HasSubstr("Msg: f2 Count: 1\n"));
  EXPECT_THAT(log.text(), ::testing::HasSubstr("Message size: 9\n"));
  EXPECT_THAT(log.text(), ::testing::HasSubstr("Msg: 4 Count: 9\n"));
  EXPECT_THAT(log.text(), ::testing::HasSubstr("Process message"));

  reply({0xF2, 0x00, 0x06, 0x00, 0x41, 0x42});
  ASSERT_EQ(owner_.toModule.size(), 1u);
  // The payload does not start with 0x06, so it goes to the module as a long write to register
  // 0xE6 = 230, with its length 2 low byte first. The bridge's own 4-byte header is gone.
  EXPECT_EQ(wireOf(owner_.toModule[0]), (Bytes{0x02, 0xE6, 0x02, 0x00, 0x41, 0x42}));
  EXPECT_EQ(owner_.deviceIdReplies.size(), 1u);
}

// Payloads delivered to the module (a device-id reply shows as "id").
TEST_F(AcpIOTest, SplitCoalescedOverLongAndGarbageLedReplies) {
  struct Case {
    const char* what;
    std::vector<Bytes> segments;  // each written and taken before the next
    std::vector<Bytes> toModule;
    size_t deviceIds;
  };
  // Length 0x0103 = 259 is 4 header and 255 payload bytes, so it needs the high length byte. The
  // cut after three bytes splits the length field itself, and the payload contains 0xF2, which
  // must not be taken for a new frame.
  Bytes big = {0xF2, 0x00, 0x03, 0x01};  // 259 bytes in all
  for (int i = 0; i < 255; ++i) big.push_back(static_cast<uint8_t>(i));
  Bytes bigFirst(big.begin(), big.begin() + 3);
  Bytes bigRest(big.begin() + 3, big.end());
  Bytes bigPayload(big.begin() + 4, big.end());

  // Refused lengths are 0x0405 = 1029 and 3, which is less than the header. F2 F2 00 05 reads as
  // length 0x0500 = 1280 and is refused too, but the second F2 must be kept, as it starts the good
  // frame. A header alone delivers an empty payload, while a device-id reply too short for its id
  // reaches neither side.
  const Case cases[] = {
      {"split", {{0xF2, 0x00}, {0x06}, {0x00, 0x41}, {0x42}}, {{0x41, 0x42}}, 0},
      {"two in one read",
       {{0xF2, 0x00, 0x05, 0x00, 0x07, 0xF2, 0x00, 0x09, 0x00, 0x06, 1, 2, 3, 4}},
       {{0x07}},
       1},
      {"garbage first", {{0x00, 0x13, 0x42, 0xF2, 0x00, 0x05, 0x00, 0x07}}, {{0x07}}, 0},
      {"over-long", {{0xF2, 0x00, 0x05, 0x04, 0x01, 0x02}, {0xF2, 0x00, 0x05, 0x00, 0x08}},
       {{0x08}}, 0},
      {"under-length", {{0xF2, 0x00, 0x03, 0x00, 0xF2, 0x00, 0x05, 0x00, 0x09}}, {{0x09}}, 0},
      {"start byte in a refused header", {{0xF2, 0xF2, 0x00, 0x05, 0x00, 0x0A}}, {{0x0A}}, 0},
      {"259 bytes", {bigFirst, bigRest}, {bigPayload}, 0},
      {"header only", {{0xF2, 0x00, 0x04, 0x00}}, {{}}, 0},
      {"device-id reply without the id", {{0xF2, 0x00, 0x06, 0x00, 0x06, 0x01}}, {}, 0},
  };
  for (const Case& c : cases) {
    // The cases share one connection, so only the owner's records are cleared. Bytes a case left
    // in the framer would spoil the next one.
    owner_.toModule.clear();
    owner_.deviceIdReplies.clear();
    for (const Bytes& segment : c.segments) reply(segment);
    std::vector<Bytes> payloads;
    for (const BcCmd& cmd : owner_.toModule) {
      EXPECT_EQ(cmd.getType(), BC_CMD_LONG_WRITE) << c.what;
      EXPECT_EQ(cmd.getReg(), BC_REG_ACP_ACCESS) << c.what;
      payloads.emplace_back(cmd.getData(), cmd.getData() + cmd.getLength());
    }
    EXPECT_EQ(payloads, c.toModule) << c.what;
    EXPECT_EQ(owner_.deviceIdReplies.size(), c.deviceIds) << c.what;
  }
}

TEST_F(AcpIOTest, TheFramerWaitsForTheWholeFrame) {
  Bytes big = {0xF2, 0x00, 0x03, 0x01};
  big.resize(259, 0x33);
  // 258 of the 259 bytes must deliver nothing; the last byte completes the frame.
  reply(Bytes(big.begin(), big.begin() + 258));
  EXPECT_TRUE(owner_.toModule.empty());
  reply({0x33});
  EXPECT_EQ(owner_.toModule.size(), 1u);
  EXPECT_EQ(owner_.toModule[0].getLength(), 255);
}

TEST_F(AcpIOTest, ABridgeThatClosesIsReportedOnceAndAFailedWriteIsAFailure) {
  StreamCapture log(cacp);
  close(peer_);
  peer_ = -1;
  // Writes into a closed connection fail once the peer's reset is back.
  int result = 0;
  // The kernel may accept the first write after the close, and only the reset it provokes makes a
  // later one fail. Up to 50 tries with 10 ms between them allow about half a second.
  for (int attempt = 0; attempt < 50 && result == 0; ++attempt) {
    result = acp_->requestDeviceId();
    if (result == 0) usleep(10000);
  }
  EXPECT_EQ(result, -1);
  EXPECT_THAT(log.text(), ::testing::HasSubstr("!!! Error !!! in  AcpIO :: send  Write() failed."));

  // The failed write only returns -1; the close is reported from the input side, so the loop has
  // to run once more.
  pump();
  EXPECT_EQ(owner_.closed, 1);
  EXPECT_THAT(log.text(), ::testing::HasSubstr("AcpRawSocket::HandleInput() - Socket was closed"));
}

TEST_F(AcpIOTest, PrintsTheSession) {
  StreamCapture log(cacp);
  const char session[] = "\x01\x02";
  BcCmd cmd(BC_CMD_LONG_WRITE, BC_REG_ACP_SESSION, session, 2);
  acp_->printSession(cmd);
  // The expected text comes from the same register formatter, so this checks that the session
  // bytes reach the log, not how they are formatted.
  EXPECT_THAT(log.text(), ::testing::HasSubstr("ACP Session: " + BcReg::valueText(
                                                BC_REG_ACP_SESSION, cmd.getData(), 2)));
}

TEST(AcpIOConnect, AFailedConnectionIsFatal) {
  int port = 0;
  int fd = listenOnLoopback(port);
  ASSERT_GE(fd, 0);
  // The port was just in use by this listener, so it is a valid number that now refuses
  // connections.
  close(fd);  // nothing listens on the port now
  // The constructor ends the process, so it runs in a child. A non-zero signal shows that it was
  // killed by a signal rather than exiting normally.
  ChildResult result = runInChild([port] {
    setProgramName("strovel");
    AcpTestOwner owner;
    AcpIO acp(&owner, "127.0.0.1", port);
  });
  EXPECT_NE(result.signal, 0);
  // One plain line names the cause before the report.
  EXPECT_EQ(0u, result.err.find("strovel: cannot connect to 127.0.0.1:" + std::to_string(port) +
                                " (Client): Connection refused\n+- "))
      << result.err;
  EXPECT_NE(result.err.find("AcIO::AcpIO: Unable to connect to ACP process socket on 127.0.0.1:" +
                            std::to_string(port)),
            std::string::npos)
      << result.err;
  EXPECT_NE(result.err.find("(true==status)"), std::string::npos) << result.err;
}

}  // namespace
