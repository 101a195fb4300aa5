// The body decoders on their own: every field of a full body, and every
// shorter body refused without reading past its end (each body lives in a
// buffer of exactly its length).
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "MessageTestSupport.h"
#include "QuilErrors.h"
#include "QuilMessage.h"
#include "RecordingErrorLog.h"

namespace {

using Decoder = std::function<uint8_t(const uint8_t*, uint16_t)>;

// Decodes a copy of bytes that has no byte to spare; the copy stays until
// the next call, for the data pointer of a SET.
uint8_t decodeExact(const Decoder& decode, const Bytes& bytes) {
  static std::unique_ptr<uint8_t[]> copy;
  // An empty body still gets one allocated byte; the length passed on remains 0, so the decoder
  // has no right to read it.
  copy.reset(new uint8_t[bytes.empty() ? 1 : bytes.size()]);
  std::copy(bytes.begin(), bytes.end(), copy.get());
  return decode(copy.get(), static_cast<uint16_t>(bytes.size()));
}

// Tries each length from 0 up to one less than the full size, so a five-byte body is cut to 0, 1,
// 2, 3 and 4 bytes. The body passed in must be one that no shortening leaves valid.
void expectEveryPrefixRefused(const Decoder& decode, const Bytes& full) {
  for (size_t length = 0; length < full.size(); ++length) {
    SCOPED_TRACE(length);
    // Recording starts afresh for each length, because the check below expects exactly one code
    // and not those of earlier lengths.
    recordErrorCodes();
    EXPECT_EQ(decodeExact(decode, Bytes(full.begin(), full.begin() + static_cast<long>(length))), 255);
    EXPECT_EQ(loggedErrorCodes(), Bytes{QUILERR_BODY_MALFORMED});
  }
}

class BodyCodecTest : public ::testing::Test {
 protected:
  void SetUp() override { recordErrorCodes(); }
};

TEST_F(BodyCodecTest, Set) {
  QuilSetBody set;
  // The lambda captures set by reference, so the fields checked after each call are those of the
  // latest decode.
  Decoder decode = [&](const uint8_t* p, uint16_t n) { return QUILMSG_DecodeSet(p, n, &set); };
  const PATH destination = pathOf({6, 1, 3});
  const Bytes later = setBody(destination, pathOf({}), 2, 5, {0xF0, 0xF7});
  ASSERT_EQ(decodeExact(decode, later), 0);
  EXPECT_TRUE(QUILPATH_Equal(&set.destination, &destination));
  EXPECT_EQ(set.source.NumLevels, 0);
  EXPECT_EQ(set.packetNumber, 2);
  EXPECT_EQ(set.packetCount, 5);
  EXPECT_EQ(set.segmentLength, 2);
  EXPECT_EQ(set.dataLength, 2);
  // The data pointer leads into the copy held by decodeExact, so it must be read before the next
  // decode replaces that copy.
  EXPECT_EQ(set.data[1], 0xF7);
  EXPECT_EQ(decodeExact(decode, setBody(destination, pathOf({}), 2, 5, {0xF0, 0xF7}, 0x99)), 255)
      << "a lead byte only comes with packet 0";
  ASSERT_EQ(decodeExact(decode, setBody(destination, destination, 0, 1, {1, 2}, 0x99)), 0);
  // The lead byte is counted and placed in front: 0x99 followed by {1, 2} makes three data bytes.
  EXPECT_EQ(set.dataLength, 3);
  EXPECT_EQ(set.data[0], 0x99);
  expectEveryPrefixRefused(decode, setBody(destination, destination, 0, 1, {1, 2}));
}

TEST_F(BodyCodecTest, Get) {
  QuilGetBody get;
  Decoder decode = [&](const uint8_t* p, uint16_t n) { return QUILMSG_DecodeGet(p, n, &get); };
  const Bytes full = getBody(pathOf({1, 2}), pathOf({3}), 2, 0xBEEF);
  ASSERT_EQ(decodeExact(decode, full), 0);
  EXPECT_EQ(pathBytes(get.destination), pathBytes(pathOf({1, 2})));
  EXPECT_EQ(pathBytes(get.source), pathBytes(pathOf({3})));
  EXPECT_EQ(get.requestedType, 2);
  EXPECT_EQ(get.argument, 0xBEEF);
  expectEveryPrefixRefused(decode, full);
  Bytes tooLong = full;
  // The first byte is the level count of the destination path. The 30 zero bytes added below leave
  // enough bytes for 21 levels, so the refusal is for the path's length and not for a body cut
  // short.
  tooLong[0] = 21;
  recordErrorCodes();
  EXPECT_EQ(decodeExact(decode, concat({tooLong, Bytes(30, 0)})), 255);
  EXPECT_EQ(loggedErrorCodes(), Bytes{QUILERR_PATH_TOO_LONG});
}

TEST_F(BodyCodecTest, Ack) {
  QuilAckBody ack;
  Decoder decode = [&](const uint8_t* p, uint16_t n) { return QUILMSG_DecodeAck(p, n, &ack); };
  // Two bytes beyond a segment acknowledgement do not make it malformed, and they are not taken
  // for a delay, which stays 0.
  ASSERT_EQ(decodeExact(decode, concat({ackBody(QUILACK_SEGMENT), Bytes{7, 7}})), 0);
  EXPECT_EQ(ack.kind, QUILACK_SEGMENT);
  EXPECT_EQ(ack.delayMs, 0u);
  ASSERT_EQ(decodeExact(decode, busyAckBody(0x01020304)), 0);
  EXPECT_EQ(ack.kind, QUILACK_BUSY);
  EXPECT_EQ(ack.delayMs, 0x01020304u);
  // The busy kind is used here because its delay is part of the required length; a segment
  // acknowledgement is complete without one.
  expectEveryPrefixRefused(decode, busyAckBody(3000));
}

TEST_F(BodyCodecTest, Event) {
  QuilEventBody event;
  Decoder decode = [&](const uint8_t* p, uint16_t n) { return QUILMSG_DecodeEvent(p, n, &event); };
  const Bytes full = eventBody(pathOf({2, 0}), pathOf({2, 0}), 339, 0xF1F0, 0xF7, 1);
  ASSERT_EQ(decodeExact(decode, full), 0);
  EXPECT_EQ(event.event.id, 339);
  EXPECT_EQ(event.event.data1, 0xF1F0);
  EXPECT_EQ(event.event.data2, 0xF7);
  EXPECT_EQ(event.noAck, 1);
  expectEveryPrefixRefused(decode, full);
}

TEST_F(BodyCodecTest, Render) {
  QuilRenderBody render;
  Decoder decode = [&](const uint8_t* p, uint16_t n) { return QUILMSG_DecodeRender(p, n, &render); };
  // Two 16-bit values, low byte first, then one byte for the type: 0x34, 0x12 reads as 0x1234 and
  // 0x78, 0x56 as 0x5678.
  const Bytes full = {0x34, 0x12, 0x78, 0x56, 9};
  ASSERT_EQ(decodeExact(decode, full), 0);
  EXPECT_EQ(render.value, 0x1234);
  EXPECT_EQ(render.argument, 0x5678);
  EXPECT_EQ(render.renderType, 9);
  expectEveryPrefixRefused(decode, full);
}

}  // namespace
