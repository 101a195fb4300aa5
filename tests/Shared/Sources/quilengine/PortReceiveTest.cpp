// The per-port receive state machine: frames rebuilt from a byte stream,
// escapes undone, checksums checked, and every malformed run dropped with its
// error code while the next frame still gets through.
#include <gtest/gtest.h>

#include <algorithm>

#include "EngineTestSupport.h"
#include "QuilErrors.h"
#include "RecordingErrorLog.h"

namespace {

const QuilAddress kKeypad = {0, 125, 1};
const QuilAddress kController = {0, 0, 116};
const Bytes kExample1 = {0xF0, 0x00, 0x00, 0x74, 0x00, 0x7D, 0x01, 0x02, 0x05, 0x72, 0xF7};
const Bytes kExample2 = {0xF0, 0x00, 0x00, 0x74, 0x00, 0x7D, 0x01, 0x05, 0xF1, 0x08, 0x6A, 0xF7};

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

class PortReceiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetEngine();
    recordAllMessageTypes();
  }

  // The decoded frames handed to the message handlers.
  std::vector<Bytes> decoded() const {
    std::vector<Bytes> frames;
    for (const DispatchedFrame& f : dispatchedFrames()) frames.push_back(f.decoded);
    return frames;
  }
};

TEST_F(PortReceiveTest, WorkedExamplesDecodeByteForByte) {
  feed(0, kExample1);
  feed(0, kExample2);
  ASSERT_EQ(decoded(), (std::vector<Bytes>{{0xF0, 0x00, 0x00, 0x74, 0x00, 0x7D, 0x01, 0x02, 0x05},
                                           {0xF0, 0x00, 0x00, 0x74, 0x00, 0x7D, 0x01, 0x05, 0xF7}}));
  EXPECT_EQ(QUILPORT_GetLastMsgType(), 5);
  EXPECT_TRUE(loggedErrorCodes().empty());
  const QuilPortRx& rx = QUILPORT_Get(0)->rx;
  EXPECT_EQ(rx.length, 9);
  EXPECT_EQ(rx.last, &rx.bytes[8]);
  EXPECT_EQ(rx.state, QUILRX_COMPLETE);
}

TEST_F(PortReceiveTest, EveryEscapedValueComesBackInBodyAndHeader) {
  Bytes body;
  for (int b = 0; b < 256; ++b) body.push_back(static_cast<uint8_t>(b));
  body.resize(200);
  body.insert(body.end(), {0xF0, 0xF1, 0xF7, 0xF1, 0xF1, 0xF7});
  feed(1, encodeFrame(kController, kKeypad, 0, body));
  ASSERT_EQ(dispatchedFrames().size(), 1u);
  EXPECT_EQ(dispatchedFrames()[0].port, 1);
  EXPECT_EQ(Bytes(dispatchedFrames()[0].decoded.begin() + 8, dispatchedFrames()[0].decoded.end()), body);

  // A re-framed frame escapes header bytes too; the receiver takes that as well.
  const uint8_t decodedFrame[] = {0xF0, 0xF1, 0x00, 0x74, 0x00, 0x7D, 0xF7, 0x00, 0x42};
  QuilTxFrame frame;
  ASSERT_EQ(QUILPORT_Reframe(&frame, decodedFrame, sizeof decodedFrame), 0);
  feed(1, Bytes(frame.bytes, frame.bytes + frame.length));
  ASSERT_EQ(dispatchedFrames().size(), 2u);
  EXPECT_EQ(dispatchedFrames()[1].decoded, Bytes(decodedFrame, decodedFrame + sizeof decodedFrame));
}

TEST_F(PortReceiveTest, NoiseAndRestartsAreDroppedSilently) {
  struct Case {
    const char* name;
    Bytes stream;
  } cases[] = {
      {"bytes before the first 0xF0", concat({{0x00, 0x72, 0xF7, 0x12, 0xF1, 0x08}, kExample1})},
      {"second 0xF0 restarts", concat({{0xF0, 0xF0, 0x00, 0x00}, kExample1})},
      {"frame cut by a new 0xF0", concat({{0xF0, 0x00, 0x00, 0x74, 0x00}, kExample1})},
      {"0xF0 followed by 0xF7", concat({{0xF0, 0xF7}, kExample1})},
      {"bytes after a complete frame", concat({kExample1, {0x05, 0x72, 0xF7}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    resetEngine();
    recordAllMessageTypes();
    feed(0, c.stream);
    EXPECT_EQ(decoded(), (std::vector<Bytes>{Bytes(kExample1.begin(), kExample1.end() - 2)}));
    EXPECT_TRUE(loggedErrorCodes().empty());
  }
}

TEST_F(PortReceiveTest, ChecksumErrorDropsTheFrameAndWaitsForTheNextStart) {
  Bytes bad = kExample1;
  bad[9] = 0x73;  // wrong checksum
  // After the mismatch, further bytes and a second 0xF7 must not be checked
  // as a longer frame: only the next 0xF0 starts again.
  feed(0, concat({bad, {0x00, 0x00, 0xF7}, kExample2}));
  EXPECT_EQ(loggedErrorCodes(), (std::vector<uint8_t>{QUILERR_RX_CHECKSUM}));
  EXPECT_EQ(decoded(), (std::vector<Bytes>{{0xF0, 0x00, 0x00, 0x74, 0x00, 0x7D, 0x01, 0x05, 0xF7}}));
}

TEST_F(PortReceiveTest, ARunThatWouldMatchAfterAMismatchIsNotAccepted) {
  // F0 ... 05 F7 fails (the held 05 is no checksum for the run before it);
  // appending the right checksum for the longer run must not revive it.
  Bytes first = {0xF0, 0x00, 0x00, 0x74, 0x00, 0x7D, 0x01, 0x02, 0x05, 0xF7};
  QuilTxFrame longer;
  const uint8_t run[] = {0xF0, 0x00, 0x00, 0x74, 0x00, 0x7D, 0x01, 0x02, 0x05};
  ASSERT_EQ(QUILPORT_Reframe(&longer, run, sizeof run), 0);
  // The checksum byte of the longer run after the 0xF7 of the first try.
  feed(0, concat({first, {longer.bytes[longer.length - 2], 0xF7}}));
  EXPECT_TRUE(dispatchedFrames().empty());
  EXPECT_EQ(loggedErrorCodes(), (std::vector<uint8_t>{QUILERR_RX_CHECKSUM}));
}

TEST_F(PortReceiveTest, EscapeRightBeforeTheEndNeverPassesTheChecksum) {
  feed(0, {0xF0, 0x00, 0x00, 0x74, 0x00, 0x7D, 0x01, 0x02, 0xF1, 0xF7});
  // An escaped byte in place of the checksum: the checksum is never escaped,
  // even when the decoded value (here 0x6F) equals the sum of the run.
  feed(0, {0xF0, 0x00, 0x00, 0x74, 0x00, 0x7D, 0x01, 0x02, 0xF1, 0x90, 0xF7});
  EXPECT_TRUE(dispatchedFrames().empty());
  EXPECT_EQ(loggedErrorCodes(), (std::vector<uint8_t>{QUILERR_RX_CHECKSUM, QUILERR_RX_CHECKSUM}));
  feed(0, kExample1);
  EXPECT_EQ(dispatchedFrames().size(), 1u);
}

TEST_F(PortReceiveTest, FrameShorterThanItsHeaderIsDropped) {
  const uint8_t shortRun[] = {0xF0, 0x00, 0x00, 0x74};
  QuilTxFrame frame;
  ASSERT_EQ(QUILPORT_Reframe(&frame, shortRun, sizeof shortRun), 0);
  feed(0, Bytes(frame.bytes, frame.bytes + frame.length));
  EXPECT_TRUE(dispatchedFrames().empty());
  EXPECT_EQ(loggedErrorCodes(), (std::vector<uint8_t>{QUILERR_RX_SHORT_FRAME}));

  // A bare header (no body) is a whole frame.
  const uint8_t header[] = {0xF0, 0x00, 0x00, 0x74, 0x00, 0x7D, 0x01, 0x01};
  ASSERT_EQ(QUILPORT_Reframe(&frame, header, sizeof header), 0);
  feed(0, Bytes(frame.bytes, frame.bytes + frame.length));
  EXPECT_EQ(dispatchedFrames().size(), 1u);
}

TEST_F(PortReceiveTest, OverflowAtTheBufferSizeGoesIdleUntilTheNextStart) {
  // Decoded length = 8 header bytes + body.
  const size_t fullBody = QUIL_RX_BUFFER_SIZE - 8;
  // Escaped bytes count once in the buffer.
  Bytes body(fullBody, 0x55);
  std::fill(body.begin(), body.begin() + 100, 0xF7);
  feed(2, encodeFrame(kController, kKeypad, 0, body));
  ASSERT_EQ(dispatchedFrames().size(), 1u);
  EXPECT_EQ(dispatchedFrames()[0].decoded.size(), QUIL_RX_BUFFER_SIZE);
  EXPECT_TRUE(loggedErrorCodes().empty());

  Bytes tooLong = encodeFrame(kController, kKeypad, 0, Bytes(fullBody + 1, 0x11));
  feed(2, tooLong);
  EXPECT_EQ(loggedErrorCodes(), (std::vector<uint8_t>{QUILERR_RX_OVERFLOW}));
  EXPECT_EQ(QUILPORT_Get(2)->rx.state, QUILRX_IDLE);
  EXPECT_EQ(dispatchedFrames().size(), 1u);

  feed(2, kExample1);
  EXPECT_EQ(dispatchedFrames().size(), 2u);
  EXPECT_EQ(loggedErrorCodes().size(), 1u);
}

// The block receiver reads a stream exactly as the byte receiver does, however
// the stream is cut into blocks: the same frames, in order, the same errors.
TEST_F(PortReceiveTest, BlocksReadTheStreamAsSingleBytesDo) {
  Bytes badChecksum = kExample1;
  badChecksum[9] ^= 1;
  const Bytes stream = concat({{0x11, 0xF7, 0xF0, 0xF7, 0xF0, 0x00},
                               kExample1,
                               badChecksum,
                               {0x00, 0xF7},
                               encodeFrame(kController, kKeypad, 0, Bytes(QUIL_RX_BUFFER_SIZE, 0x22)),
                               kExample2,
                               {0xF0, 0x00, 0xF1, 0x0E, 0xF7},
                               encodeFrame(kController, kKeypad, 0, Bytes(40, 0xF7)),
                               {0xF0, 0x00}});
  feed(0, stream);
  const std::vector<Bytes> frames = decoded();
  const std::vector<uint8_t> errors = loggedErrorCodes();
  ASSERT_EQ(frames.size(), 3u);
  ASSERT_EQ(errors.size(), 3u);

  for (size_t blockSize : {size_t{1}, size_t{2}, size_t{7}, size_t{64}, stream.size()}) {
    SCOPED_TRACE(blockSize);
    resetEngine();
    recordAllMessageTypes();
    for (size_t at = 0; at < stream.size(); at += blockSize) {
      const size_t count = std::min(blockSize, stream.size() - at);
      QUILPORT_RxBytes(0, stream.data() + at, static_cast<uint16_t>(count));
    }
    EXPECT_EQ(decoded(), frames);
    EXPECT_EQ(loggedErrorCodes(), errors);
    EXPECT_EQ(QUILPORT_Get(0)->rx.state, QUILRX_RECEIVING) << "the last frame goes on in the next block";
  }
}

TEST_F(PortReceiveTest, PortsKeepTheirOwnFramesApart) {
  // Interleave two frames byte by byte on ports 0 and 1.
  for (size_t i = 0; i < kExample2.size(); ++i) {
    if (i < kExample1.size()) QUILPORT_RxByte(0, kExample1[i]);
    QUILPORT_RxByte(1, kExample2[i]);
  }
  ASSERT_EQ(dispatchedFrames().size(), 2u);
  EXPECT_EQ(dispatchedFrames()[0].port, 0);
  EXPECT_EQ(dispatchedFrames()[1].port, 1);
  EXPECT_EQ(dispatchedFrames()[1].decoded.back(), 0xF7);
  // Bytes for a port that does not exist go nowhere.
  feed(QUIL_PORT_COUNT, kExample1);
  EXPECT_EQ(dispatchedFrames().size(), 2u);
}

TEST_F(PortReceiveTest, TypesWithoutHandlerAreDroppedButRemembered) {
  QUILPORT_SetMsgHandler(2, nullptr);
  QUILPORT_SetMsgHandler(8, nullptr);  // ignored: no such type
  feed(0, kExample1);
  EXPECT_TRUE(dispatchedFrames().empty());
  EXPECT_EQ(QUILPORT_GetLastMsgType(), 2);
  feed(0, encodeFrame(kController, kKeypad, 9, {0x01}));
  EXPECT_TRUE(dispatchedFrames().empty());
  EXPECT_EQ(QUILPORT_GetLastMsgType(), 9);
  EXPECT_TRUE(loggedErrorCodes().empty());
}

uint8_t consumedCount;
uint8_t consumeEverything(QuilPortRx*) {
  ++consumedCount;
  return 1;
}
std::vector<uint8_t> dispatchHookPorts;
void recordDispatchHook(uint8_t port) { dispatchHookPorts.push_back(port); }

TEST_F(PortReceiveTest, PacketHookSeesCheckedFramesAndMayConsumeThem) {
  consumedCount = 0;
  dispatchHookPorts.clear();
  QUILPORT_SetPacketHook(consumeEverything);
  QUILPORT_SetDispatchHook(recordDispatchHook);
  Bytes bad = kExample1;
  bad[9] ^= 1;
  feed(1, bad);
  feed(1, kExample1);
  EXPECT_EQ(consumedCount, 1);
  EXPECT_TRUE(dispatchedFrames().empty());
  EXPECT_TRUE(dispatchHookPorts.empty());
  // Bytes after a consumed frame do not extend it.
  feed(1, {0x00, 0x73, 0xF7});
  EXPECT_EQ(consumedCount, 1);

  QUILPORT_SetPacketHook(nullptr);  // the default consumes nothing
  feed(1, kExample1);
  EXPECT_EQ(dispatchedFrames().size(), 1u);
  EXPECT_EQ(dispatchHookPorts, (std::vector<uint8_t>{1}));
}

TEST_F(PortReceiveTest, InitClearsHandlersAndSendFunctions) {
  QUILPORT_Init();
  feed(0, kExample1);
  EXPECT_TRUE(dispatchedFrames().empty());
  QuilTxFrame frame;
  QUILFRAME_Clear(&frame);
  EXPECT_EQ(QUILPORT_SendFrame(&frame, 0), 1);  // no send function: nothing to do
}

}  // namespace

TEST(ErrorNames, EveryReportedCodeHasItsNameAndOthersAreUnknown) {
  EXPECT_STREQ(QUILERR_Name(QUILERR_RX_OVERFLOW), "RX_OVERFLOW");
  EXPECT_STREQ(QUILERR_Name(QUILERR_BODY_MALFORMED), "BODY_MALFORMED");
  EXPECT_STREQ(QUILERR_Name(TIMER_ERROR_NO_FREE_SLOT), "TIMER_NO_FREE_SLOT");
  EXPECT_STREQ(QUILERR_Name(0), "UNKNOWN");
  EXPECT_STREQ(QUILERR_Name(255), "UNKNOWN");
}
