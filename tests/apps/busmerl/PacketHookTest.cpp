// busmerl's bridging in process: the engine set up as busmerl sets it up,
// both ports recorded, frames fed byte by byte as the serial port and the TCP
// link hand them in.
#include <gtest/gtest.h>

#include <vector>

#include "BusmerlHarness.h"
#include "Controller.h"
#include "QuilEvents.h"
#include "QuilFrame.h"
#include "QuilPort.h"
#include "QuilTransaction.h"
#include "Timer.h"

namespace {

const Bytes kOwn = {0, 0, 116};
const Bytes kStrovel = {0, 125, 1};
const Bytes kKeypad = {0, 0, 5};
const Bytes kBroadcastKeypad = {0, 0, 0x7D};
constexpr uint8_t SET = 0, EVENT = 5;

std::vector<Bytes> gSent[2];  // frames sent on port 0 (TCP) and port 1 (bus)
std::vector<uint16_t> gDelivered;  // ids of events busmerl's own side took

uint8_t recordLink(uint8_t, const uint8_t* bytes, uint16_t length) {
  gSent[0].emplace_back(bytes, bytes + length);
  return 1;
}
uint8_t recordBus(uint8_t, const uint8_t* bytes, uint16_t length) {
  gSent[1].emplace_back(bytes, bytes + length);
  return 1;
}
// Stream send of the bus port: re-frames the decoded frame as the serial
// adapter does.
uint8_t reframeToBus(QuilTransaction* xact, const uint8_t* decoded, uint16_t count) {
  if (QUILPORT_Reframe(&xact->frame, decoded, count) != 0) return 0;
  return QUILPORT_SendFrame(&xact->frame, CONTROLLER_PORT_SERIAL);
}
void recordEvent(QuilHandler*, const QuilPathPair*, const QuilEvent* event,
                 const QuilFrameContext*) {
  gDelivered.push_back(event->id);
}

// Events from and to 2.0, unacknowledged.
Bytes event20(uint16_t id, uint16_t data1) { return eventBody(pathOf({2, 0}), pathOf({2, 0}), id, data1, 0, 1); }
// Packet 0 of 1 with one byte, from no source object.
Bytes byteSet(const PATH& path, uint8_t value) { return setBody(path, pathOf({}), 0, 1, {value}); }

class PacketHook : public ::testing::Test {
 protected:
  void SetUp() override {
    TIMER_Init();
    CONTROLLER_Settings().controllerId = 0;
    CONTROLLER_InitEngine();
    QUILPORT_SetSendFn(CONTROLLER_PORT_LINK, recordLink);
    QUILPORT_SetSendFn(CONTROLLER_PORT_SERIAL, recordBus);
    QUILPORT_SetStreamSendFn(CONTROLLER_PORT_SERIAL, reframeToBus);
    QUILPORT_SetPacketHook(CONTROLLER_PacketHook);
    QUILEVENT_SetHook(recordEvent);
    gSent[0].clear();
    gSent[1].clear();
    gDelivered.clear();
  }
  void TearDown() override {
    QUILEVENT_SetHook(nullptr);
    QUILXACT_Init();
    QUILPORT_Init();
    TIMER_Init();
  }
  static void feed(uint8_t port, const Bytes& frame) {
    for (uint8_t byte : frame) QUILPORT_RxByte(port, byte);
  }
};

TEST_F(PacketHook, FramesForOtherDevicesCrossToTheOtherSideOnly) {
  // From the bus, with bytes that need escapes in the body: the link gets
  // the same frame, escapes re-applied and nothing appended.
  const Bytes event = quilFrame(kStrovel, kKeypad, EVENT, event20(0xF7, 0xF0F1));
  feed(CONTROLLER_PORT_SERIAL, event);
  ASSERT_EQ(1u, gSent[0].size());
  EXPECT_EQ(event, gSent[0][0]);
  EXPECT_TRUE(gSent[1].empty()) << "nothing goes back onto the bus";

  // From strovel to a keypad: onto the bus, and busmerl does not answer it.
  const Bytes set = quilFrame(kKeypad, kStrovel, SET, byteSet(pathOf({1, 1}), 0xF7));
  feed(CONTROLLER_PORT_LINK, set);
  ASSERT_EQ(1u, gSent[1].size());
  EXPECT_EQ(set, gSent[1][0]);
  EXPECT_EQ(1u, gSent[0].size()) << "no acknowledgement of a SET for another device";
  EXPECT_TRUE(gDelivered.empty());
}

TEST_F(PacketHook, FrameForTheOwnAddressIsHandledAndNotRelayed) {
  feed(CONTROLLER_PORT_SERIAL, quilFrame(kOwn, kKeypad, EVENT, event20(341, 0)));
  EXPECT_TRUE(gSent[0].empty()) << "not relayed to strovel";
  EXPECT_EQ(std::vector<uint16_t>{341}, gDelivered);
}

TEST_F(PacketHook, EventToASpecialAddressIsRelayedAndDeliveredLocally) {
  const Bytes event = quilFrame(kBroadcastKeypad, kStrovel, EVENT, event20(341, 0));
  feed(CONTROLLER_PORT_LINK, event);
  ASSERT_EQ(1u, gSent[1].size());
  EXPECT_EQ(event, gSent[1][0]);
  EXPECT_EQ(std::vector<uint16_t>{341}, gDelivered);
}

// Busy slots belong to other devices' transactions: a relay does not wait
// for them, nor is it dropped.
TEST_F(PacketHook, WithEveryTransactionAwaitingTheFrameIsStillRelayed) {
  for (uint8_t keypad = 1; keypad <= 10; ++keypad) {
    const QuilAddress awaited = {0, 0, keypad};
    ASSERT_NE(nullptr, QUILXACT_TryAcquire(&awaited, 1));
  }
  QuilPortRx rx{};
  rx.port = CONTROLLER_PORT_SERIAL;
  const Bytes decoded = {0xF0, 0, 125, 1, 0, 0, 20, EVENT};
  for (uint8_t byte : decoded) rx.bytes[rx.length++] = byte;
  for (uint8_t byte : event20(495, 0)) rx.bytes[rx.length++] = byte;
  EXPECT_EQ(0, CONTROLLER_PacketHook(&rx));
  ASSERT_EQ(1u, gSent[0].size());
  EXPECT_EQ(quilFrame({0, 125, 1}, {0, 0, 20}, EVENT, event20(495, 0)), gSent[0][0]);
  EXPECT_EQ(10, [] {
    int awaiting = 0;
    for (uint8_t i = 0; i < QUIL_XACT_COUNT; ++i) awaiting += QUILXACT_Slot(i)->awaitingAck;
    return awaiting;
  }()) << "the slots are left as they were";
}

}  // namespace
