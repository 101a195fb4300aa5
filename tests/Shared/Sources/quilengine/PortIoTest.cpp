// Frames leaving the engine: the port table's send, forward and poll paths.
#include <gtest/gtest.h>

#include "EngineTestSupport.h"
#include "QuilTransaction.h"
#include "Timer.h"

namespace {

// Capture functions stand at the far end of the port table and record what the engine hands them.
// The send test builds a framed buffer, the forward test decodes a frame on port 0 and passes it
// on to port 1, and the poll test checks port order and timers. The port functions carry no
// context argument, so the records are globals that SetUp must clear before each test.
struct Sent {
  uint8_t port;
  Bytes bytes;
};
std::vector<Sent> sent;
uint8_t sendResult;

uint8_t captureSend(uint8_t port, const uint8_t* bytes, uint16_t length) {
  // The bytes are copied, so the record does not depend on the frame buffer afterwards.
  sent.push_back({port, Bytes(bytes, bytes + length)});
  return sendResult;
}

QuilTransaction* forwardedThrough;
Bytes forwarded;
uint8_t captureStreamSend(QuilTransaction* xact, const uint8_t* decoded, uint16_t length) {
  forwardedThrough = xact;
  forwarded.assign(decoded, decoded + length);
  return 1;
}

std::vector<uint8_t> polled;
void recordPoll(uint8_t port) { polled.push_back(port); }
int timerRuns;
void countTimer(uint16_t) { ++timerRuns; }

class PortIoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetEngine();
    sent.clear();
    // 1 is the usual answer; a test sets 0 to see it come back through QUILPORT_SendFrame.
    sendResult = 1;
    forwarded.clear();
    forwardedThrough = nullptr;
    polled.clear();
    timerRuns = 0;
  }
};

TEST_F(PortIoTest, SendFrameHandsTheFrameToItsPort) {
  QuilTxFrame frame;
  const uint8_t decoded[] = {0xF0, 0x00, 0x00, 0x74, 0x00, 0x7D, 0x01, 0x02, 0x05};
  // Reframing adds the checksum 0x72 and the end byte 0xF7 to these nine bytes.
  QUILPORT_Reframe(&frame, decoded, sizeof decoded);
  ASSERT_EQ(QUILPORT_SetSendFn(1, captureSend), 1);
  EXPECT_EQ(QUILPORT_SendFrame(&frame, 1), 1);
  sendResult = 0;
  EXPECT_EQ(QUILPORT_SendFrame(&frame, 1), 0);  // the send function's own answer
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].port, 1);
  EXPECT_EQ(sent[0].bytes, (Bytes{0xF0, 0x00, 0x00, 0x74, 0x00, 0x7D, 0x01, 0x02, 0x05, 0x72, 0xF7}));
  EXPECT_EQ(QUILPORT_SendFrame(&frame, 0), 1);  // no send function: nothing sent
  EXPECT_EQ(sent.size(), 2u);
}

TEST_F(PortIoTest, PortsOutsideTheTableAreRefusedEverywhere) {
  // QUIL_PORT_COUNT is the first index past the table.
  const uint8_t outside[] = {QUIL_PORT_COUNT, 200, 254, 255};
  for (uint8_t port : outside) {
    SCOPED_TRACE(int(port));
    EXPECT_EQ(QUILPORT_SetSendFn(port, captureSend), 0);
    EXPECT_EQ(QUILPORT_SetStreamSendFn(port, captureStreamSend), 0);
    EXPECT_EQ(QUILPORT_SetPollFn(port, recordPoll), 0);
    EXPECT_EQ(QUILPORT_Get(port), nullptr);
    QuilTxFrame frame{};
    EXPECT_EQ(QUILPORT_SendFrame(&frame, port), 0);
    QuilTransaction xact{};
    // The receiver belongs to valid port 0, so only the destination port can cause the refusal.
    EXPECT_EQ(QUILPORT_Forward(port, &QUILPORT_Get(0)->rx, &xact), 0);
  }
  // Polling every port shows that no refused registration landed in another port's slot.
  QUILPORT_PollAll();
  EXPECT_TRUE(sent.empty());
  EXPECT_TRUE(polled.empty());
}

TEST_F(PortIoTest, ForwardPassesTheDecodedFrameThroughTheSlot) {
  recordAllMessageTypes();
  feed(0, {0xF0, 0x00, 0x00, 0x74, 0x00, 0x7D, 0x01, 0x05, 0xF1, 0x08, 0x6A, 0xF7});
  QuilTransaction xact{};
  // Leftovers of an earlier use: forwarding must reset both to 0, even when the port has no
  // stream-send function.
  xact.frame.length = 17;
  xact.frame.sum = 3;
  EXPECT_EQ(QUILPORT_Forward(1, &QUILPORT_Get(0)->rx, &xact), 1);  // no stream-send yet
  EXPECT_EQ(xact.port, 1);
  EXPECT_EQ(xact.frame.length, 0);
  EXPECT_EQ(xact.frame.sum, 0);
  EXPECT_TRUE(forwarded.empty());

  QUILPORT_SetStreamSendFn(1, captureStreamSend);
  EXPECT_EQ(QUILPORT_Forward(1, &QUILPORT_Get(0)->rx, &xact), 1);
  EXPECT_EQ(forwardedThrough, &xact);
  // The escaped pair 0xF1 0x08 arrives as the single byte 0xF7, and the checksum 0x6A and the end
  // byte are gone.
  EXPECT_EQ(forwarded, (Bytes{0xF0, 0x00, 0x00, 0x74, 0x00, 0x7D, 0x01, 0x05, 0xF7}));
  // Init leaves the stream-send and poll functions in place.
  QUILPORT_Init();
  forwarded.clear();
  EXPECT_EQ(QUILPORT_Forward(1, &QUILPORT_Get(0)->rx, &xact), 1);
  EXPECT_FALSE(forwarded.empty());
}

TEST_F(PortIoTest, PollAllPollsInPortOrderThenRunsDueTimers) {
  // Registering from the highest port down keeps registration order from passing for port order.
  for (uint8_t port = QUIL_PORT_COUNT; port-- > 0;) QUILPORT_SetPollFn(port, recordPoll);
  QUILPORT_SetPollFn(1, nullptr);
  TIMER_SetOneShotTimer(1, countTimer, 0);
  QUILPORT_PollAll();
  // A delay of 0 still needs one tick before the timer is due.
  EXPECT_EQ(timerRuns, 0);
  TIMER_Tick();
  QUILPORT_PollAll();
  EXPECT_EQ(timerRuns, 1);
  std::vector<uint8_t> expected;
  for (uint8_t port = 0; port < QUIL_PORT_COUNT; ++port) {
    if (port != 1) expected.push_back(port);
  }
  // Two polling rounds ran, so the list without port 1 appears twice.
  std::vector<uint8_t> twice = expected;
  twice.insert(twice.end(), expected.begin(), expected.end());
  EXPECT_EQ(polled, twice);
}

}  // namespace
