// A keypad's GET and SET requests to strovel over the Quil port, answered
// from the tree by the engine.
#include <gtest/gtest.h>

#include <algorithm>

#include "QVTree.h"
#include "QuilErrors.h"
#include "QuilMessage.h"
#include "QuilPortHarness.h"
#include "QuilSocket.h"
#include "RecordingErrorLog.h"
#include "TreeFixture.h"
#include "WireTestKit.h"

namespace {

// Runs each test with the fixture's tree and one connected keypad. The base SetUp comes first, and
// the wait for socket 0 makes sure strovel's side of the connection exists before a test sends
// anything.
struct QuilBusTest : TreeFixture {
  void SetUp() override {
    TreeFixture::SetUp();
    keypad = port.connect();
    ASSERT_TRUE(port.pumpUntil([] { return QuilSocket::get(0) != nullptr; }));
  }
  Bytes setFromKeypad(const PATH& path, const Bytes& data) {
    return encodeFrame(kStrovel, kKeypad, QUILMSG_SET,
                       setBody(path, pathOf({1, 1}), 0, 1, data));
  }
  Bytes ackFromStrovel(uint8_t kind) {
    return encodeFrame(kKeypad, kStrovel, QUILMSG_ACK, ackBody(kind));
  }
  // Searches all codes logged so far, so a check that a code is absent has to come before the step
  // that logs it.
  static bool logged(uint8_t code) {
    const auto& codes = loggedErrorCodes();
    return std::find(codes.begin(), codes.end(), code) != codes.end();
  }
  QuilPortHarness port;
  int keypad = -1;
};

}  // namespace

TEST_F(QuilBusTest, AGetIsAnsweredWithASetOfTheValue) {
  port.send(keypad, encodeFrame(kStrovel, kKeypad, QUILMSG_GET,
                                getBody(pathOf({2, 2, 0}), pathOf({1, 1}), 0, 0)));
  // The answer swaps the two paths of the request: it is addressed to the keypad's 1.1 and names
  // 2.2.0 as its source. The text carries its closing zero byte.
  EXPECT_EQ(port.readFrame(keypad),
            encodeFrame(kKeypad, kStrovel, QUILMSG_SET,
                        setBody(pathOf({1, 1}), pathOf({2, 2, 0}), 0, 1,
                                Bytes{'h', 'e', 'l', 'l', 'o', 0})));
}

TEST_F(QuilBusTest, AGetOfAMissingObjectIsRefused) {
  port.send(keypad, encodeFrame(kStrovel, kKeypad, QUILMSG_GET,
                                getBody(pathOf({2, 99}), pathOf({1, 1}), 0, 0)));
  EXPECT_EQ(port.readFrame(keypad), ackFromStrovel(QUILACK_NO_OBJECT));
}

TEST_F(QuilBusTest, SetsReachTheTreeUnlessItRefuses) {
  port.send(keypad, setFromKeypad(pathOf({2, 0}), {4}));
  EXPECT_EQ(port.readFrame(keypad), ackFromStrovel(QUILACK_SEGMENT));
  int value = 0;
  theQVTree.get(QVPath("2.0"), value);
  EXPECT_EQ(value, 4);
  EXPECT_FALSE(logged(QUILERR_SET_REFUSED));

  // A refused value still gets the segment acknowledgement; the refusal shows only in the error
  // log and in the tree. Since value held 4 and 4 was sent, reading 3 proves that the object kept
  // its own value.
  port.send(keypad, setFromKeypad(pathOf({2, 1}), {4}));
  EXPECT_EQ(port.readFrame(keypad), ackFromStrovel(QUILACK_SEGMENT));
  theQVTree.get(QVPath("2.1"), value);
  EXPECT_EQ(value, 3);
  EXPECT_TRUE(logged(QUILERR_SET_REFUSED));

  // A path without an object is refused in the acknowledgement itself, unlike the refused value
  // above.
  port.send(keypad, setFromKeypad(pathOf({2, 99}), {4}));
  EXPECT_EQ(port.readFrame(keypad), ackFromStrovel(QUILACK_NO_OBJECT));
  port.send(keypad, setFromKeypad(pathOf({2, 252}), {4}));
  EXPECT_EQ(port.readFrame(keypad), ackFromStrovel(QUILACK_NO_OBJECT));
}
