// The Quil port over TCP: streams by connection order, the frame trace, and
// the relay of frames between the two streams.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "ControlInterfaces.h"
#include "DebugStreamCapture.h"
#include "KeypadDisplay.h"
#include "QVSecretString.h"
#include "QVTree.h"
#include "QuilPort.h"
#include "QuilPortHarness.h"
#include "QuilSetup.h"
#include "QuilSocket.h"
#include "SecretMask.h"
#include "ShownFrame.h"
#include "SocketManager.h"
#include "WireTestKit.h"

namespace {

bool holds(int stream) { return QuilSocket::get(stream) != nullptr; }

// The lines of a capture, one string each.
bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

const Bytes kSetToStrovel =
    encodeFrame(kStrovel, kKeypad, QUILMSG_SET, setBody(pathOf({6, 0}), pathOf({1, 1}), 0, 1, {1}));

}  // namespace

TEST(QuilPort, StreamsFollowTheOrderOfConnection) {
  StreamCapture trace(cpkt);
  QuilPortHarness port;
  EXPECT_EQ(port.listenAddress(), "127.0.0.1");  // its peers are local daemons
  int first = port.connect();
  ASSERT_TRUE(port.pumpUntil([] { return holds(0); }));
  int second = port.connect();
  ASSERT_TRUE(port.pumpUntil([] { return holds(1); }));
  QuilSocket* secondSocket = QuilSocket::get(1);

  // A third client is closed at once; the two streams stay as they are.
  int third = port.connect();
  EXPECT_TRUE(port.closedByServer(third));
  EXPECT_EQ(QuilSocket::get(1), secondSocket);
  EXPECT_EQ(trace.text(), "allocating 0\nallocating 1\nallocating 255\ndeallocating 255\n");

  // The first client leaves: its stream is free and goes to the next one.
  port.closeClient(first);
  ASSERT_TRUE(port.pumpUntil([] { return !holds(0); }));
  EXPECT_TRUE(contains(trace.text(), "deallocating 0\n"));
  port.connect();
  ASSERT_TRUE(port.pumpUntil([] { return holds(0); }));
  EXPECT_EQ(QuilSocket::get(1), secondSocket);
  (void)second;
}

TEST(QuilPort, SendOnAStreamWithoutClientFails) {
  QuilPortHarness port;
  const uint8_t frame[] = {0xF0, 0xF7};
  EXPECT_EQ(QUILSOCKET_SendData(1, frame, sizeof frame), 0);
  int client = port.connect();
  ASSERT_TRUE(port.pumpUntil([] { return holds(0); }));
  EXPECT_EQ(QUILSOCKET_SendData(0, frame, sizeof frame), 1);
  EXPECT_EQ(port.readFrame(client), Bytes(frame, frame + sizeof frame));
}

// A socket served before stream 0 in the same pass whose handler sends on the
// bus and, while the send waits, polls the ports (as the engine does).
class PollingSink : public IDataSink {
 public:
  explicit PollingSink(int fd) : fd_(fd) {}
  int HandleInput(CSocketManager&) override {
    char byte;
    EXPECT_EQ(1, read(fd_, &byte, 1));
    QUILSOCKET_Poll(0);
    return 1;
  }

 private:
  int fd_;
};

bool readable(int fd) {
  pollfd entry = {fd, POLLIN, 0};
  return poll(&entry, 1, 2000) == 1;
}

// The wait found stream 0 readable, but a poll earlier in the pass took its
// bytes: the client's connection stays, and the bytes reached the engine once.
TEST(QuilPort, AStreamWhoseBytesAPollTookStaysOpen) {
  QuilPortHarness port;
  int pair[2];
  ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, pair));
  auto* poller = new CSocket(pair[0], "poller");
  poller->SetDataSink(new PollingSink(pair[0]));
  port.addSocket(poller);
  int client = port.connect();
  ASSERT_TRUE(port.pumpUntil([] { return holds(0); }));
  QuilSocket* stream = QuilSocket::get(0);

  StreamCapture trace(cpkt);
  const Bytes ack = encodeFrame(kStrovel, kKeypad, QUILMSG_ACK, {7});
  ASSERT_EQ(static_cast<ssize_t>(ack.size()), write(client, ack.data(), ack.size()));
  ASSERT_EQ(1, write(pair[1], "x", 1));
  ASSERT_TRUE(readable(stream->GetSocketFD()));
  ASSERT_TRUE(readable(pair[0]));
  port.pump();

  EXPECT_EQ(QuilSocket::get(0), stream);
  const std::string lines = trace.text();
  EXPECT_EQ(lines.find("0: rx ack"), 0u) << lines;
  EXPECT_EQ(1, std::count(lines.begin(), lines.end(), '\n')) << lines;
  close(pair[1]);
}

// Frames sent while a batch is open leave in one write when it closes, in the
// order they were sent; a poll by a waiting sender lets them go at once, and
// outside a batch every frame goes at once.
TEST(QuilPort, FramesOfABatchLeaveTogetherWhenItCloses) {
  QuilPortHarness port;
  int client = port.connect();
  ASSERT_TRUE(port.pumpUntil([] { return holds(0); }));
  const Bytes ack = encodeFrame(kKeypad, kStrovel, QUILMSG_ACK, {7});
  const Bytes display =
      encodeFrame(kKeypad, kStrovel, QUILMSG_SET, setBody(pathOf({1}), pathOf({2}), 0, 1, {3}));
  Bytes both = ack;
  both.insert(both.end(), display.begin(), display.end());
  // A loopback write is readable at once: nothing readable means nothing sent.
  auto waiting = [client] {
    uint8_t buffer[256];
    ssize_t count = recv(client, buffer, sizeof buffer, MSG_DONTWAIT);
    return count > 0 ? Bytes(buffer, buffer + count) : Bytes();
  };

  {
    const QuilSendBatch batch;
    QUILSOCKET_SendData(0, ack.data(), static_cast<uint16_t>(ack.size()));
    QUILSOCKET_SendData(0, display.data(), static_cast<uint16_t>(display.size()));
    EXPECT_EQ(waiting(), Bytes());
  }
  EXPECT_EQ(waiting(), both);

  {
    const QuilSendBatch batch;
    QUILSOCKET_SendData(0, ack.data(), static_cast<uint16_t>(ack.size()));
    QUILSOCKET_Poll(0);
    EXPECT_EQ(waiting(), ack);
  }
  EXPECT_EQ(waiting(), Bytes());

  QUILSOCKET_SendData(0, display.data(), static_cast<uint16_t>(display.size()));
  EXPECT_EQ(waiting(), display);
}

// ---- Trace ------------------------------------------------------------------------

// Each frame arrives over the port from the updater for a keypad (nothing
// answers it, and with one client nothing is relayed): one "rx" line each.
TEST(QuilPortTrace, EachMessageTypeHasItsLine) {
  QuilPortHarness port;
  int client = port.connect();
  ASSERT_TRUE(port.pumpUntil([] { return holds(0); }));
  struct Case {
    const char* name;
    Bytes frame;
    const char* line;
  };
  const Case cases[] = {
      {"set",
       encodeFrame(kKeypad, kPadvane, QUILMSG_SET,
                   setBody(pathOf({6, 0}), pathOf({1, 1}), 0, 1, {1})),
       "0: rx set   : f0 00:03:05 00:00:7f 00 (02) 06.00 (02) 01.01 00000100010001 1bf7\n"},
      {"get",
       encodeFrame(kKeypad, kPadvane, QUILMSG_GET, getBody(pathOf({6, 0}), pathOf({2, 0}), 0, 0)),
       "0: rx get   : f0 00:03:05 00:00:7f 01 (02) 06.00 (02) 02.00 000000 15f7\n"},
      {"ack", encodeFrame(kKeypad, kPadvane, QUILMSG_ACK, ackBody(2)),
       "0: rx ack   : f0 00:03:05 00:00:7f 02 02 04f7\n"},
      {"event",
       encodeFrame(kKeypad, kPadvane, QUILMSG_EVENT,
                   eventBody(pathOf({1, 0}), pathOf({1, 0}), 495, 1, 2, 1)),
       "0: rx event : f0 00:03:05 00:00:7f 05 (02) 01.00 (02) 01.00 ef01 0100 0200 01  0bf7\n"},
      {"other type", encodeFrame(kKeypad, kPadvane, 3, Bytes{9, 8}),
       "0: rx ------: f0 00:03:05 00:00:7f 03 0908 15f7\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StreamCapture trace(cpkt);
    port.send(client, c.frame);
    EXPECT_EQ(trace.text(), c.line);
  }
}

// Lengths and path counts come from the peer: a frame that ends early, or
// claims a path longer than itself, is traced as far as it goes.
TEST(QuilPortTrace, ShortAndInconsistentFramesStayInsideTheFrame) {
  const Bytes frames[] = {
      {},
      {0xF0},
      {0xF0, 0xF7},
      {0xF0, 0x00, 0x7D, 0x01, 0xF7},
      {0xF0, 0x00, 0x7D, 0x01, 0x00, 0x03, 0x05, 0x00, 0xFF, 0x06, 0x12, 0xF7},
      {0xF0, 0x00, 0x7D, 0x01, 0x00, 0x03, 0x05, 0x05, 0x02, 0x01, 0x12, 0xF7},
  };
  const char* lines[] = {
      "------:      ",
      "------:      f0",
      "------:      f0f7",
      "------: f0 00:7d    01f7",
      "set   : f0 00:7d:01 00:03:05 00 (ff) 06 ()   12f7",
      "event : f0 00:7d:01 00:03:05 05 (02) 01 ()       12f7",
  };
  for (size_t i = 0; i < sizeof lines / sizeof lines[0]; ++i) {
    EXPECT_EQ(QUILSOCKET_FormatFrame(frames[i].data(), static_cast<int>(frames[i].size())),
              lines[i])
        << i;
  }
}

TEST(QuilPortTrace, ReceivedAndSentFramesAreTracedWithTheirStream) {
  QuilPortHarness port;
  int client = port.connect();
  ASSERT_TRUE(port.pumpUntil([] { return holds(0); }));
  StreamCapture trace(cpkt);
  StreamCapture dump(cpktascii);

  // Bytes before the first 0xF0 reach the engine but not the trace; a 0xF0
  // inside a frame starts the trace again.
  const Bytes ack = encodeFrame(kStrovel, kKeypad, QUILMSG_ACK, ackBody(2));
  port.send(client, concat({Bytes{0x11, 0x22, 0xF0, 0x33}, ack}));
  EXPECT_EQ(trace.text(), "0: rx ack   : f0 00:7d:01 00:03:05 02 02 03f7\n");
  EXPECT_EQ(dump.text(), "");

  // A SET: its line and the hex dump.
  port.send(client, kSetToStrovel);
  const std::string lines = trace.text();
  EXPECT_TRUE(contains(lines,
                       "0: rx set   : f0 00:7d:01 00:03:05 00 (02) 06.00 (02) 01.01 "
                       "00000100010001 1af7\n"));
  EXPECT_EQ(dump.text(),
            "         : 0x0000   f000 7d01 0003 0500 0206 0002 0101 0000   \xf0.}.............\n"
            "         : 0x0010   0100 0100 011a f7                         ......\xf7\n");

  // What strovel sends goes out traced as "tx" (here an ACK).
  const uint8_t frame[] = {0xF0, 0x00, 0x03, 0x05, 0x00, 0x7D, 0x01, 0x02, 0x02, 0x03, 0xF7};
  QUILSOCKET_SendData(0, frame, sizeof frame);
  EXPECT_TRUE(contains(trace.text(), "0: tx ack   : f0 00:03:05 00:7d:01 02 02 03f7\n"));
}

TEST(QuilPortTrace, AFrameLongerThanTheTraceBufferIsNotCollected) {
  QuilPortHarness port;
  int client = port.connect();
  ASSERT_TRUE(port.pumpUntil([] { return holds(0); }));
  StreamCapture trace(cpkt);
  Bytes endless(QuilSocket::kTraceCapacity + 10, 0x41);
  endless[0] = 0xF0;
  endless.push_back(0xF7);  // too late: collection stopped at the buffer's end
  port.send(client, endless);
  EXPECT_EQ(trace.text(), "");
  port.send(client, encodeFrame(kStrovel, kKeypad, QUILMSG_ACK, ackBody(2)));
  EXPECT_EQ(trace.text(), "0: rx ack   : f0 00:7d:01 00:03:05 02 02 03f7\n");
}

// The bytes of a "cpktascii" dump, read back from its hex columns.
Bytes dumpedBytes(const std::string& dump) {
  const size_t kHexStart = std::string("         : 0x0000   ").size();
  const size_t kHexWidth = 40;  // 16 bytes in pairs, a blank after each pair
  Bytes bytes;
  size_t lineStart = 0;
  for (size_t end = dump.find('\n'); end != std::string::npos; end = dump.find('\n', lineStart)) {
    std::string hex = dump.substr(lineStart + kHexStart, kHexWidth);
    hex.erase(std::remove(hex.begin(), hex.end(), ' '), hex.end());
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
      bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    lineStart = end + 1;
  }
  return bytes;
}

bool holdsBytes(const Bytes& bytes, const std::string& part) {
  return std::search(bytes.begin(), bytes.end(), part.begin(), part.end()) != bytes.end();
}

std::string hexOf(const std::string& text) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : text) {
    hex += kDigits[c >> 4];
    hex += kDigits[c & 0x0F];
  }
  return hex;
}

// The echo of a password typed on a keypad: the wire carries the text, the
// dumps show the mask; a field without the hidden attribute shows its text.
TEST(QuilPortTrace, AHiddenDisplayFieldShowsAsTheMaskInBothDumps) {
  QuilPortHarness port;
  int client = port.connect();
  ASSERT_TRUE(port.pumpUntil([] { return holds(0); }));
  QuilDisplay display(kKeypad.controller, kKeypad.zone, kKeypad.keypad, kKeypad.keypad, 0);
  const std::string typed = "hunter2";
  const std::string mask = SecretMask::kMask;
  for (bool hidden : {true, false}) {
    SCOPED_TRACE(hidden ? "hidden" : "visible");
    StreamCapture trace(cpkt);
    StreamCapture dump(cpktascii);
    sendSingleFieldDisplay(display, typed, kKeypad.keypad, 30, 1, 0, hidden);
    EXPECT_TRUE(holdsBytes(port.readFrame(client), typed));
    const std::string shown = hidden ? mask : typed;
    const std::string other = hidden ? typed : mask;
    EXPECT_TRUE(contains(trace.text(), hexOf(shown))) << trace.text();
    EXPECT_FALSE(contains(trace.text(), hexOf(other))) << trace.text();
    const Bytes dumped = dumpedBytes(dump.text());
    EXPECT_TRUE(holdsBytes(dumped, shown)) << dump.text();
    EXPECT_FALSE(holdsBytes(dumped, other)) << dump.text();
  }
}

// A bus write to a secret of strovel's tree shows in the dumps as a read of
// it does.
TEST(QuilPortTrace, ABusWriteToASecretOfTheTreeShowsAsTheMask) {
  const QVTreeHooks treeHooks = QVTree_InstallHooks({nullptr});
  const PacketDumpHooks dumpHooks = PACKETDUMP_InstallHooks({nullptr});
  STROVEL_InstallHooks();
  // The engine reaches the tree only through the tree's handlers: installed
  // here, whatever an earlier test left in the engine's type table.
  STROVEL_InstallTreeHandlers(theQVTree);
  theQVTree.add(QVPath("77"), new QVSecretString("", "password", 0, 0, 64), false);
  QuilPortHarness port;
  int client = port.connect();
  ASSERT_TRUE(port.pumpUntil([] { return holds(0); }));
  StreamCapture trace(cpkt);
  StreamCapture dump(cpktascii);
  const Bytes value = {'h', 'u', 'n', 't', 'e', 'r', '2', 0};
  port.send(client, encodeFrame(kStrovel, kKeypad, QUILMSG_SET,
                                setBody(pathOf({77}), pathOf({1, 1}), 0, 1, value)));
  EXPECT_FALSE(contains(trace.text(), hexOf("hunter2"))) << trace.text();
  EXPECT_TRUE(contains(trace.text(), hexOf(SecretMask::kMask) + "00")) << trace.text();
  EXPECT_FALSE(holdsBytes(dumpedBytes(dump.text()), "hunter2")) << dump.text();
  theQVTree.remove(QVPath("77"));
  QVTree_InstallHooks(treeHooks);
  PACKETDUMP_InstallHooks(dumpHooks);
}

// ---- Relay --------------------------------------------------------------------------

class QuilPortRelay : public ::testing::Test {
 protected:
  void SetUp() override {
    busmerl = port.connect();
    ASSERT_TRUE(port.pumpUntil([] { return holds(0); }));
    padvane = port.connect();
    ASSERT_TRUE(port.pumpUntil([] { return holds(1); }));
  }
  QuilPortHarness port;
  int busmerl = -1;
  int padvane = -1;
};

TEST_F(QuilPortRelay, FramesForOtherDevicesCrossToTheOtherStreamUnchanged) {
  // From the updater to a keypad, a small event and a 300-byte SET with
  // bytes that need escaping.
  Bytes data(300);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
  const Bytes frames[] = {
      encodeFrame(kKeypad, kPadvane, QUILMSG_EVENT,
                  eventBody(pathOf({1, 0}), pathOf({1, 0}), 343, 0, 0, 0)),
      encodeFrame(kKeypad, kPadvane, QUILMSG_SET,
                  setBody(pathOf({2, 1}), pathOf({3, 0}), 0, 1, data)),
  };
  ASSERT_GT(frames[1].size(), 300u);
  for (const Bytes& frame : frames) {
    port.send(padvane, frame);
    EXPECT_EQ(port.readFrame(busmerl), frame);
  }
  // From the bus to the updater.
  const Bytes answer = encodeFrame(kPadvane, kKeypad, QUILMSG_ACK, ackBody(2));
  port.send(busmerl, answer);
  EXPECT_EQ(port.readFrame(padvane), answer);
  // Never back to the stream it came from.
  EXPECT_EQ(port.readFrame(busmerl, 50), Bytes());
}

TEST_F(QuilPortRelay, FramesForStrovelAndBrokenFramesStayHere) {
  Bytes corrupted = encodeFrame(kKeypad, kPadvane, QUILMSG_ACK, ackBody(2));
  corrupted[corrupted.size() - 2] ^= 1;  // checksum
  const Bytes kept[] = {
      encodeFrame(kStrovel, kPadvane, QUILMSG_ACK, ackBody(2)),
      // Any controller: strovel answers to its zone and source number.
      encodeFrame(QuilAddress{7, 125, 1}, kPadvane, QUILMSG_ACK, ackBody(2)),
      corrupted,
  };
  for (const Bytes& frame : kept) port.send(padvane, frame);
  EXPECT_EQ(port.readFrame(busmerl, 50), Bytes());
}

TEST_F(QuilPortRelay, WithoutAClientOnTheOtherStreamNothingIsSent) {
  port.closeClient(padvane);
  ASSERT_TRUE(port.pumpUntil([] { return !holds(1); }));
  port.send(busmerl, encodeFrame(kPadvane, kKeypad, QUILMSG_ACK, ackBody(2)));
  EXPECT_EQ(port.readFrame(busmerl, 50), Bytes());
}

// With every trace off and no client on the other stream nothing is
// collected: a frame whose start came before the updater connected is not
// relayed to it (its start is gone); the next one is.
TEST(QuilPortRelayTap, AStreamCollectsNothingWhileNothingWantsItsFrames) {
  QuilPortHarness port;
  const int busmerl = port.connect();
  ASSERT_TRUE(port.pumpUntil([] { return holds(0); }));
  const Bytes answer = encodeFrame(kPadvane, kKeypad, QUILMSG_ACK, ackBody(2));
  port.send(busmerl, Bytes(answer.begin(), answer.begin() + 4));
  const int padvane = port.connect();
  ASSERT_TRUE(port.pumpUntil([] { return holds(1); }));
  port.send(busmerl, Bytes(answer.begin() + 4, answer.end()));
  EXPECT_EQ(port.readFrame(padvane, 50), Bytes());
  port.send(busmerl, answer);
  EXPECT_EQ(port.readFrame(padvane), answer);
}
