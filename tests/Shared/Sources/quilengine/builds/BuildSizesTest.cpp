// Compiled once per program build of the engine: the build's own sizes, and a
// frame of exactly the receive buffer's size against one byte more.
#include <gtest/gtest.h>

#include <vector>

#include "QuilErrors.h"
#include "QuilFrame.h"
#include "QuilObject.h"
#include "QuilPort.h"
#include "RecordingErrorLog.h"

namespace {

std::vector<uint16_t> received;
void recordLength(QuilPortRx* rx) { received.push_back(rx->length); }

// A decoded frame of total bytes (0xF0 through the last body byte), sent as
// a port reader would see it. None of the bytes needs an escape.
std::vector<uint8_t> wireFrame(size_t total) {
  std::vector<uint8_t> decoded(total, 0x11);
  decoded[0] = 0xF0;
  decoded[7] = 0x00;  // a SET, so that it is dispatched
  QuilTxFrame frame;
  // The transmit buffer holds 511 bytes; longer frames are summed by hand.
  unsigned sum = 0;
  std::vector<uint8_t> wire;
  for (uint8_t byte : decoded) {
    wire.push_back(byte);
    sum += byte;
  }
  wire.push_back(static_cast<uint8_t>((sum + total) & 0x7F));
  wire.push_back(0xF7);
  if (total < 400) {
    // Cross-check the hand-made checksum with the framing code.
    QUILPORT_Reframe(&frame, decoded.data(), static_cast<uint16_t>(total));
    EXPECT_EQ(wire, std::vector<uint8_t>(frame.bytes, frame.bytes + frame.length));
  }
  return wire;
}

TEST(BuildSizes, TheBuildHasItsOwnSizes) {
  EXPECT_EQ(QUIL_PORT_COUNT, EXPECTED_PORT_COUNT);
  EXPECT_EQ(QUIL_RX_BUFFER_SIZE, EXPECTED_RX_BUFFER_SIZE);
  EXPECT_EQ(QUILENGINE_OBJECT_TYPE_COUNT, EXPECTED_TYPE_COUNT);
  EXPECT_EQ(QUILOBJ_GetTypeHandlers(QUILTYPE_Directory), &QuilDirectoryHandlers);
  EXPECT_EQ(QUILOBJ_GetTypeHandlers(QUILTYPE_Const8), &QuilConst8Handlers);
  EXPECT_EQ(QUILOBJ_GetTypeHandlers(EXPECTED_TYPE_COUNT), nullptr);
}

TEST(BuildSizes, ReceiveBufferTakesExactlyItsSize) {
  QUILPORT_Init();
  for (uint8_t type = 0; type < QUIL_MSG_TYPE_COUNT; ++type) QUILPORT_SetMsgHandler(type, recordLength);
  received.clear();
  recordErrorCodes();
  const uint8_t lastPort = QUIL_PORT_COUNT - 1;

  for (uint8_t byte : wireFrame(QUIL_RX_BUFFER_SIZE)) QUILPORT_RxByte(lastPort, byte);
  EXPECT_EQ(received, (std::vector<uint16_t>{QUIL_RX_BUFFER_SIZE}));
  EXPECT_TRUE(loggedErrorCodes().empty());

  for (uint8_t byte : wireFrame(QUIL_RX_BUFFER_SIZE + 1)) QUILPORT_RxByte(lastPort, byte);
  EXPECT_EQ(received.size(), 1u);
  EXPECT_EQ(loggedErrorCodes(), (std::vector<uint8_t>{QUILERR_RX_OVERFLOW}));

  for (uint8_t byte : wireFrame(20)) QUILPORT_RxByte(lastPort, byte);
  EXPECT_EQ(received, (std::vector<uint16_t>{QUIL_RX_BUFFER_SIZE, 20}));
}

}  // namespace
