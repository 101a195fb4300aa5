// Building frames: the checksum, escaping and the limits of the 511-byte
// transmit buffer.
#include <gtest/gtest.h>

#include "EngineTestSupport.h"
#include "QuilErrors.h"
#include "RecordingErrorLog.h"

namespace {

// Checks the exact bytes and error codes that come from filling a QuilTxFrame. A frame is cleared,
// filled through the put functions, which keep a running sum, and closed by QUILFRAME_Finish,
// which adds the checksum and the end byte. QUILPORT_Reframe goes through the same steps for an
// already decoded frame. A put that does not fit returns 255 and logs a code, so the tests compare
// both.
const QuilAddress kKeypad = {0, 125, 1};
const QuilAddress kController = {0, 0, 116};

class FrameTest : public ::testing::Test {
 protected:
  void SetUp() override { resetEngine(); }
};

TEST_F(FrameTest, WorkedExamplesEncodeByteForByte) {
  // The nine bytes add up to 0x1E9; adding the count 9 gives 0x1F2, and & 0x7F leaves 0x72.
  EXPECT_EQ(encodeFrame(kController, kKeypad, 0x02, {0x05}),
            (Bytes{0xF0, 0x00, 0x00, 0x74, 0x00, 0x7D, 0x01, 0x02, 0x05, 0x72, 0xF7}));
  // The checksum counts the escaped pair as two bytes: 0x2E0 + 10 = 0x2EA, & 0x7F = 0x6A.
  EXPECT_EQ(encodeFrame(kController, kKeypad, 0x05, {0xF7}),
            (Bytes{0xF0, 0x00, 0x00, 0x74, 0x00, 0x7D, 0x01, 0x05, 0xF1, 0x08, 0x6A, 0xF7}));
}

TEST_F(FrameTest, EscapesTheThreeFramingBytesOnly) {
  QuilTxFrame frame;
  QUILFRAME_Clear(&frame);
  // 0xF2 and 0xEF lie next to framing values and must pass unchanged. So must 0x0F, which is the
  // second half of an escaped 0xF0 only when it follows 0xF1.
  const uint8_t body[] = {0xF0, 0xF1, 0xF7, 0xF2, 0xEF, 0x0F};
  ASSERT_EQ(QUILFRAME_PutEscaped(&frame, body, sizeof body), 0);
  EXPECT_EQ(Bytes(frame.bytes, frame.bytes + frame.length),
            (Bytes{0xF1, 0x0F, 0xF1, 0x0E, 0xF1, 0x08, 0xF2, 0xEF, 0x0F}));
  // The sum covers the bytes as sent, escape bytes included.
  unsigned sum = 0;
  for (uint16_t i = 0; i < frame.length; ++i) sum += frame.bytes[i];
  EXPECT_EQ(frame.sum, sum & 0xFF);
}

TEST_F(FrameTest, PutU16IsLowByteFirstAndEscaped) {
  QuilTxFrame frame;
  QUILFRAME_Clear(&frame);
  ASSERT_EQ(QUILFRAME_PutU16(&frame, 0xF734), 0);
  EXPECT_EQ(Bytes(frame.bytes, frame.bytes + frame.length), (Bytes{0x34, 0xF1, 0x08}));
}

TEST_F(FrameTest, FinishMarksTheFrameComplete) {
  QuilTxFrame frame;
  QUILFRAME_Clear(&frame);
  QUILFRAME_PutByte(&frame, 0xF0);
  EXPECT_EQ(frame.complete, 0);
  ASSERT_EQ(QUILFRAME_Finish(&frame), 0);
  EXPECT_EQ(frame.complete, 1);
  // 0xF0 + 1 byte = 0xF1, & 0x7F = 0x71.
  EXPECT_EQ(Bytes(frame.bytes, frame.bytes + frame.length), (Bytes{0xF0, 0x71, 0xF7}));
}

TEST_F(FrameTest, FullBufferRefusesWithTheRightCodes) {
  QuilTxFrame frame;
  QUILFRAME_Clear(&frame);
  for (int i = 0; i < QUIL_TX_FRAME_SIZE; ++i) ASSERT_EQ(QUILFRAME_PutByte(&frame, 0x01), 0);
  EXPECT_EQ(frame.length, QUIL_TX_FRAME_SIZE);
  EXPECT_TRUE(loggedErrorCodes().empty());

  EXPECT_EQ(QUILFRAME_PutByte(&frame, 0x01), 255);
  EXPECT_EQ(QUILFRAME_PutRaw(&frame, 0x01), 255);
  EXPECT_EQ(QUILFRAME_Finish(&frame), 255);
  EXPECT_EQ(frame.complete, 0);
  EXPECT_EQ(frame.length, QUIL_TX_FRAME_SIZE);
  // Finish logs a single code, so it gives up at the first byte refused and never marks the frame
  // complete.
  EXPECT_EQ(loggedErrorCodes(), (std::vector<uint8_t>{QUILERR_TX_FULL, QUILERR_TX_RAW_FULL, QUILERR_TX_RAW_FULL}));
}

TEST_F(FrameTest, EscapedBytesReportWhichHalfDidNotFit) {
  const uint8_t escaped = 0xF7;
  const uint8_t plain = 0x41;
  struct Case {
    uint16_t room;
    uint8_t byte;
    std::vector<uint8_t> codes;
  } cases[] = {
      {0, escaped, {QUILERR_TX_FULL, QUILERR_TX_ESCAPE_FULL}},  // no room for the 0xF1
      {1, escaped, {QUILERR_TX_FULL, QUILERR_TX_DATA_FULL}},    // 0xF1 fits, its partner does not
      {0, plain, {QUILERR_TX_FULL, QUILERR_TX_DATA_FULL}},
  };
  for (const Case& c : cases) {
    QuilTxFrame frame;
    QUILFRAME_Clear(&frame);
    // Sets the length directly to leave the wanted room without writing the bytes before it.
    frame.length = static_cast<uint16_t>(QUIL_TX_FRAME_SIZE - c.room);
    recordErrorCodes();
    EXPECT_EQ(QUILFRAME_PutEscaped(&frame, &c.byte, 1), 255);
    EXPECT_EQ(loggedErrorCodes(), c.codes) << "room " << c.room;
    // With room for one byte, the 0xF1 stays in the buffer: a refused put does not restore the
    // earlier length.
    EXPECT_EQ(frame.length, QUIL_TX_FRAME_SIZE);
  }
}

TEST_F(FrameTest, ReframeOfADecodedFrameGivesTheWireBytes) {
  const uint8_t decoded[] = {0xF0, 0x00, 0x00, 0x74, 0x00, 0x7D, 0x01, 0x02, 0x05};
  QuilTxFrame frame;
  // The input has neither checksum nor end byte; Reframe adds both and keeps the leading 0xF0
  // unescaped.
  ASSERT_EQ(QUILPORT_Reframe(&frame, decoded, sizeof decoded), 0);
  EXPECT_EQ(Bytes(frame.bytes, frame.bytes + frame.length),
            (Bytes{0xF0, 0x00, 0x00, 0x74, 0x00, 0x7D, 0x01, 0x02, 0x05, 0x72, 0xF7}));
  // Unlike Finish on its own, Reframe leaves the frame marked incomplete.
  EXPECT_EQ(frame.complete, 0);

  const uint8_t withEscape[] = {0xF0, 0x00, 0x00, 0x74, 0x00, 0x7D, 0x01, 0x05, 0xF7};
  // The used frame is passed in without a clear, because Reframe starts over by itself.
  ASSERT_EQ(QUILPORT_Reframe(&frame, withEscape, sizeof withEscape), 0);
  EXPECT_EQ(Bytes(frame.bytes, frame.bytes + frame.length),
            (Bytes{0xF0, 0x00, 0x00, 0x74, 0x00, 0x7D, 0x01, 0x05, 0xF1, 0x08, 0x6A, 0xF7}));
}

TEST_F(FrameTest, ReframeRefusesWhatCannotBeAFrame) {
  QuilTxFrame frame;
  EXPECT_EQ(QUILPORT_Reframe(&frame, nullptr, 0), 255);
  // Every byte escaped doubles: 0xF0 + 300 x 2 does not fit 511 bytes.
  Bytes decoded(301, 0xF7);
  decoded[0] = 0xF0;
  EXPECT_EQ(QUILPORT_Reframe(&frame, decoded.data(), static_cast<uint16_t>(decoded.size())), 255);
  EXPECT_LE(frame.length, QUIL_TX_FRAME_SIZE);
}

}  // namespace
