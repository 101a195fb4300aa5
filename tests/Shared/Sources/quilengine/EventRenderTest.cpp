// EVENT and RENDER messages and the display-text sender: events sent with
// and without acknowledgement, delivered here or received from a peer, and
// the object renderings.
#include <gtest/gtest.h>

#include <cstring>

#include "MessageTestSupport.h"
#include "QuilDisplay.h"
#include "QuilErrors.h"
#include "QuilEvents.h"
#include "QuilMessage.h"
#include "QuilRender.h"
#include "QuilSet.h"
#include "QuilTransaction.h"
#include "RecordingErrorLog.h"

namespace {

// Sends events, renders and display texts, then inspects the captured frames, the transaction
// slots still waiting, the hook log and the recorded error codes. Apart from QUILSET_SendTo, the
// senders take their destination from QUILADDR_SetTarget, so a test sets the target before it
// sends. Replies are fed in through receive, where an acknowledgement closes the slot that an
// earlier send in the same test opened. Local delivery is seen through the message tree's state
// instead of through frames.
const PATH kLeaf = pathOf({1, 0});
const PATH kRemote = pathOf({2, 0});
// The first path names the object addressed and the second the sender's own; eventBody takes them
// in the same order.
const QuilPathPair kToRemote = {&kRemote, &kLeaf};

class EventTest : public MessageTest {};

TEST_F(EventTest, EventWithoutAcknowledgementFreesItsSlotAtOnce) {
  QUILADDR_SetTarget(&kPeer);
  const QuilEvent event = {185, 1, 0x1F7};
  // The 1 asks for no acknowledgement and the 2 selects the port, so a single frame leaves, on
  // port 2.
  ASSERT_EQ(QUILEVENT_Send(&kToRemote, &event, 1, 2), 0);
  std::vector<SentFrame> events = sentOfType(QUILMSG_EVENT);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_TRUE(events[0].wellFormed);
  EXPECT_EQ(events[0].port, 2);
  EXPECT_EQ(events[0].target, kPeer);
  EXPECT_EQ(events[0].source, kOwn);
  // The closing 1 carries the no-acknowledgement wish to the receiver.
  EXPECT_EQ(events[0].body, eventBody(kRemote, kLeaf, 185, 1, 0x1F7, 1));
  EXPECT_EQ(awaitingSlots(), 0);
  // The ended hook runs even though no acknowledgement was awaited, and it gets the target address
  // as a number.
  EXPECT_EQ(hookLog().ended, std::vector<uint32_t>{QUILADDR_ToNumber(kPeer)});
  // It neither waits for nor ends an acknowledged transaction to the target.
  const uint8_t value = 1;
  // Opens an acknowledged transaction to the same target, which the next event must leave alone.
  ASSERT_EQ(QUILSET_SendTo(&kToRemote, &value, 1, &kPeer, 0), 0);
  ASSERT_EQ(QUILEVENT_Send(&kToRemote, &event, 1, 2), 0);
  EXPECT_EQ(pollRounds(), 0u);
  // The slot still waiting belongs to the set.
  EXPECT_EQ(awaitingSlots(), 1);
}

TEST_F(EventTest, AcknowledgedEventEndsWithKind6OrFailsAfterItsRetries) {
  QUILADDR_SetTarget(&kPeer);
  const QuilEvent event = {17, 0, 0};
  // With 0 as the third argument the slot stays occupied until the peer answers.
  ASSERT_EQ(QUILEVENT_Send(&kToRemote, &event, 0, 0), 0);
  EXPECT_EQ(awaitingSlots(), 1);
  receive(0, kOwn, kPeer, QUILMSG_ACK, ackBody(QUILACK_EVENT));
  EXPECT_EQ(hookLog().eventAcked, 1);
  EXPECT_EQ(awaitingSlots(), 0);

  QUILXACT_SetRetries(1);
  QUILADDR_SetTarget(&kPeer);
  ASSERT_EQ(QUILEVENT_Send(&kToRemote, &event, 0, 0), 0);
  // Long enough for the first wait, the one retry and the final failure.
  advanceTicks(100);
  // One frame from the acknowledged event above, plus the first sending and one retry of this one.
  EXPECT_EQ(sentOfType(QUILMSG_EVENT).size(), 3u);
  EXPECT_EQ(hookLog().eventFailed, 1);
  EXPECT_EQ(errorCount(QUILERR_ACK_RETRIES), 1u);
}

TEST_F(EventTest, EventToThisProgramIsDeliveredHere) {
  QUILADDR_SetTarget(&kOwn);
  const QuilEvent event = {501, 2, 3};
  const QuilPathPair pair = {&kLeaf, &kLeaf};
  EXPECT_EQ(QUILEVENT_Send(&pair, &event, 0, 0), 0);
  // Local delivery puts nothing on the wire, although an acknowledgement was asked for.
  EXPECT_TRUE(sentFrames().empty());
  EXPECT_EQ(msgtree::state().leafEvents, std::vector<uint16_t>{501});
  ASSERT_EQ(hookLog().requesters.size(), 1u);
  EXPECT_EQ(hookLog().requesters[0], kOwn);
  // A local keypad is this program too, but the event stays the request of
  // the device whose frame is being handled.
  QUILADDR_SetFrameSource(&kPeer);
  const QuilAddress localKeypad = {1, 2, QUIL_KEYPAD_LOCAL};
  QUILADDR_SetTarget(&localKeypad);
  EXPECT_EQ(QUILEVENT_Send(&pair, &event, 0, 0), 0);
  EXPECT_TRUE(sentFrames().empty());
  ASSERT_EQ(hookLog().requesters.size(), 2u);
  EXPECT_EQ(hookLog().requesters[1], kPeer);
  QUILADDR_SetTarget(&kOwn);
  const PATH absent = pathOf({10});
  const QuilPathPair nowhere = {&absent, &absent};
  // A missing object is known at once when delivery is local, so the send itself fails. For a
  // peer, the send returns 0 before any answer arrives.
  EXPECT_EQ(QUILEVENT_Send(&nowhere, &event, 0, 0), 255);
}

TEST_F(EventTest, SendAsCarriesTheGivenSource) {
  const QuilAddress other = {0, 125, 4};
  const QuilEvent event = {350, 1, 0};
  QUILADDR_SetTarget(&kPeer);
  ASSERT_EQ(QUILEVENT_SendAs(&kToRemote, &event, 1, 0, &other), 0);
  ASSERT_EQ(sentOfType(QUILMSG_EVENT).size(), 1u);
  EXPECT_EQ(sentOfType(QUILMSG_EVENT)[0].source, other);
  QuilAddress own;
  QUILADDR_GetOwnAddress(&own);
  // The given source applies to the frame alone; the program's own address stays as it was.
  EXPECT_EQ(own, kOwn);
}

TEST_F(EventTest, ReceivedEventIsAcknowledgedAndDelivered) {
  receive(1, kOwn, kPeer, QUILMSG_EVENT, eventBody(kLeaf, kRemote, 185, 7, 8, 0));
  EXPECT_EQ(msgtree::state().leafEvents, std::vector<uint16_t>{185});
  ASSERT_EQ(hookLog().events.size(), 1u);
  EXPECT_EQ(hookLog().events[0].data1, 7);
  EXPECT_EQ(hookLog().events[0].data2, 8);
  EXPECT_EQ(hookLog().requesters[0], kPeer);
  std::vector<SentFrame> acks = sentOfType(QUILMSG_ACK);
  ASSERT_EQ(acks.size(), 1u);
  // The acknowledgement leaves through the port the event came in on.
  EXPECT_EQ(acks[0].port, 1);
  EXPECT_EQ(acks[0].target, kPeer);
  EXPECT_EQ(acks[0].body, ackBody(QUILACK_EVENT));

  receive(1, kOwn, kPeer, QUILMSG_EVENT, eventBody(kLeaf, kRemote, 186, 0, 0, 1));
  EXPECT_EQ(sentOfType(QUILMSG_ACK).size(), 1u) << "no acknowledgement wanted";
  // Leaving out the acknowledgement does not leave out the delivery.
  EXPECT_EQ(msgtree::state().leafEvents.size(), 2u);
}

TEST_F(EventTest, ReceivedEventForAnAbsentOrInvalidObject) {
  receive(0, kOwn, kPeer, QUILMSG_EVENT, eventBody(pathOf({10}), kRemote, 1, 0, 0, 0));
  ASSERT_EQ(sentOfType(QUILMSG_ACK).size(), 1u);
  // An absent object is still answered, with a kind that tells the sender so.
  EXPECT_EQ(sentOfType(QUILMSG_ACK)[0].body, ackBody(QUILACK_NO_OBJECT));
  receive(0, kOwn, kPeer, QUILMSG_EVENT, eventBody(pathOf({3, 1}), kRemote, 1, 0, 0, 0));
  EXPECT_EQ(errorCount(QUILERR_EVENT_OBJECT_INVALID), 1u);
  // The count stays at 1: an invalid object is logged but gets no answer.
  EXPECT_EQ(sentOfType(QUILMSG_ACK).size(), 1u);
  EXPECT_TRUE(hookLog().events.empty());
}

TEST_F(EventTest, WithoutRoutingOnlyTheHookSeesTheEvent) {
  // With routing off the path is not looked up, so the absent object 10 gives an ordinary event
  // acknowledgement and not QUILACK_NO_OBJECT.
  QUILEVENT_SetObjectRouting(0);
  receive(0, kOwn, kPeer, QUILMSG_EVENT, eventBody(pathOf({10}), kRemote, 99, 0, 0, 0));
  ASSERT_EQ(hookLog().events.size(), 1u);
  EXPECT_FALSE(hookLog().eventHadObject[0]);
  EXPECT_TRUE(msgtree::state().leafEvents.empty());
  EXPECT_EQ(sentOfType(QUILMSG_ACK)[0].body, ackBody(QUILACK_EVENT));
}

TEST_F(EventTest, SpecialTargetsAndSendersGetNoAcknowledgement) {
  // Accepts every frame, so that the special addresses below reach the event handler.
  QUILADDR_SetFilterHook([](const QuilAddress*, uint8_t) -> uint8_t { return 1; });
  const QuilAddress everyone = {0, 0, 0x7D};
  receive(0, everyone, kPeer, QUILMSG_EVENT, eventBody(kLeaf, kRemote, 5, 0, 0, 0));
  // Sent to a group address, even the missing object brings no answer.
  receive(0, everyone, kPeer, QUILMSG_EVENT, eventBody(pathOf({10}), kRemote, 5, 0, 0, 0));
  EXPECT_EQ(msgtree::state().leafEvents.size(), 1u);
  // A sender with keypad 0x70 speaks for the controller it addressed.
  const QuilAddress relayed = {0, 3, 0x70};
  const QuilAddress controller4 = {4, 0, 116};
  receive(0, controller4, relayed, QUILMSG_EVENT, eventBody(kLeaf, kRemote, 6, 0, 0, 0));
  EXPECT_TRUE(sentFrames().empty());
  ASSERT_EQ(hookLog().requesters.size(), 2u);
  // The controller number is taken from the target, 4, while zone 3 and keypad 0x70 stay the
  // sender's.
  EXPECT_EQ(hookLog().requesters[1], (QuilAddress{4, 3, 0x70}));
  QuilAddress source;
  QUILADDR_GetFrameSource(&source);
  // The corrected address is also stored as the frame source, so later lookups agree with what the
  // hook saw.
  EXPECT_EQ(source, (QuilAddress{4, 3, 0x70}));
}

TEST_F(EventTest, ShortEventBodiesAreDropped) {
  const Bytes good = eventBody(kLeaf, kRemote, 5, 0, 0, 0);
  // Tries every proper prefix, from empty to one byte short. Each must log exactly one error,
  // which makes the total equal to the full length.
  for (size_t length = 0; length < good.size(); ++length) {
    receive(0, kOwn, kPeer, QUILMSG_EVENT, Bytes(good.begin(), good.begin() + static_cast<long>(length)));
  }
  EXPECT_EQ(errorCount(QUILERR_BODY_MALFORMED), good.size());
  EXPECT_TRUE(sentFrames().empty());
  EXPECT_TRUE(hookLog().events.empty());
}

class RenderTest : public MessageTest {};

TEST_F(RenderTest, NumberGoesOutAsARenderOnEveryPort) {
  QUILADDR_SetTarget(&kPeer);
  QuilHandler cursor{};
  // Resolve finds the object from the path, so the path has to be filled in first.
  cursor.path = pathOf({6});
  ASSERT_EQ(QUILOBJ_Resolve(&cursor), 0);
  msgtree::state().word = 0x0102;
  ASSERT_EQ(QUILRENDER_SendObject(&cursor, 0x10, 0x0304), 0);
  std::vector<SentFrame> renders = sentOfType(QUILMSG_RENDER);
  ASSERT_EQ(renders.size(), QUIL_PORT_COUNT);
  // Value 0x0102 and argument 0x0304 go low byte first, followed by render type 2. The 0x10 passed
  // to the call does not appear, as it matters for text objects.
  EXPECT_EQ(renders[0].body, (Bytes{0x02, 0x01, 0x04, 0x03, 2}));
  QuilRenderBody decoded;
  ASSERT_EQ(QUILMSG_DecodeRender(renders[0].body.data(), static_cast<uint16_t>(renders[0].body.size()), &decoded), 0);
  EXPECT_EQ(decoded.value, 0x0102);
  EXPECT_EQ(decoded.argument, 0x0304);
  EXPECT_EQ(decoded.renderType, 2);
  // The frames on all ports share one slot, so a single acknowledgement finishes the render.
  EXPECT_EQ(awaitingSlots(), 1);
  receive(0, kOwn, kPeer, QUILMSG_ACK, ackBody(QUILACK_RENDER));
  EXPECT_EQ(awaitingSlots(), 0);
  // Larger objects are not rendered.
  cursor.path = pathOf({2});
  ASSERT_EQ(QUILOBJ_Resolve(&cursor), 0);
  // Returns 0 without sending anything: the frame count below is unchanged.
  EXPECT_EQ(QUILRENDER_SendObject(&cursor, 0x10, 0), 0);
  EXPECT_EQ(sentOfType(QUILMSG_RENDER).size(), QUIL_PORT_COUNT);
}

TEST_F(RenderTest, TextObjectGoesOutAsADisplayText) {
  QUILADDR_SetTarget(&kPeer);
  QuilHandler cursor{};
  cursor.path = pathOf({8});
  ASSERT_EQ(QUILOBJ_Resolve(&cursor), 0);
  ASSERT_EQ(QUILRENDER_SendObject(&cursor, 0x10, 0x0201), 0);
  std::vector<SentFrame> sets = sentOfType(QUILMSG_SET);
  ASSERT_EQ(sets.size(), QUIL_PORT_COUNT);
  SetFields fields = parseSetBody(sets[0].body);
  // A text object becomes a display block: kind 0x10, argument 0x0201 low byte first, then "Hello"
  // and its NUL, 3 + 5 + 1 = 9 bytes.
  EXPECT_EQ(fields.data, (Bytes{0x10, 0x01, 0x02, 'H', 'e', 'l', 'l', 'o', 0}));
}

TEST_F(RenderTest, NoFreeSlotIsReported) {
  const uint8_t value = 1;
  for (uint8_t i = 0; i < QUIL_XACT_COUNT; ++i) {
    // A different target each time makes every set occupy a slot of its own.
    const QuilAddress target = {1, 1, static_cast<uint8_t>(10 + i)};
    ASSERT_EQ(QUILSET_SendTo(&kToRemote, &value, 1, &target, 0), 0);
  }
  QUILADDR_SetTarget(&kPeer);
  // Running out of slots is reported as 1, not as the 255 other failures use.
  EXPECT_EQ(QUILRENDER_Send(0, 1, 2, 0), 1);
  EXPECT_EQ(errorCount(QUILERR_RENDER_NO_SLOT), 1u);
}

class DisplayTextTest : public MessageTest {};

TEST_F(DisplayTextTest, TextIsWrittenIntoItsObjectAndSentAcknowledgedOnEveryPort) {
  QUILADDR_SetTarget(&kPeer);
  ASSERT_EQ(QUILDISPLAY_SendText("Hi", 0x51, 0x1234), 0);
  // "Hi" needs 3 + 2 + 1 = 6 bytes, but kind 0x51 extends the block to 10 with zeros.
  const Bytes block = {0x51, 0x34, 0x12, 'H', 'i', 0, 0, 0, 0, 0};
  EXPECT_EQ(Bytes(QUILDISPLAY_TextBuffer(), QUILDISPLAY_TextBuffer() + block.size()), block);
  std::vector<SentFrame> sets = sentOfType(QUILMSG_SET);
  ASSERT_EQ(sets.size(), QUIL_PORT_COUNT);
  for (uint8_t port = 0; port < QUIL_PORT_COUNT; ++port) {
    EXPECT_EQ(sets[port].port, port);
    EXPECT_EQ(sets[port].target, kPeer);
    // The display object's path {1, 1} serves as both target and source.
    EXPECT_EQ(sets[port].body, setBody(pathOf({1, 1}), pathOf({1, 1}), 0, 1, block));
  }
  EXPECT_EQ(awaitingSlots(), 1);
  receive(0, kOwn, kPeer, QUILMSG_ACK, ackBody(QUILACK_SEGMENT));
  EXPECT_EQ(awaitingSlots(), 0);
  EXPECT_EQ(hookLog().done, 1);
}

TEST_F(DisplayTextTest, FailuresAreReported) {
  QUILADDR_SetTarget(&kPeer);
  // Makes sending on port 1 fail.
  sendResult(1) = 0;
  EXPECT_EQ(QUILDISPLAY_SendText("Hi", 0x10, 0), 255);
  EXPECT_EQ(errorCount(QUILERR_DISPLAY_SEND), 1u);
  // A failed send gives its slot back instead of leaving it to wait for an answer.
  EXPECT_EQ(awaitingSlots(), 0);
  const QuilAddress keypads = {0, 0, 0x7D};
  QUILADDR_SetTarget(&keypads);
  // Port 1 works again, so the next failure can come only from the missing object tree.
  sendResult(1) = 1;
  QUILOBJ_SetRoot(nullptr);
  EXPECT_EQ(QUILDISPLAY_SendText("Hi", 0x10, 0), -1);
  // Still 1: the failure with -1 does not log this code.
  EXPECT_EQ(errorCount(QUILERR_DISPLAY_SEND), 1u);
}

}  // namespace
