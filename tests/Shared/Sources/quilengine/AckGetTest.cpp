// ACK and GET messages: what each acknowledgement kind does to the
// transaction awaiting its sender, GETs answered by a SET or an ACK, and
// GETs of this program that are answered, refused or never answered.
#include <gtest/gtest.h>

#include "MessageTestSupport.h"
#include "QuilAck.h"
#include "QuilErrors.h"
#include "QuilGet.h"
#include "QuilMessage.h"
#include "QuilSet.h"
#include "QuilTransaction.h"
#include "RecordingErrorLog.h"

namespace {

const PATH kRemote = pathOf({7, 1});
const PATH kByte = pathOf({3});

// The helper expects exactly one awaiting slot after its SET, so a test that calls it in a loop
// must have ended the previous transaction first. A failed ASSERT inside it leaves only the
// helper, not the calling test.
class AckTest : public MessageTest {
 protected:
  // An acknowledged SET to the peer, awaiting its answer.
  void pendingSet() {
    const QuilPathPair pair = {&kRemote, &kByte};
    ASSERT_EQ(QUILSET_SendTo(&pair, nullptr, 0, &kPeer, 0), 0);
    ASSERT_EQ(awaitingSlots(), 1);
  }
};

TEST_F(AckTest, KindsThatEndTheTransaction) {
  // The bare numbers 12 and 200 have no named constant here; they show that such kinds end the
  // transaction just like the named ones.
  const uint8_t kinds[] = {QUILACK_ALIVE, QUILACK_DONE_3, QUILACK_DONE_4, QUILACK_DONE_5,
                           QUILACK_RENDER, 12, 200};
  for (uint8_t kind : kinds) {
    SCOPED_TRACE(static_cast<int>(kind));
    // The log is cleared for each kind, so the single ended entry below belongs to this pass and
    // not to an earlier one.
    hookLog() = HookLog{};
    pendingSet();
    receive(0, kOwn, kPeer, QUILMSG_ACK, ackBody(kind));
    EXPECT_EQ(awaitingSlots(), 0);
    EXPECT_EQ(hookLog().ended.size(), 1u);
    EXPECT_EQ(hookLog().done, 0) << "only a segment acknowledgement completes a SET";
  }
}

TEST_F(AckTest, SegmentAcknowledgementCompletesTheSet) {
  pendingSet();
  receive(0, kOwn, kPeer, QUILMSG_ACK, ackBody(QUILACK_SEGMENT));
  EXPECT_EQ(awaitingSlots(), 0);
  EXPECT_EQ(hookLog().done, 1);
  // The completion hook gets the local path of the pair, {3}, and not the peer's path {7, 1}.
  EXPECT_TRUE(QUILPATH_Equal(&hookLog().lastCursorPath, &kByte));
}

TEST_F(AckTest, UnknownObjectRejectsTheSet) {
  pendingSet();
  receive(0, kOwn, kPeer, QUILMSG_ACK, ackBody(QUILACK_NO_OBJECT));
  EXPECT_EQ(hookLog().rejected, 1);
  EXPECT_EQ(awaitingSlots(), 0);
  // An unanswered SET is resent after 50 ticks, so 400 ticks would show a timer that outlived the
  // rejection. Rejected and failed are separate outcomes, and only the first may be counted.
  advanceTicks(400);
  EXPECT_EQ(hookLog().failed, 0);
}

TEST_F(AckTest, HoldKeepsTheTransactionWithoutATimeOutUpToTheHoldLimit) {
  pendingSet();
  receive(0, kOwn, kPeer, QUILMSG_ACK, ackBody(QUILACK_HOLD));
  // Stops one tick short of the limit. The SET count is still one, so the hold has suspended the
  // usual resend after 50 ticks as well as the failure; the single tick further down then ends the
  // transaction.
  advanceTicks(QUIL_HOLD_TICKS_MAX - 1);
  EXPECT_EQ(awaitingSlots(), 1);
  EXPECT_EQ(sentOfType(QUILMSG_SET).size(), 1u);
  EXPECT_EQ(hookLog().failed, 0);
  EXPECT_EQ(QUILXACT_Busy(&kPeer), 0);
  advanceTicks(1);
  EXPECT_EQ(awaitingSlots(), 0);
  EXPECT_EQ(hookLog().failed, 1);
  EXPECT_EQ(errorCount(QUILERR_ACK_RETRIES), 1u);
}

// However a peer mixes holds and busy answers with the longest delay, the
// transaction ends ten seconds after the first of them.
TEST_F(AckTest, HoldsAndBusyAnswersEndTenSecondsAfterTheFirst) {
  // The sequences cover a busy answer alone, a hold followed by a busy answer and the reverse
  // order, since a later answer must not restart the limit that the first one began.
  const std::vector<Bytes> answers[] = {
      {busyAckBody(0xFFFFFFFF)},
      {ackBody(QUILACK_HOLD), busyAckBody(0xFFFFFFFF)},
      {busyAckBody(4000), ackBody(QUILACK_HOLD)},
  };
  for (const std::vector<Bytes>& sequence : answers) {
    SCOPED_TRACE(sequence.size());
    hookLog() = HookLog{};
    // Starts the error record afresh for each sequence, as the count of one below is meant per
    // sequence.
    recordErrorCodes();
    pendingSet();
    unsigned elapsed = 0;
    // The peer answers every 3 s (and whatever the engine resends).
    while (elapsed + 300 < QUIL_HOLD_TICKS_MAX) {
      for (const Bytes& answer : sequence) receive(0, kOwn, kPeer, QUILMSG_ACK, answer);
      advanceTicks(300);
      elapsed += 300;
      ASSERT_EQ(awaitingSlots(), 1) << elapsed;
    }
    advanceTicks(QUIL_HOLD_TICKS_MAX - elapsed);
    EXPECT_EQ(awaitingSlots(), 0);
    EXPECT_EQ(hookLog().failed, 1);
    EXPECT_EQ(errorCount(QUILERR_ACK_RETRIES), 1u);
    advanceTicks(2000);
    EXPECT_EQ(hookLog().failed, 1) << "no timer of the old slot is left";
  }
}

TEST_F(AckTest, HeldGetEndsAsAGetTimeOut) {
  const PATH local = pathOf({3});
  const QuilPathPair pair = {&kRemote, &local};
  ASSERT_EQ(QUILGET_Send(QUILGET_ANSWER_SET, &pair, 0, 0, &kPeer), 0);
  receive(0, kOwn, kPeer, QUILMSG_ACK, ackBody(QUILACK_HOLD));
  advanceTicks(QUIL_HOLD_TICKS_MAX);
  // The same hold limit applies to a GET, but it is reported through the GET's own hook and error
  // code instead of those a SET uses.
  EXPECT_EQ(hookLog().getFailed, 1);
  EXPECT_EQ(errorCount(QUILERR_GET_RETRIES), 1u);
  EXPECT_EQ(awaitingSlots(), 0);
}

TEST_F(AckTest, PingIsAnsweredAndLeavesThePendingTransactionAlone) {
  pendingSet();
  // The ping comes in on port 2 while the SET went out on port 0, so the port check below proves
  // that the reply follows the ping.
  receive(2, kOwn, kPeer, QUILMSG_ACK, ackBody(QUILACK_PING));
  std::vector<SentFrame> acks = sentOfType(QUILMSG_ACK);
  ASSERT_EQ(acks.size(), 1u);
  EXPECT_EQ(acks[0].port, 2);
  EXPECT_EQ(acks[0].target, kPeer);
  EXPECT_EQ(acks[0].source, kOwn);
  EXPECT_EQ(acks[0].body, ackBody(QUILACK_ALIVE));
  EXPECT_EQ(awaitingSlots(), 1);
  advanceTicks(50);
  EXPECT_EQ(sentOfType(QUILMSG_SET).size(), 2u) << "the SET's time-out still runs";
}

TEST_F(AckTest, ShortAcknowledgementsAreDroppedAndTheTimeOutKeepsRunning) {
  pendingSet();
  receive(0, kOwn, kPeer, QUILMSG_ACK, {});
  // The first body lacks even the kind; this one has a busy kind but only three bytes after it,
  // too few for the delay. Neither may touch the slot, so the resend at 50 ticks still happens.
  receive(0, kOwn, kPeer, QUILMSG_ACK, {QUILACK_BUSY, 0xB8, 0x0B, 0});
  EXPECT_EQ(errorCount(QUILERR_BODY_MALFORMED), 2u);
  EXPECT_EQ(awaitingSlots(), 1);
  advanceTicks(50);
  EXPECT_EQ(sentOfType(QUILMSG_SET).size(), 2u);
}

TEST_F(AckTest, AcknowledgementFromAnotherDeviceEndsNothing) {
  pendingSet();
  // Acknowledgements carry no path here, so the sender's address decides which transaction they
  // meet; a completing kind from another device must find none.
  const QuilAddress stranger = {1, 2, 4};
  receive(0, kOwn, stranger, QUILMSG_ACK, ackBody(QUILACK_SEGMENT));
  EXPECT_EQ(awaitingSlots(), 1);
  EXPECT_EQ(hookLog().done, 0);
}

class GetTest : public MessageTest {};

TEST_F(GetTest, GetIsAnsweredWithASetOfTheObjectNamedByTheAskersPath) {
  const PATH asker = pathOf({9, 9});
  msgtree::state().byte = 42;
  receive(1, kOwn, kPeer, QUILMSG_GET, getBody(kByte, asker, QUILGET_ANSWER_SET, 0xFFFF));
  std::vector<SentFrame> sets = sentOfType(QUILMSG_SET);
  ASSERT_EQ(sets.size(), 1u);
  EXPECT_EQ(sets[0].port, 1);
  EXPECT_EQ(sets[0].target, kPeer);
  EXPECT_EQ(sets[0].source, kOwn);
  SetFields fields = parseSetBody(sets[0].body);
  // The answer swaps the roles of the paths: the asker's path becomes the destination and the
  // object that was read becomes the source.
  EXPECT_TRUE(QUILPATH_Equal(&fields.destination, &asker));
  EXPECT_TRUE(QUILPATH_Equal(&fields.source, &kByte));
  EXPECT_EQ(fields.count, 1);
  EXPECT_EQ(fields.data, Bytes{42});
  EXPECT_EQ(awaitingSlots(), 1) << "the answer is acknowledged";
  receive(1, kOwn, kPeer, QUILMSG_ACK, ackBody(QUILACK_SEGMENT));
  EXPECT_EQ(awaitingSlots(), 0);
}

TEST_F(GetTest, RequestedTypesWithoutASetAnswer) {
  const PATH asker = pathOf({9});
  // Three types, three outcomes: the first gets an alive acknowledgement, type 3 gets the
  // no-responder kind, and type 9 gets silence, hence two frames.
  receive(0, kOwn, kPeer, QUILMSG_GET, getBody(kByte, asker, QUILGET_ANSWER_ACK, 0));
  receive(0, kOwn, kPeer, QUILMSG_GET, getBody(kByte, asker, 3, 0));
  receive(0, kOwn, kPeer, QUILMSG_GET, getBody(kByte, asker, 9, 0));
  std::vector<SentFrame> acks = sentOfType(QUILMSG_ACK);
  ASSERT_EQ(acks.size(), 2u) << "type 9 is ignored";
  EXPECT_EQ(acks[0].body, ackBody(QUILACK_ALIVE));
  EXPECT_EQ(acks[0].source, kOwn);
  EXPECT_EQ(acks[1].body, ackBody(QUILACK_NO_RESPONDER));
  EXPECT_EQ(acks[1].target, kPeer);
  EXPECT_EQ(acks[1].source, kPeer) << "the asker's own address";
  EXPECT_TRUE(sentOfType(QUILMSG_SET).empty());
}

TEST_F(GetTest, GetOfAnAbsentObjectIsAnsweredWithKind9) {
  receive(0, kOwn, kPeer, QUILMSG_GET, getBody(pathOf({10}), pathOf({9}), QUILGET_ANSWER_SET, 0));
  std::vector<SentFrame> acks = sentOfType(QUILMSG_ACK);
  ASSERT_EQ(acks.size(), 1u);
  EXPECT_EQ(acks[0].body, ackBody(QUILACK_NO_OBJECT));
  EXPECT_EQ(errorCount(QUILERR_GET_NOT_ANSWERED), 1u);
  EXPECT_EQ(awaitingSlots(), 0);
}

TEST_F(GetTest, ShortGetsAndGetsToSpecialAddressesAreNotAnswered) {
  const Bytes good = getBody(kByte, pathOf({9}), QUILGET_ANSWER_SET, 0);
  // Tries every proper prefix, from the empty body to one byte short. Each logs one malformed
  // error, so the count equals the full length.
  for (size_t length = 0; length < good.size(); ++length) {
    receive(0, kOwn, kPeer, QUILMSG_GET, Bytes(good.begin(), good.begin() + static_cast<long>(length)));
  }
  EXPECT_EQ(errorCount(QUILERR_BODY_MALFORMED), good.size());
  QUILADDR_SetFilterHook([](const QuilAddress*, uint8_t) -> uint8_t { return 1; });
  // The body is complete this time, so only the target address can keep the GET from being
  // answered. The final check covers the short bodies too, since no frame may have been sent at
  // all.
  const QuilAddress everyone = {0x7F, 0, 1};
  receive(0, everyone, kPeer, QUILMSG_GET, good);
  EXPECT_TRUE(sentFrames().empty());
}

TEST_F(GetTest, OwnGetEndsWithTheAnsweringSet) {
  const PATH local = pathOf({3});
  const PATH remote = pathOf({4, 4});
  const QuilPathPair pair = {&remote, &local};
  ASSERT_EQ(QUILGET_Send(QUILGET_ANSWER_SET, &pair, 0xFFFF, 2, &kPeer), 0);
  std::vector<SentFrame> gets = sentOfType(QUILMSG_GET);
  ASSERT_EQ(gets.size(), 1u);
  EXPECT_EQ(gets[0].port, 2);
  EXPECT_EQ(gets[0].target, kPeer);
  EXPECT_EQ(gets[0].body, getBody(remote, local, QUILGET_ANSWER_SET, 0xFFFF));
  EXPECT_EQ(awaitingSlots(), 1);
  EXPECT_EQ(QUILXACT_Busy(&kPeer), 0);

  // The peer's SET names our local path as destination and the requested path as source. It does
  // three things at once: stores 123, ends the GET, and is itself acknowledged.
  receive(2, kOwn, kPeer, QUILMSG_SET, setBody(local, remote, 0, 1, {123}));
  EXPECT_EQ(msgtree::state().byte, 123);
  EXPECT_EQ(awaitingSlots(), 0);
  EXPECT_EQ(sentOfType(QUILMSG_ACK).back().body, ackBody(QUILACK_SEGMENT));
  // Ten times the 50-tick time-out passes, so a GET still waiting would have been resent.
  advanceTicks(500);
  EXPECT_EQ(sentOfType(QUILMSG_GET).size(), 1u);
  EXPECT_EQ(hookLog().getFailed, 0);
}

TEST_F(GetTest, UnansweredGetIsRetriedThenFails) {
  QUILXACT_SetRetries(2);
  const PATH local = pathOf({3});
  const PATH remote = pathOf({4});
  const QuilPathPair pair = {&remote, &local};
  ASSERT_EQ(QUILGET_Send(3, &pair, 0, 0, &kPeer), 0);
  // The peer has nobody for type 3 and says so under our own address, so the
  // GET finds no transaction for that answer and runs into its time-out.
  receive(0, kOwn, kOwn, QUILMSG_ACK, ackBody(QUILACK_NO_RESPONDER));
  // With two retries the GET goes out at 0, 50 and 100 ticks, three frames in all. The failure
  // comes only when the last one has also waited its 50 ticks, at 150.
  advanceTicks(100);
  EXPECT_EQ(sentOfType(QUILMSG_GET).size(), 3u);
  EXPECT_EQ(hookLog().getFailed, 0);
  advanceTicks(50);
  EXPECT_EQ(hookLog().getFailed, 1);
  EXPECT_TRUE(QUILPATH_Equal(&hookLog().lastCursorPath, &local));
  EXPECT_EQ(errorCount(QUILERR_GET_RETRIES), 1u);
  EXPECT_EQ(awaitingSlots(), 0);
}

TEST_F(GetTest, RefusalFromThePeerEndsTheGet) {
  const PATH local = pathOf({3});
  const QuilPathPair pair = {&kRemote, &local};
  ASSERT_EQ(QUILGET_Send(3, &pair, 0, 0, &kPeer), 0);
  // The same kind as in the retry test, but sent from the peer's address, so it finds the GET and
  // ends it at once as refused, not failed.
  receive(0, kOwn, kPeer, QUILMSG_ACK, ackBody(QUILACK_NO_RESPONDER));
  EXPECT_EQ(hookLog().getRefused, 1);
  EXPECT_EQ(awaitingSlots(), 0);
}

// A SET from the peer that happens to name the PATH of an acknowledged SET
// of ours is no answer to it: only a GET is ended that way.
TEST_F(GetTest, OnlyAGetIsEndedByAnIncomingSet) {
  const QuilPathPair pair = {&kRemote, &kByte};
  ASSERT_EQ(QUILSET_SendTo(&pair, nullptr, 0, &kPeer, 0), 0);
  // Both paths match the pending SET's pair exactly, so only the kind of transaction can tell them
  // apart. The slot stays until the segment acknowledgement arrives.
  receive(0, kOwn, kPeer, QUILMSG_SET, setBody(kByte, kRemote, 0, 1, {7}));
  EXPECT_EQ(awaitingSlots(), 1);
  receive(0, kOwn, kPeer, QUILMSG_ACK, ackBody(QUILACK_SEGMENT));
  EXPECT_EQ(hookLog().done, 1);
}

TEST_F(GetTest, UnacknowledgedGetIsSentOnceAndNeverFails) {
  const QuilAddress keypads = {0, 0, 0x7D};
  const QuilPathPair pair = {&kRemote, &kByte};
  ASSERT_EQ(QUILGET_Send(QUILGET_ANSWER_SET, &pair, 0, 0, &keypads), 0);
  // Long enough for twenty time-outs of 50 ticks, so a GET sent to this address with a retry timer
  // would show up as a second frame or a failure.
  advanceTicks(1000);
  EXPECT_EQ(sentOfType(QUILMSG_GET).size(), 1u);
  EXPECT_EQ(hookLog().getFailed, 0);
  EXPECT_TRUE(loggedErrorCodes().empty());
}

}  // namespace
