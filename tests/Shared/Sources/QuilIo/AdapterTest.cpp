// The TCP link and the serial adapter against real descriptors: a loopback
// listener on an ephemeral port and a pseudo-terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "FatalReport.h"
#include "LoopbackListener.h"
#include "QuilIoRawSocket.h"
#include "QuilIoRawSocketSerial.h"
#include "QuilPort.h"
#include "QuilTransaction.h"
#include "SocketManager.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes gReceived;
void recordByte(uint8_t, uint8_t byte) { gReceived.push_back(byte); }

using Listener = LoopbackListener;

Bytes readSome(int fd, size_t count, int timeoutMs = 2000) {
  Bytes bytes;
  while (bytes.size() < count) {
    pollfd entry = {fd, POLLIN, 0};
    if (poll(&entry, 1, timeoutMs) <= 0) break;
    uint8_t buffer[256];
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
  return bytes;
}

// Waits, against a deadline, until count bytes wait to be read on fd.
bool bytesWaiting(int fd, size_t count) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  for (;;) {
    int waiting = 0;
    if (ioctl(fd, FIONREAD, &waiting) == 0 && static_cast<size_t>(waiting) >= count) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

const Bytes kAckFrame = {0xF0, 0x00, 0x00, 0x74, 0x00, 0x7D, 0x01, 0x02, 0x05, 0x72, 0xF7};

TEST(QuilIoRawSocket, PassesEveryByteToTheEngineAndSendsFrames) {
  Listener listener;
  QuilIoRawSocket link("127.0.0.1", listener.port(), "test link");
  int peer = listener.accept();
  link.SetRxByteFn(recordByte, 0);
  gReceived.clear();
  Bytes sent = {0x55};  // before any frame: handed on, not traced
  sent.insert(sent.end(), kAckFrame.begin(), kAckFrame.end());
  ASSERT_EQ(static_cast<ssize_t>(sent.size()), write(peer, sent.data(), sent.size()));
  ASSERT_TRUE(bytesWaiting(link.GetSocketFD(), sent.size()));
  CSocketManager manager;
  EXPECT_EQ(1, link.HandleInput(manager));
  EXPECT_EQ(sent, gReceived);

  close(peer);
}

// A peer that never stops sending gets one read buffer a pass of the select
// loop. A poll from inside the engine (a sender waiting while one of these
// bytes is handled) goes on where the pass stands: nothing is handed twice
// or out of order.
QuilIoRawSocket* gNestedLink;
void recordAndPollOnce(uint8_t port, uint8_t byte) {
  recordByte(port, byte);
  if (gReceived.size() == 10 && gNestedLink) gNestedLink->ReadPending();
}

TEST(QuilIoRawSocket, ReadsOneBufferAPassAndNestedPollsGoOnInOrder) {
  Listener listener;
  QuilIoRawSocket link("127.0.0.1", listener.port(), "test link");
  int peer = listener.accept();
  Bytes sent(3 * QUIL_POLL_BYTES_MAX);
  for (size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<uint8_t>(i * 7);
  ASSERT_EQ(static_cast<ssize_t>(sent.size()), write(peer, sent.data(), sent.size()));
  ASSERT_TRUE(bytesWaiting(link.GetSocketFD(), sent.size()));
  CSocketManager manager;
  gReceived.clear();
  link.SetRxByteFn(recordByte, 0);
  EXPECT_EQ(1, link.HandleInput(manager));
  EXPECT_EQ(QUIL_POLL_BYTES_MAX, gReceived.size());
  gNestedLink = &link;
  link.SetRxByteFn(recordAndPollOnce, 0);
  gReceived.clear();
  while (link.BytesAvailable() > 0) {
    size_t before = gReceived.size();
    link.HandleInput(manager);
    EXPECT_LE(gReceived.size() - before, 2u * QUIL_POLL_BYTES_MAX);
  }
  gNestedLink = nullptr;
  EXPECT_EQ(Bytes(sent.begin() + QUIL_POLL_BYTES_MAX, sent.end()), gReceived);
  close(peer);
}

// A link that counts the size queries made on it.
class SizeCountingLink : public QuilIoRawSocket {
 public:
  using QuilIoRawSocket::QuilIoRawSocket;
  int BytesAvailable() override {
    ++sizeQueries;
    return QuilIoRawSocket::BytesAvailable();
  }
  int sizeQueries = 0;
};

// A pass makes one read, without asking first how much waits (each system
// call costs every message): strovel's display frame that comes in while its
// acknowledgement is handed on goes on at the next pass, whole and in order.
const Bytes kDisplayFrame = {0xF0, 0x00, 0x03, 0x05, 0x00, 0x7D, 0x01, 0x00,
                             0x06, 0x03, 0x30, 0x00, 0x41, 0x42, 0x1C, 0xF7};
int gLatePeer = -1;
int gLateLinkFd = -1;
void recordAndSendLateFrame(uint8_t port, uint8_t byte) {
  recordByte(port, byte);
  if (gReceived.size() != kAckFrame.size() || gLatePeer < 0) return;
  ASSERT_EQ(static_cast<ssize_t>(kDisplayFrame.size()),
            write(gLatePeer, kDisplayFrame.data(), kDisplayFrame.size()));
  pollfd entry = {gLateLinkFd, POLLIN, 0};
  ASSERT_EQ(1, poll(&entry, 1, 2000)) << "the frame did not come in";
}

TEST(QuilIoRawSocket, APassMakesOneReadAndNoSizeQuery) {
  Listener listener;
  SizeCountingLink link("127.0.0.1", listener.port(), "test link");
  int peer = listener.accept();
  gReceived.clear();
  gLatePeer = peer;
  gLateLinkFd = link.GetSocketFD();
  link.SetRxByteFn(recordAndSendLateFrame, 0);
  ASSERT_EQ(static_cast<ssize_t>(kAckFrame.size()),
            write(peer, kAckFrame.data(), kAckFrame.size()));
  pollfd entry = {link.GetSocketFD(), POLLIN, 0};
  ASSERT_EQ(1, poll(&entry, 1, 2000));
  CSocketManager manager;
  EXPECT_EQ(1, link.HandleInput(manager));
  gLatePeer = -1;
  EXPECT_EQ(kAckFrame, gReceived);
  EXPECT_EQ(1, link.HandleInput(manager));
  Bytes both = kAckFrame;
  both.insert(both.end(), kDisplayFrame.begin(), kDisplayFrame.end());
  EXPECT_EQ(both, gReceived);
  // Nothing waiting (a poll from inside the pass took it): the link stays.
  EXPECT_EQ(1, link.HandleInput(manager));
  EXPECT_EQ(0, link.sizeQueries);
  close(peer);
}

// Two engine ports, each bound to a link of its own: a port's send goes out on
// its link only, and its poll reads its link only, as that port's bytes.
std::vector<std::pair<uint8_t, uint8_t>> gPortBytes;
void recordPortByte(uint8_t port, uint8_t byte) { gPortBytes.push_back({port, byte}); }

TEST(QuilIoRawSocket, EachPortSendsAndPollsOnItsOwnLink) {
  constexpr uint8_t kPorts = 2;
  Listener listeners[kPorts];
  QuilIoRawSocket first("127.0.0.1", listeners[0].port(), "first link");
  QuilIoRawSocket second("127.0.0.1", listeners[1].port(), "second link");
  QuilIoRawSocket* links[kPorts] = {&first, &second};
  int peers[kPorts];
  for (uint8_t port = 0; port < kPorts; ++port) {
    peers[port] = listeners[port].accept();
    QuilIoRawSocket_Bind(links[port], port);
    links[port]->SetRxByteFn(recordPortByte, port);
  }

  Bytes frames[kPorts];
  for (uint8_t port = 0; port < kPorts; ++port) {
    frames[port] = kAckFrame;
    frames[port][1] = port;  // tells the two frames apart
    ASSERT_EQ(1, QUILIORAWSOCKET_0_SendData(port, frames[port].data(),
                                            static_cast<uint16_t>(frames[port].size())));
  }
  // Each peer then reads up to the end of what its link sent.
  for (QuilIoRawSocket* link : links) shutdown(link->GetSocketFD(), SHUT_WR);
  for (uint8_t port = 0; port < kPorts; ++port) {
    SCOPED_TRACE(static_cast<int>(port));
    EXPECT_EQ(frames[port], readSome(peers[port], 2 * kAckFrame.size() + 1));
  }

  const uint8_t fromPeer[kPorts] = {0x11, 0x22};
  for (uint8_t port = 0; port < kPorts; ++port) {
    ASSERT_EQ(1, write(peers[port], &fromPeer[port], 1));
  }
  for (uint8_t port = 0; port < kPorts; ++port) {
    SCOPED_TRACE(static_cast<int>(port));
    gPortBytes.clear();
    pollfd entry = {links[port]->GetSocketFD(), POLLIN, 0};
    ASSERT_EQ(1, poll(&entry, 1, 2000));
    QUILIORAWSOCKET_0_Poll(port);
    const std::vector<std::pair<uint8_t, uint8_t>> expected = {{port, fromPeer[port]}};
    EXPECT_EQ(expected, gPortBytes);
  }
  for (int peer : peers) close(peer);
}

TEST(QuilIoRawSocket, SendWithoutALinkFails) {
  EXPECT_EQ(nullptr, QuilIoRawSocket_Get());
  EXPECT_EQ(0, QUILIORAWSOCKET_0_SendData(0, kAckFrame.data(), kAckFrame.size()));
  QUILIORAWSOCKET_0_Poll(0);  // nothing to read from
}

TEST(QuilIoRawSocket, LostPeerEndsTheProcess) {
  Listener listener;
  ChildResult result = runInChild([&] {
    QuilIoRawSocket link("127.0.0.1", listener.port(), "test link");
    close(listener.accept());  // the peer goes away
    // Once its close has arrived: a link with nothing waiting stays.
    pollfd entry = {link.GetSocketFD(), POLLIN, 0};
    if (poll(&entry, 1, 2000) != 1) _exit(1);
    CSocketManager manager;
    errno = EBADF;  // left by some earlier call
    link.HandleInput(manager);
  });
  EXPECT_EQ(SIGABRT, result.signal);
  EXPECT_NE(std::string::npos, result.err.find("Error: : Success  (0)"))
      << result.err;
}

TEST(QuilIoRawSocket, UnreachablePeerIsABrokenInvariant) {
  int port = Listener::closedPort();
  ChildResult result = runInChild([&] {
    setProgramName("/opt/bin/busmerl");
    QuilIoRawSocket link("127.0.0.1", port, "nobody");
  });
  EXPECT_EQ(SIGABRT, result.signal);
  // One plain line names the cause before the report.
  EXPECT_EQ(0u, result.err.find("busmerl: cannot connect to 127.0.0.1:" + std::to_string(port) +
                                " (nobody): Connection refused\n+- "))
      << result.err;
  std::string expected = "QuilIoRawSocket::QuilIoRawSocket()Socket init failed. host: 127.0.0.1 port: " +
                         std::to_string(port) + " name: nobody)";
  EXPECT_NE(std::string::npos, result.err.find(expected)) << result.err;
  EXPECT_NE(std::string::npos, result.err.find("result == 1")) << result.err;
}

// A pseudo-terminal standing in for the bus: the adapter works on the slave,
// the test reads and writes the master.
class SerialAdapter : public ::testing::Test {
 protected:
  void SetUp() override {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    grantpt(master_);
    unlockpt(master_);
    slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY | O_NONBLOCK);
    termios attributes{};
    tcgetattr(slave_, &attributes);
    cfmakeraw(&attributes);
    tcsetattr(slave_, TCSANOW, &attributes);
    QUILPORT_Init();
    CQuilIoRawSocketSerial::clearStreams();
    adapter_ = new CQuilIoRawSocketSerial(1, slave_, nullptr, 1);
  }
  void TearDown() override {
    CQuilIoRawSocketSerial::clearStreams();
    delete adapter_;  // closes the slave
    close(master_);
  }
  int master_ = -1;
  int slave_ = -1;
  CQuilIoRawSocketSerial* adapter_ = nullptr;
};

TEST_F(SerialAdapter, RegisteredStreamSendsAndReceivesOnItsPort) {
  CQuilIoRawSocketSerial::registerStream(1, adapter_);
  EXPECT_EQ(adapter_, CQuilIoRawSocketSerial::adapterOf(1));
  QuilTxFrame frame{};
  QUILPORT_Reframe(&frame, kAckFrame.data(), 9);
  EXPECT_EQ(1, QUILPORT_SendFrame(&frame, 1));
  EXPECT_EQ(kAckFrame, readSome(master_, kAckFrame.size()));
  EXPECT_EQ(0, QUILIORAWSOCKETSERIAL_SendData(2, kAckFrame.data(), kAckFrame.size()))
      << "no adapter on port 2";

  gReceived.clear();
  adapter_->SetRxByteFn(recordByte);
  ASSERT_EQ(static_cast<ssize_t>(kAckFrame.size()), write(master_, kAckFrame.data(), kAckFrame.size()));
  ASSERT_TRUE(bytesWaiting(slave_, kAckFrame.size()));
  CSocketManager manager;
  EXPECT_EQ(1, adapter_->HandleInput(manager));
  EXPECT_EQ(kAckFrame, gReceived);
}

TEST_F(SerialAdapter, ReadsOneBufferAPassAndItsPollReadsTheRest) {
  CQuilIoRawSocketSerial::registerStream(1, adapter_);
  adapter_->SetRxByteFn(recordByte);
  gReceived.clear();
  Bytes sent(QUIL_POLL_BYTES_MAX + 100);
  for (size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<uint8_t>(i);
  ASSERT_EQ(static_cast<ssize_t>(sent.size()), write(master_, sent.data(), sent.size()));
  ASSERT_TRUE(bytesWaiting(slave_, sent.size()));
  CSocketManager manager;
  EXPECT_EQ(1, adapter_->HandleInput(manager));
  EXPECT_EQ(QUIL_POLL_BYTES_MAX, gReceived.size());
  QUILIORAWSOCKETSERIAL_Poll(1);
  EXPECT_EQ(sent, gReceived);
  QUILIORAWSOCKETSERIAL_Poll(2);  // no adapter: nothing
}

// The wait reports a line that hung up as readable for ever: rather than
// spin, the program stops with the failed read's report.
TEST_F(SerialAdapter, LineThatHungUpStopsTheProgram) {
  CQuilIoRawSocketSerial::registerStream(1, adapter_);
  close(master_);
  master_ = -1;
  ChildResult result = runInChild([&] {
    CSocketManager manager;
    adapter_->HandleInput(manager);
    _exit(0);
  });
  EXPECT_FALSE(result.exited && result.exitStatus == 0) << result.out;
  EXPECT_NE(std::string::npos, result.err.find("Input/output error")) << result.err;
}

TEST_F(SerialAdapter, ForwardReframesTheDecodedFrame) {
  CQuilIoRawSocketSerial::registerStream(1, adapter_);
  // Decoded: a body byte 0xF7 goes out escaped, with its checksum.
  const Bytes decoded = {0xF0, 0x00, 0x00, 0x74, 0x00, 0x7D, 0x01, 0x05, 0xF7};
  QuilTransaction xact{};
  EXPECT_EQ(1, QUILIORAWSOCKETSERIAL_1_SendFrame(&xact, decoded.data(), decoded.size()));
  EXPECT_EQ((Bytes{0xF0, 0x00, 0x00, 0x74, 0x00, 0x7D, 0x01, 0x05, 0xF1, 0x08, 0x6A, 0xF7}),
            readSome(master_, 12));
}

TEST_F(SerialAdapter, FrameTooLongForTheTransmitBufferIsDroppedWithALine) {
  CQuilIoRawSocketSerial::registerStream(1, adapter_);
  Bytes decoded(300, 0xF7);  // every byte doubles when escaped
  decoded[0] = 0xF0;
  QuilTransaction xact{};
  testing::internal::CaptureStderr();
  EXPECT_EQ(0, QUILIORAWSOCKETSERIAL_1_SendFrame(&xact, decoded.data(), decoded.size()));
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(std::string::npos, log.find("does not fit the transmit buffer, dropped")) << log;
  EXPECT_TRUE(readSome(master_, 1, 100).empty());
}

// A frame goes out at once while the line takes data; on a line that takes
// none it waits for room and then goes out whole.
TEST_F(SerialAdapter, FrameOnAFullLineGoesOutWholeOnceThereIsRoom) {
  Bytes filler;
  const Bytes chunk(256, 0x55);
  for (;;) {
    ssize_t n = write(slave_, chunk.data(), chunk.size());
    if (n <= 0) break;
    filler.insert(filler.end(), chunk.begin(), chunk.begin() + n);
  }
  ASSERT_EQ(EAGAIN, errno);
  ASSERT_FALSE(filler.empty());
  Bytes drained;
  std::thread drainer([&] { drained = readSome(master_, filler.size() + kAckFrame.size()); });
  EXPECT_EQ(1, adapter_->QuilSend(kAckFrame.data(), kAckFrame.size()));
  drainer.join();
  Bytes expected = filler;
  expected.insert(expected.end(), kAckFrame.begin(), kAckFrame.end());
  EXPECT_EQ(expected, drained);
}

int gGateCalls;
const uint8_t* gGateSaw;
int refuse(const uint8_t* afterStart) {
  ++gGateCalls;
  gGateSaw = afterStart;
  return 0;
}
int answerTwo(const uint8_t*) { return 2; }
int answer257(const uint8_t*) { return 0x101; }

TEST_F(SerialAdapter, GateDecidesOnlyForFramesThatBeginWithTheStartByte) {
  gGateCalls = 0;
  adapter_->SetGate(refuse);
  testing::internal::CaptureStderr();
  EXPECT_EQ(0, adapter_->QuilSend(kAckFrame.data(), kAckFrame.size()));
  EXPECT_EQ("", testing::internal::GetCapturedStderr()) << "a refusal is not a short write";
  EXPECT_EQ(1, gGateCalls);
  EXPECT_EQ(kAckFrame.data() + 1, gGateSaw);
  EXPECT_TRUE(readSome(master_, 1, 100).empty());
  const Bytes notAFrame = {0x11, 0x22};
  EXPECT_EQ(1, adapter_->QuilSend(notAFrame.data(), notAFrame.size()));
  EXPECT_EQ(1, gGateCalls);
  EXPECT_EQ(notAFrame, readSome(master_, 2));

  EXPECT_EQ(1, QUILIORAWSOCKETSERIAL_MaySend(nullptr, kAckFrame.data(), 11));
  EXPECT_EQ(2, QUILIORAWSOCKETSERIAL_MaySend(answerTwo, kAckFrame.data(), 11));
  adapter_->SetGate(answerTwo);
  EXPECT_EQ(0, adapter_->QuilSend(kAckFrame.data(), kAckFrame.size()));
  adapter_->SetGate(answer257);
  EXPECT_EQ(1, adapter_->QuilSend(kAckFrame.data(), kAckFrame.size()))
      << "only the low 8 bits count";
  EXPECT_EQ(kAckFrame, readSome(master_, kAckFrame.size()));
}

TEST_F(SerialAdapter, InvalidStreamIsABrokenInvariant) {
  ChildResult result = runInChild([&] { CQuilIoRawSocketSerial::registerStream(3, adapter_); });
  EXPECT_EQ(SIGABRT, result.signal);
  EXPECT_NE(std::string::npos,
            result.err.find("CQuilIoRawSocketSerial::registerStream - invalid streamId 3"))
      << result.err;
}

TEST_F(SerialAdapter, TimingRequestOnAPseudoTerminalIsHarmless) {
  const uint8_t address[3] = {3, 0, 116};
  adapter_->SetTiming(2, address);
  adapter_->SetTiming(5, address);
  SUCCEED();
}

}  // namespace
