// Address rules: the receive filter, the acknowledge and handshake decisions,
// what header acceptance remembers, and the text form.
#include <gtest/gtest.h>

#include <functional>

#include "EngineTestSupport.h"
#include "QuilMessage.h"
#include "QuilPort.h"
#include "QuilTransaction.h"

namespace {

// Feeds encoded frames into the engine through port 0 and checks what the address functions
// report, both inside the message handlers and after the feed returns. The fixture puts
// acceptHeader on every message type, so a frame runs QUILMSG_ParseHeader and leaves its result in
// the global seen, which receive clears first. The nested-frame test swaps in
// handleLettingAnotherIn, which works through letAnotherIn, pendingOnPort1 and three global views.
// Addresses, hooks and handlers live in the engine rather than in the fixture, so SetUp resets it
// before each test. The text and parse cases need no frame.
const QuilAddress kOwn = {0, 0, 116};
const QuilAddress kSender = {0, 125, 1};

// The filters a controller installs: its own address for ordinary frames;
// every event to a special address; acknowledgements for its own address and
// two keypad ranges.
uint8_t acceptOwn(const QuilAddress* target, uint8_t) { return *target == kOwn ? 1 : 0; }
// The special check reads the frame being parsed, not the target argument, so this hook gives a
// meaningful answer only while a header is being judged. An event to keypad 0x7D passes here; one
// to keypad 90 falls through to acceptOwn and is refused.
uint8_t acceptEvents(const QuilAddress* target, uint8_t type) {
  return QUILADDR_IsSpecialFrame() ? 1 : acceptOwn(target, type);
}
uint8_t ackOwnAndKeypads(const QuilAddress* target, const uint8_t*) {
  uint8_t k = target->keypad;
  // The whole || chain is the condition of the ?:. Both ranges include their ends and look at the
  // keypad alone, so 81 and 137 give 1 whatever the controller and zone, while 108 gives 0.
  return *target == kOwn || (k >= 81 && k <= 107) || (k >= 129 && k <= 137) ? 1 : 0;
}

// What a message handler saw of the last frame.
struct Seen {
  bool accepted;
  uint8_t special;
  uint8_t wantsAck;
};
Seen seen;
void acceptHeader(QuilPortRx* rx) {
  // Parsing must come first, because the two calls below answer for the frame it has just read. A
  // null result means the filter refused the frame, and the special flag is still set for it.
  seen.accepted = QUILMSG_ParseHeader(rx) != nullptr;
  seen.special = QUILADDR_IsSpecialFrame();
  seen.wantsAck = QUILADDR_WantsAck(nullptr, nullptr);
}

// The addresses a handler reads of the frame it handles.
struct FrameView {
  QuilAddress target;
  QuilAddress source;
  QuilAddress accepted;
  uint8_t special;
  uint8_t wantsAck;
};
// Reads the engine's state at the moment of the call, so the same function serves inside a handler
// and after feed has returned, and the two can differ.
FrameView viewOfFrame() {
  FrameView view;
  QUILADDR_GetFrameTarget(&view.target);
  QUILADDR_GetFrameSource(&view.source);
  QUILADDR_GetAcceptedTarget(&view.accepted);
  view.special = QUILADDR_IsSpecialFrame();
  view.wantsAck = QUILADDR_WantsAck(nullptr, nullptr);
  return view;
}
void expectSameFrame(const FrameView& got, const FrameView& expected) {
  EXPECT_EQ(got.target, expected.target);
  EXPECT_EQ(got.source, expected.source);
  EXPECT_EQ(got.accepted, expected.accepted);
  EXPECT_EQ(got.special, expected.special);
  EXPECT_EQ(got.wantsAck, expected.wantsAck);
}

// A handler that lets one more frame in while it handles the first, as a
// sender that waits does; what both frames' handlers saw.
std::function<void()> letAnotherIn;
FrameView outerBefore;
FrameView outerAfter;
FrameView inner;
// Runs once for each frame. The first finds letAnotherIn set, records its view, lets the second
// frame in and records again; the second finds it empty and fills inner, whether it runs nested in
// the first call or after it.
void handleLettingAnotherIn(QuilPortRx* rx) {
  QUILMSG_ParseHeader(rx);
  if (!letAnotherIn) {
    inner = viewOfFrame();
    return;
  }
  outerBefore = viewOfFrame();
  std::function<void()> action = std::move(letAnotherIn);
  // A moved-from std::function is in an unspecified state, so it is emptied by hand before the
  // action runs. If it still held a target, the nested handler would take the outer branch and
  // overwrite outerBefore.
  letAnotherIn = nullptr;
  action();
  outerAfter = viewOfFrame();
}

// What port 1's poll reads while a sender waits: the bytes once.
Bytes pendingOnPort1;
void readPendingOnPort1(uint8_t) {
  Bytes bytes;
  // Swapping empties the global before feed runs, so a poll that happens again during or after the
  // feed finds no bytes and the frame is not delivered twice.
  bytes.swap(pendingOnPort1);
  feed(1, bytes);
}

class AddressTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetEngine();
    QUILADDR_SetOwnAddress(&kOwn);
    for (uint8_t type = 0; type < QUIL_MSG_TYPE_COUNT; ++type) QUILPORT_SetMsgHandler(type, acceptHeader);
  }

  void receive(const QuilAddress& target, uint8_t type, const QuilAddress& source = kSender) {
    // Cleared first, so a frame that reaches no handler reads as not accepted instead of showing
    // the result of the frame before it.
    seen = Seen{};
    feed(0, encodeFrame(target, source, type, {0x00}));
  }
};

// The four results are separate decisions. An event to keypad 90 is refused yet acknowledged
// through the hook, and a set to keypad 117 wants no acknowledgement though its address counts as
// handshaked. In these rows a special address is neither acknowledged nor handshaked, even when
// the event hook accepts it.
TEST_F(AddressTest, FilterAcknowledgeAndHandshakeDecisions) {
  struct Case {
    const char* name;
    bool controllerHooks;
    uint8_t type;
    QuilAddress target;
    bool accepted;
    uint8_t special;
    uint8_t wantsAck;
    uint8_t handshaked;
  } cases[] = {
      {"own address", false, QUILMSG_SET, {0, 0, 116}, true, 0, 1, 1},
      {"other keypad", false, QUILMSG_SET, {0, 0, 117}, false, 0, 0, 1},
      {"special keypad 0x7D", false, QUILMSG_SET, {0, 0, 0x7D}, false, 1, 0, 0},
      {"keypad 0x70", false, QUILMSG_EVENT, {0, 0, 0x70}, false, 1, 0, 0},
      {"keypad 'x'", false, QUILMSG_SET, {1, 2, 0x78}, false, 1, 0, 0},
      {"keypad 'y'", false, QUILMSG_SET, {1, 2, 0x79}, false, 1, 0, 0},
      {"controller 125", false, QUILMSG_SET, {0x7D, 0, 116}, false, 1, 0, 0},
      {"controller 126", false, QUILMSG_SET, {0x7E, 0, 116}, false, 1, 0, 0},
      {"controller 127", false, QUILMSG_SET, {0x7F, 0, 116}, false, 1, 0, 0},
      {"controller 0x80 is not special", false, QUILMSG_SET, {0x80, 0, 116}, false, 0, 0, 1},
      {"hooks: own address", true, QUILMSG_SET, {0, 0, 116}, true, 0, 1, 1},
      {"hooks: event to a special address", true, QUILMSG_EVENT, {0, 0, 0x7D}, true, 1, 0, 0},
      {"hooks: set to a special address", true, QUILMSG_SET, {0, 0, 0x7D}, false, 1, 0, 0},
      {"hooks: event to another keypad", true, QUILMSG_EVENT, {0, 0, 90}, false, 0, 1, 1},
      {"hooks: keypad range acknowledged", true, QUILMSG_SET, {0, 0, 81}, false, 0, 1, 1},
      {"hooks: keypad between the ranges", true, QUILMSG_SET, {0, 0, 108}, false, 0, 0, 1},
      {"hooks: upper keypad range", true, QUILMSG_SET, {0, 0, 137}, false, 0, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Hooks stay installed from row to row, so each row sets all three, with null for none, before
    // its frame is received.
    QUILADDR_SetFilterHook(c.controllerHooks ? acceptOwn : nullptr);
    QUILADDR_SetEventFilterHook(c.controllerHooks ? acceptEvents : nullptr);
    QUILADDR_SetAckHook(c.controllerHooks ? ackOwnAndKeypads : nullptr);
    receive(c.target, c.type);
    EXPECT_EQ(seen.accepted, c.accepted);
    EXPECT_EQ(seen.special, c.special);
    EXPECT_EQ(seen.wantsAck, c.wantsAck);
    EXPECT_EQ(QUILXACT_IsHandshaked(0, &c.target), c.handshaked);
    EXPECT_EQ(QUILADDR_IsSpecialId(&c.target), c.special);
    QuilAddress remembered;
    // Checked for refused rows too: the frame target is remembered whatever the filter decides.
    QUILADDR_GetFrameTarget(&remembered);
    EXPECT_EQ(remembered, c.target);
  }
}

// The same port and address give 0 with no retries and 1 with three, so the retry count alone can
// switch handshaking off.
TEST_F(AddressTest, WithoutRetriesNothingIsHandshaked) {
  QUILXACT_SetRetries(0);
  EXPECT_EQ(QUILXACT_IsHandshaked(3, &kOwn), 0);
  QUILXACT_SetRetries(3);
  EXPECT_EQ(QUILXACT_GetRetries(), 3);
  EXPECT_EQ(QUILXACT_IsHandshaked(3, &kOwn), 1);
}

TEST_F(AddressTest, AcceptedFrameRemembersWhereAnswersGo) {
  const QuilAddress broadcaster = {2, 0x7D, 9};
  receive(kOwn, QUILMSG_SET, broadcaster);
  ASSERT_TRUE(seen.accepted);
  QuilAddress a;
  // The call fills the address and also returns its keypad, here the 9 of {2, 0x7D, 9}.
  EXPECT_EQ(QUILADDR_GetTarget(&a), 9);
  EXPECT_EQ(a, broadcaster);
  QUILADDR_GetAcceptedTarget(&a);
  EXPECT_EQ(a, kOwn);
  QUILADDR_GetFrameSource(&a);
  EXPECT_EQ(a, broadcaster);
  // A sender in zone 0x7D marks the next send for every port, once.
  EXPECT_EQ(QUILPORT_TakeBroadcastMark(), 1);
  EXPECT_EQ(QUILPORT_TakeBroadcastMark(), 0);

  // With the option off there is no mark.
  QUILPORT_SetBroadcast(nullptr);
  receive(kOwn, QUILMSG_SET, broadcaster);
  EXPECT_EQ(QUILPORT_TakeBroadcastMark(), 0);
}

TEST_F(AddressTest, SpecialTargetKeepsTheEarlierAnswerAddress) {
  // Without this hook the event to keypad 0x7D would be refused, and a refused frame leaves the
  // source alone too, so the last check below would fail.
  QUILADDR_SetEventFilterHook(acceptEvents);
  receive(kOwn, QUILMSG_SET, {0, 125, 1});
  receive({0, 0, 0x7D}, QUILMSG_EVENT, {0, 125, 2});
  ASSERT_TRUE(seen.accepted);
  QuilAddress a;
  QUILADDR_GetTarget(&a);
  EXPECT_EQ(a, (QuilAddress{0, 125, 1}));
  QUILADDR_GetAcceptedTarget(&a);
  EXPECT_EQ(a, kOwn);
  QUILADDR_GetFrameSource(&a);
  EXPECT_EQ(a, (QuilAddress{0, 125, 2}));
}

// No hook is installed, so keypad 99 fails the built-in filter. The answer address and the frame
// source both stay with the first sender, {0, 125, 1}.
TEST_F(AddressTest, RefusedFrameChangesOnlyTheFrameTarget) {
  receive(kOwn, QUILMSG_SET, {0, 125, 1});
  receive({0, 0, 99}, QUILMSG_SET, {0, 125, 2});
  EXPECT_FALSE(seen.accepted);
  QuilAddress a;
  QUILADDR_GetTarget(&a);
  EXPECT_EQ(a, (QuilAddress{0, 125, 1}));
  QUILADDR_GetFrameSource(&a);
  EXPECT_EQ(a, (QuilAddress{0, 125, 1}));
}

TEST_F(AddressTest, ResetClearsOwnTargetAndRequester) {
  QUILADDR_SetTarget(&kSender);
  QUILADDR_SetRequester(&kSender);
  QUILADDR_Reset();
  QuilAddress a;
  QUILADDR_GetOwnAddress(&a);
  EXPECT_EQ(a, (QuilAddress{255, 255, 255}));
  QUILADDR_GetTarget(&a);
  EXPECT_EQ(a, (QuilAddress{255, 255, 255}));
  QUILADDR_GetRequester(&a);
  EXPECT_EQ(a, (QuilAddress{255, 255, 255}));

  // Each byte is set on its own over the 255s that the reset left. The zone is set to 0 to show
  // that zero is stored as a value like others.
  QUILADDR_SetOwnController(3);
  QUILADDR_SetOwnZone(0);
  QUILADDR_SetOwnKeypad(116);
  EXPECT_EQ(QUILADDR_GetOwnController(), 3);
  EXPECT_EQ(QUILADDR_GetOwnZone(), 0);
  EXPECT_EQ(QUILADDR_GetOwnKeypad(), 116);
  QUILADDR_SetTargetController(1);
  QUILADDR_SetTargetZone(2);
  QUILADDR_SetTargetKeypad(3);
  EXPECT_EQ(QUILADDR_GetTargetController(), 1);
  EXPECT_EQ(QUILADDR_GetTargetZone(), 2);
  EXPECT_EQ(QUILADDR_GetTargetKeypad(), 3);
}

// A frame that comes in while another one's handler waits has addresses of
// its own: dispatched at once (an answer the sender waits for) or held back
// for later, it leaves those of the frame being handled as they were.
TEST_F(AddressTest, AFrameLetInWhileAnotherIsHandledLeavesItsAddresses) {
  const QuilAddress special = {0, 0, 0x7D};
  const QuilAddress otherSender = {0, 125, 2};
  const Bytes nested = encodeFrame(special, otherSender, QUILMSG_EVENT, {0x00});
  struct Case {
    const char* name;
    std::function<void()> letIn;
    bool nestedIsLast;  // held back, it is handled after the outer frame
  } cases[] = {
      {"dispatched inside", [&] { feed(1, nested); }, false},
      {"held while a sender waits",
       [&] {
         pendingOnPort1 = nested;
         QUILPORT_PollAll();
       },
       true},
  };
  QUILADDR_SetEventFilterHook(acceptEvents);
  QUILPORT_SetPollFn(1, readPendingOnPort1);
  for (uint8_t type = 0; type < QUIL_MSG_TYPE_COUNT; ++type) {
    QUILPORT_SetMsgHandler(type, handleLettingAnotherIn);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    inner = FrameView{};
    // Armed again for each case, since the handler empties it when it runs.
    letAnotherIn = c.letIn;
    feed(0, encodeFrame(kOwn, kSender, QUILMSG_SET, {0x00}));
    EXPECT_EQ(outerBefore.target, kOwn);
    EXPECT_EQ(outerBefore.source, kSender);
    EXPECT_EQ(outerBefore.wantsAck, 1);
    expectSameFrame(outerAfter, outerBefore);
    // The nested frame saw its own addresses, and the answer address the
    // outer frame left, as a special target does.
    expectSameFrame(inner, FrameView{special, otherSender, kOwn, 1, 0});
    // After the feed the engine shows the frame whose handling ended last: the outer one when the
    // nested frame ran inside it, the nested one when it was held back.
    expectSameFrame(viewOfFrame(), c.nestedIsLast ? inner : outerBefore);
  }
  QUILPORT_SetPollFn(1, nullptr);
}

TEST_F(AddressTest, LocalTargets) {
  const QuilAddress local = {1, 2, 0x73};
  QUILADDR_SetTarget(&local);
  EXPECT_EQ(QUILADDR_IsTargetLocal(), 1);
  EXPECT_EQ(QUILADDR_IsLocalKeypad(&local), 1);
  EXPECT_EQ(QUILADDR_IsLocalKeypad(&kOwn), 0);

  QUILADDR_SetTarget(&kSender);
  EXPECT_EQ(QUILADDR_IsTargetLocal(), 0);
  // The own address counts as a local target although its keypad, 116, was just reported as not
  // local.
  QUILADDR_SetTarget(&kOwn);
  EXPECT_EQ(QUILADDR_IsTargetLocal(), 1);
  QuilAddress a;
  QUILADDR_GetFrameSource(&a);
  EXPECT_EQ(a, kOwn);
  // The controller is the lowest byte: 1 + 2 * 256 + 3 * 65536 = 0x030201.
  EXPECT_EQ(QUILADDR_ToNumber({1, 2, 3}), 0x030201u);
}

// Every byte is written in decimal, never as a character, and the text reads
// back as the same address.
TEST_F(AddressTest, TextIsTheFormParseReads) {
  struct Case {
    QuilAddress address;
    const char* text;
  } cases[] = {
      {{0, 0, 116}, "0:0:116"},
      {{0, 0, 0}, "0:0:0"},
      {{1, 20, 3}, "1:20:3"},
      {{255, 255, 255}, "255:255:255"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(QUILADDR_Text(c.address), c.text);
    // No case uses 9:9:9, so a parse that reports success without writing is caught by the
    // comparison.
    QuilAddress back = {9, 9, 9};
    EXPECT_EQ(QUILADDR_Parse(&back, QUILADDR_Text(c.address).c_str()), 1);
    EXPECT_EQ(back, c.address);
  }
}

TEST_F(AddressTest, ParseAcceptsExactlyThreeFieldsOfOneByte) {
  struct Case {
    const char* text;
    bool ok;
    QuilAddress address;
  } cases[] = {
      {"1:2:3", true, {1, 2, 3}},
      {"0:0:116", true, {0, 0, 116}},
      {"255:255:255", true, {255, 255, 255}},
      {"007:08:9", true, {7, 8, 9}},
      {"12", false, {}},
      {"1:2", false, {}},
      {"1:2:", false, {}},
      {"1::3", false, {}},
      {":2:3", false, {}},
      {"1234:5:6", false, {}},
      {"1:2:1000", false, {}},
      {"256:0:0", false, {}},
      {"0:0:256", false, {}},
      {"1:2:3:", false, {}},
      {"1:2:3:4", false, {}},
      {"1:2:3x", false, {}},
      {"1:2:3 ", false, {}},
      {" 1:2:3", false, {}},
      {"+1:2:3", false, {}},
      {"-1:2:3", false, {}},
      {"0x1:2:3", false, {}},
      {"1.2.3", false, {}},
      {"", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    QuilAddress out = {9, 9, 9};
    EXPECT_EQ(QUILADDR_Parse(&out, c.text), c.ok ? 1 : 0);
    // A refused text must leave the output untouched, so the expected value is then the 9:9:9 it
    // started with. This also catches a parse that stores the first fields of 1:2:3x before
    // finding the bad end. Leading zeros stay decimal: 08 reads as 8.
    const QuilAddress expected = c.ok ? c.address : QuilAddress{9, 9, 9};
    EXPECT_EQ(out, expected);
  }
  QuilAddress out = {9, 9, 9};
  EXPECT_EQ(QUILADDR_Parse(&out, nullptr), 0);
}

}  // namespace
