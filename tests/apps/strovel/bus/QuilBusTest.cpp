// A keypad's GET and SET requests to strovel over the Quil port, answered
// from the tree by the engine.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <algorithm>
#include <string>

#include "IQVIo.h"
#include "QVObserver.h"
#include "QVTree.h"
#include "QuilAck.h"
#include "QuilErrors.h"
#include "QuilEvents.h"
#include "QuilGet.h"
#include "QuilMessage.h"
#include "QuilPortHarness.h"
#include "QuilSetup.h"
#include "QuilSocket.h"
#include "QuilTransaction.h"
#include "RecordingErrorLog.h"
#include "Timer.h"
#include "TreeFixture.h"
#include "WireTestKit.h"

namespace {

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
  static bool logged(uint8_t code) {
    const auto& codes = loggedErrorCodes();
    return std::find(codes.begin(), codes.end(), code) != codes.end();
  }
  QuilPortHarness port;
  int keypad = -1;
};

// The tests of strovel's bus I/O, made afresh for each test (the one before
// ends with the libraries' reset before each test).
struct QuilBusIoTest : QuilBusTest {
  void SetUp() override {
    QuilBusTest::SetUp();
    STROVEL_InitBusIo();
  }
};

}  // namespace

TEST_F(QuilBusTest, AGetIsAnsweredWithASetOfTheValue) {
  port.send(keypad, encodeFrame(kStrovel, kKeypad, QUILMSG_GET,
                                getBody(pathOf({2, 2, 0}), pathOf({1, 1}), 0, 0)));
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

  port.send(keypad, setFromKeypad(pathOf({2, 1}), {4}));
  EXPECT_EQ(port.readFrame(keypad), ackFromStrovel(QUILACK_SEGMENT));
  theQVTree.get(QVPath("2.1"), value);
  EXPECT_EQ(value, 3);
  EXPECT_TRUE(logged(QUILERR_SET_REFUSED));

  port.send(keypad, setFromKeypad(pathOf({2, 99}), {4}));
  EXPECT_EQ(port.readFrame(keypad), ackFromStrovel(QUILACK_NO_OBJECT));
  port.send(keypad, setFromKeypad(pathOf({2, 252}), {4}));
  EXPECT_EQ(port.readFrame(keypad), ackFromStrovel(QUILACK_NO_OBJECT));
}

// With strovel's bus I/O, a variable a keypad reads on the first stream is
// pushed to 0:0:108 at every later change, its value read from the tree.
TEST_F(QuilBusIoTest, AfterAGetEveryChangeGoesTo108) {
  port.send(keypad, encodeFrame(kStrovel, kKeypad, QUILMSG_GET,
                                getBody(pathOf({2, 2, 0}), pathOf({1, 1}), 0, 0)));
  ASSERT_EQ(quilBody(port.readFrame(keypad)),
            setBody(pathOf({1, 1}), pathOf({2, 2, 0}), 0, 1, Bytes{'h', 'e', 'l', 'l', 'o', 0}));

  ASSERT_EQ(theQVTree.set(QVPath("2.2.0"), std::string("bye"), true), QV_CHANGED);
  const QuilAddress listener = {0, 0, 108};
  EXPECT_EQ(port.readFrame(keypad),
            encodeFrame(listener, kStrovel, QUILMSG_SET,
                        setBody(pathOf({2, 2, 0}), pathOf({2, 2, 0}), 0, 1, Bytes{'b', 'y', 'e', 0})));
}

// A keypad that asks and never acknowledges the answer (one that was
// unplugged) holds up nobody: its next answer waits for its transaction
// apart, with no wait inside the loop, while another keypad is answered at
// once; when the slot wait has run out the waiting answer takes the keypad's
// slot over and goes out.
TEST_F(QuilBusTest, AKeypadThatNeverAcknowledgesHoldsUpNobody) {
  static unsigned idleRounds;
  idleRounds = 0;
  QUILXACT_SetIdleFn([] { ++idleRounds; });
  const PATH text = pathOf({2, 2, 0});
  const Bytes hello = {'h', 'e', 'l', 'l', 'o', 0};
  auto getInto = [&](const PATH& answerPath) {
    return encodeFrame(kStrovel, kKeypad, QUILMSG_GET, getBody(text, answerPath, 0, 0));
  };
  const Bytes firstAnswer =
      encodeFrame(kKeypad, kStrovel, QUILMSG_SET, setBody(pathOf({1, 1}), text, 0, 1, hello));
  const Bytes secondAnswer =
      encodeFrame(kKeypad, kStrovel, QUILMSG_SET, setBody(pathOf({1, 2}), text, 0, 1, hello));
  port.send(keypad, getInto(pathOf({1, 1})));
  ASSERT_EQ(port.readFrame(keypad), firstAnswer);  // and never acknowledged
  port.send(keypad, getInto(pathOf({1, 2})));
  // Another keypad, on the second stream.
  const int second = port.connect();
  ASSERT_TRUE(port.pumpUntil([] { return QuilSocket::get(1) != nullptr; }));
  const QuilAddress other = {0, 4, 5};
  port.send(second, encodeFrame(kStrovel, other, QUILMSG_GET, getBody(text, pathOf({1, 1}), 0, 0)));
  EXPECT_EQ(port.readFrame(second),
            encodeFrame(other, kStrovel, QUILMSG_SET, setBody(pathOf({1, 1}), text, 0, 1, hello)));
  EXPECT_EQ(idleRounds, 0u) << "a send waited inside the loop";

  for (uint16_t tick = 1; tick < QUIL_SLOT_WAIT_TICKS; ++tick) {
    TIMER_Tick();
    TIMER_MainTimerUpdate();
  }
  for (Bytes frame = port.readFrame(keypad, 0); !frame.empty(); frame = port.readFrame(keypad, 0)) {
    EXPECT_EQ(frame, firstAnswer) << "only the first answer and its resends within the slot wait";
  }
  TIMER_Tick();
  TIMER_MainTimerUpdate();
  Bytes last;
  for (Bytes frame = port.readFrame(keypad, 0); !frame.empty(); frame = port.readFrame(keypad, 0)) {
    last = frame;
  }
  EXPECT_EQ(last, secondAnswer);
  QUILXACT_SetIdleFn(nullptr);
}

// Askers that never acknowledge, more of them than there are transaction
// slots, leave strovel's own acknowledged send through its bus I/O and an
// answer to a keypad that acknowledges to go out at once.
TEST_F(QuilBusIoTest, SilentAskersLeaveAcknowledgedSendsAlone) {
  const int silent = port.connect();
  ASSERT_TRUE(port.pumpUntil([] { return QuilSocket::get(1) != nullptr; }));
  const PATH text = pathOf({2, 2, 0});
  Bytes gets;
  for (uint8_t i = 0; i < 2 * QUIL_XACT_COUNT; ++i) {
    const QuilAddress asker = {0, 3, static_cast<uint8_t>(10 + i)};
    const Bytes get =
        encodeFrame(kStrovel, asker, QUILMSG_GET, getBody(text, pathOf({1, 1}), 0, 0));
    gets.insert(gets.end(), get.begin(), get.end());
  }
  port.send(silent, gets);
  for (uint8_t i = 0; i < 2 * QUIL_XACT_COUNT; ++i) ASSERT_FALSE(port.readFrame(silent).empty());

  const PATH remote = pathOf({4, 1});
  const PATH local = pathOf({2, 0});
  const uint8_t value = 7;
  const unsigned char keypadAddress[3] = {kKeypad.controller, kKeypad.zone, kKeypad.keypad};
  ASSERT_EQ(QVIo_get()->Set(QVPathPair{&remote, &local}, 0, keypadAddress, 1, &value, 1),
            QVIO_SENT);
  EXPECT_EQ(port.readFrame(keypad), encodeFrame(kKeypad, kStrovel, QUILMSG_SET,
                                                setBody(remote, local, 0, 1, Bytes{value})));
  EXPECT_NE(QUILXACT_Busy(&kKeypad), QUIL_XACT_NONE) << "sent as an acknowledged transaction";
  port.send(keypad, encodeFrame(kStrovel, kKeypad, QUILMSG_ACK, ackBody(QUILACK_SEGMENT)));

  port.send(keypad,
            encodeFrame(kStrovel, kKeypad, QUILMSG_GET, getBody(text, pathOf({1, 1}), 0, 0)));
  EXPECT_EQ(port.readFrame(keypad),
            encodeFrame(kKeypad, kStrovel, QUILMSG_SET,
                        setBody(pathOf({1, 1}), text, 0, 1, Bytes{'h', 'e', 'l', 'l', 'o', 0})));
}

namespace {
// Records whether the variable it watches reported a timed-out request, as
// the QIO read command sees it.
struct TimeoutWatch : QVObserver {
  TimeoutWatch() : QVObserver("timeout watch") {}
  void notify(QVBase& variable) override { timedOut = timedOut || variable.err() != 0; }
  bool timedOut = false;
};
}  // namespace

// A write that fails while the keypad's client still holds the stream counts
// as sent: the GET then waits for its answer and times out like any
// unanswered request, so whoever asked learns of it.
TEST_F(QuilBusTest, AGetOnABrokenStreamTimesOut) {
  struct linger reset = {1, 0};
  setsockopt(keypad, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  port.closeClient(keypad);  // not served yet: stream 0 stays held
  ASSERT_NE(QuilSocket::get(0), nullptr);
  const uint8_t frame[] = {0xF0, 0xF7};
  // The first write may still be taken before the reset is seen.
  for (int attempt = 0; attempt < 3; ++attempt) {
    EXPECT_EQ(QUILSOCKET_SendData(0, frame, sizeof frame), QUILPORT_SENT);
  }

  TimeoutWatch watch;
  theQVTree.subscribe(QVPath("2.0"), watch, false);
  const PATH remote = pathOf({4, 1});
  const PATH local = pathOf({2, 0});
  const QuilPathPair pair = {&remote, &local};
  ASSERT_EQ(QUILGET_Send(0, &pair, 0, 0, &kKeypad), QUIL_OK);
  for (int tick = 0; tick < 1000 && !watch.timedOut; ++tick) {
    TIMER_Tick();
    TIMER_MainTimerUpdate();
  }
  EXPECT_TRUE(watch.timedOut);
  theQVTree.unsubscribe(QVPath("2.0"), watch);
}

namespace {
struct HookedEvent {
  QuilEvent event;
  QuilAddress requester;
  bool hadObject;
};
std::vector<HookedEvent> hookedEvents;
void recordEvent(QuilHandler* cursor, const QuilPathPair*, const QuilEvent* event,
                 const QuilFrameContext* frame) {
  hookedEvents.push_back({*event, frame->source, cursor->object != nullptr});
}
}  // namespace

// A keypad's key press goes to its default path 1.0, which strovel's tree
// does not have: it is acknowledged as an event (unless the keypad asked for
// no acknowledgement) and reaches the event hook.
TEST_F(QuilBusTest, EventsToAnyPathReachTheEventHook) {
  hookedEvents.clear();
  QUILEVENT_SetHook(recordEvent);
  const uint16_t kKeyPress = 495;
  port.send(keypad, encodeFrame(kStrovel, kKeypad, QUILMSG_EVENT,
                                eventBody(pathOf({1, 0}), pathOf({1, 0}), kKeyPress, 3, 4, 0)));
  EXPECT_EQ(port.readFrame(keypad), ackFromStrovel(QUILACK_EVENT));

  port.send(keypad, encodeFrame(kStrovel, kKeypad, QUILMSG_EVENT,
                                eventBody(pathOf({1, 0}), pathOf({1, 0}), kKeyPress, 5, 6, 1)));
  EXPECT_EQ(port.readFrame(keypad, 200), Bytes{});
  QUILEVENT_SetHook(nullptr);

  ASSERT_EQ(hookedEvents.size(), 2u);
  EXPECT_EQ(hookedEvents[0].event.id, kKeyPress);
  EXPECT_EQ(hookedEvents[0].event.data1, 3);
  EXPECT_EQ(hookedEvents[1].event.data2, 6);
  for (const HookedEvent& hooked : hookedEvents) {
    EXPECT_EQ(hooked.requester, kKeypad);
    EXPECT_FALSE(hooked.hadObject);
  }
}
