// SET messages: segmentation and acknowledgement of sends, the receiver with
// its acknowledgements, offsets and checks of every body field, and SETs
// applied to this program's own objects.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "MessageTestSupport.h"
#include "QuilErrors.h"
#include "QuilMessage.h"
#include "QuilSet.h"
#include "QuilTransaction.h"
#include "RecordingErrorLog.h"
#include "Timer.h"

namespace {

// SET traffic is driven from both sides. The sending tests start a transfer, read the captured
// frames and play the peer by feeding acknowledgements or by letting ticks pass; the receiving
// tests feed SET bodies and look at the object tree, the acknowledgements and the logged errors.
// Both lean on shared state: the tree's values, the hook log and the table of transaction slots.
// An acknowledged send holds its slot until the last acknowledgement, a failure or a forced
// release, so the order of sends and acknowledgements decides what may go out next.
const PATH kRemote = pathOf({7, 1});
const PATH kBigPath = pathOf({2});
// The destination PATH comes first, the source PATH second: the value is read from the local
// object and meant for the peer's.
const QuilPathPair kBigPair = {&kRemote, &kBigPath};

// Copies a slice of the object's present content. The caller keeps from + count within the object,
// since nothing here checks it.
Bytes bigBytes(uint16_t from, uint16_t count) {
  const uint8_t* big = msgtree::state().big;
  return Bytes(big + from, big + from + count);
}

class SetSendTest : public MessageTest {};

TEST_F(SetSendTest, LongValueGoesOutInSegmentsEachAfterTheAcknowledgementOfTheLast) {
  // Null data with length 0 makes the engine read the value from the source object. The last two
  // arguments are the port and whether acknowledgements are wanted.
  ASSERT_EQ(QUILSET_Send(&kBigPair, nullptr, 0, &kPeer, 1, 1), 0);
  // The object's 600 bytes in segments of 256: 256 + 256 + 88.
  const uint16_t lengths[] = {256, 256, 88};
  for (uint16_t packet = 0; packet < 3; ++packet) {
    std::vector<SentFrame> sets = sentOfType(QUILMSG_SET);
    // Exactly packet + 1 frames: before the first acknowledgement only packet 0 may be out, before
    // the second only packets 0 and 1.
    ASSERT_EQ(sets.size(), packet + 1u) << "packet " << packet << " waits for the acknowledgement";
    const SentFrame& frame = sets.back();
    EXPECT_TRUE(frame.wellFormed);
    EXPECT_EQ(frame.port, 1);
    EXPECT_EQ(frame.target, kPeer);
    EXPECT_EQ(frame.source, kOwn);
    SetFields fields = parseSetBody(frame.body);
    EXPECT_TRUE(QUILPATH_Equal(&fields.destination, &kRemote));
    EXPECT_TRUE(QUILPATH_Equal(&fields.source, &kBigPath));
    EXPECT_EQ(fields.number, packet);
    EXPECT_EQ(fields.count, 3);
    EXPECT_EQ(fields.length, lengths[packet]);
    EXPECT_EQ(fields.data, bigBytes(static_cast<uint16_t>(packet * 256), lengths[packet]));
    // One slot serves the whole value, and the done hook must stay silent until the third
    // acknowledgement.
    EXPECT_EQ(awaitingSlots(), 1);
    EXPECT_EQ(hookLog().done, 0);
    receive(1, kOwn, kPeer, QUILMSG_ACK, ackBody(QUILACK_SEGMENT));
  }
  EXPECT_EQ(sentOfType(QUILMSG_SET).size(), 3u);
  EXPECT_EQ(hookLog().sent, 1);
  // Three packets give two segment calls and one done call.
  EXPECT_EQ(hookLog().segments, 2);
  EXPECT_EQ(hookLog().done, 1);
  EXPECT_TRUE(QUILPATH_Equal(&hookLog().lastCursorPath, &kBigPath));
  EXPECT_EQ(awaitingSlots(), 0);
  EXPECT_EQ(hookLog().ended, std::vector<uint32_t>{QUILADDR_ToNumber(kPeer)});
}

TEST_F(SetSendTest, UnacknowledgedLongValueGoesOutAtOnceAndIsDoneOnce) {
  // With 0 as the last argument all three segments leave within this one call, and no slot stays
  // behind.
  ASSERT_EQ(QUILSET_Send(&kBigPair, nullptr, 0, &kPeer, 2, 0), 0);
  std::vector<SentFrame> sets = sentOfType(QUILMSG_SET);
  ASSERT_EQ(sets.size(), 3u);
  Bytes joined;
  for (uint16_t packet = 0; packet < 3; ++packet) {
    SetFields fields = parseSetBody(sets[packet].body);
    EXPECT_EQ(fields.number, packet);
    EXPECT_EQ(fields.count, 3);
    joined.insert(joined.end(), fields.data.begin(), fields.data.end());
  }
  // Joining the segments shows that no byte is lost or doubled at the borders 256 and 512.
  EXPECT_EQ(joined, bigBytes(0, msgtree::kBigSize));
  EXPECT_EQ(hookLog().done, 1);
  EXPECT_EQ(awaitingSlots(), 0);
}

// A buffer longer than one segment: every segment comes from the buffer and
// nothing is read past its end (the buffer is exactly its length, so a
// sanitizer build catches any overrun).
TEST_F(SetSendTest, BufferLongerThanOneSegmentIsSentFromTheBufferAlone) {
  // 300 bytes split into a full segment of 256 and a rest of 44.
  const uint16_t length = 300;
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[length]);
  for (uint16_t i = 0; i < length; ++i) buffer[i] = static_cast<uint8_t>(i);
  // The pair still names the big object as source, but its PATH only travels in the body; the data
  // comes from the buffer.
  ASSERT_EQ(QUILSET_SendTo(&kBigPair, buffer.get(), length, &kPeer, 0), 0);
  // The second segment goes out from within this acknowledgement.
  receive(0, kOwn, kPeer, QUILMSG_ACK, ackBody(QUILACK_SEGMENT));
  std::vector<SentFrame> sets = sentOfType(QUILMSG_SET);
  ASSERT_EQ(sets.size(), 2u);
  SetFields first = parseSetBody(sets[0].body);
  SetFields second = parseSetBody(sets[1].body);
  EXPECT_EQ(first.count, 2);
  // The first segment holds 0xF0, 0xF1 and 0xF7, which travel escaped.
  EXPECT_TRUE(sets[0].wellFormed);
  EXPECT_EQ(first.data, Bytes(buffer.get(), buffer.get() + 256));
  EXPECT_EQ(second.number, 1);
  EXPECT_EQ(second.length, 44);
  EXPECT_EQ(second.data, Bytes(buffer.get() + 256, buffer.get() + length));
  receive(0, kOwn, kPeer, QUILMSG_ACK, ackBody(QUILACK_SEGMENT));
  EXPECT_EQ(hookLog().done, 1);
  EXPECT_EQ(awaitingSlots(), 0);
}

TEST_F(SetSendTest, SetToASpecialKeypadIsNeverAcknowledged) {
  const QuilAddress keypads = {0, 0, 0x7D};
  const uint8_t value = 9;
  ASSERT_EQ(QUILSET_SendTo(&kBigPair, &value, 1, &keypads, 0), 0);
  EXPECT_EQ(sentOfType(QUILMSG_SET).size(), 1u);
  // With no acknowledgement to wait for, the send counts as done as soon as its frame is out.
  EXPECT_EQ(awaitingSlots(), 0);
  EXPECT_EQ(hookLog().done, 1);
  EXPECT_EQ(hookLog().sent, 1);
}

TEST_F(SetSendTest, UnansweredSetIsRetriedEveryHalfSecondThenFails) {
  // Three retries mean four frames in all: the first send and three resends.
  QUILXACT_SetRetries(3);
  const uint8_t value = 1;
  ASSERT_EQ(QUILSET_SendTo(&kBigPair, &value, 1, &kPeer, 0), 0);
  // Sent at 0, 500, 1000 and 1500 ms; failed at 2000 ms.
  for (unsigned expected = 2; expected <= 4; ++expected) {
    // A tick is 10 ms, so the time-out of 500 ms falls on the 50th tick: nothing may go out on the
    // 49th.
    advanceTicks(49);
    EXPECT_EQ(sentOfType(QUILMSG_SET).size(), expected - 1);
    advanceTicks(1);
    EXPECT_EQ(sentOfType(QUILMSG_SET).size(), expected);
  }
  const std::vector<SentFrame> sets = sentOfType(QUILMSG_SET);
  // A resend must carry the same body, packet number included, so that the peer sees the same
  // segment again.
  for (const SentFrame& resent : sets) EXPECT_EQ(resent.body, sets.front().body);
  // The fourth frame gets its full 50 ticks too; the failure comes only at tick 200.
  advanceTicks(49);
  EXPECT_EQ(hookLog().failed, 0);
  EXPECT_EQ(errorCount(QUILERR_ACK_RETRIES), 0u);
  advanceTicks(1);
  EXPECT_EQ(hookLog().failed, 1);
  EXPECT_EQ(errorCount(QUILERR_ACK_RETRIES), 1u);
  EXPECT_EQ(awaitingSlots(), 0);
  // Ten more time-out periods show that a failed transaction neither resends nor reports its
  // failure twice.
  advanceTicks(500);
  EXPECT_EQ(sentOfType(QUILMSG_SET).size(), 4u);
  EXPECT_EQ(hookLog().failed, 1);
}

TEST_F(SetSendTest, BusyAcknowledgementDelaysTheTimeOutAndRestoresTheRetries) {
  QUILXACT_SetRetries(3);
  const uint8_t value = 1;
  ASSERT_EQ(QUILSET_SendTo(&kBigPair, &value, 1, &kPeer, 0), 0);
  advanceTicks(100);  // two resends: one retry left
  ASSERT_EQ(sentOfType(QUILMSG_SET).size(), 3u);
  // 3000 ms are 300 ticks, counted from this acknowledgement and replacing the usual 50.
  receive(0, kOwn, kPeer, QUILMSG_ACK, busyAckBody(3000));
  advanceTicks(299);
  EXPECT_EQ(sentOfType(QUILMSG_SET).size(), 3u);
  EXPECT_EQ(awaitingSlots(), 1);
  advanceTicks(1);
  EXPECT_EQ(sentOfType(QUILMSG_SET).size(), 4u);
  // All three retries again, then the failure.
  advanceTicks(100);
  // The resend after the pause was the first of three restored retries, and two more make six
  // frames. Had the old count been kept, its single retry would be spent and the failure would
  // have come after 50 of these ticks.
  EXPECT_EQ(sentOfType(QUILMSG_SET).size(), 6u);
  EXPECT_EQ(hookLog().failed, 0);
  advanceTicks(50);
  EXPECT_EQ(hookLog().failed, 1);
  EXPECT_EQ(awaitingSlots(), 0);
}

// Every failure of a send releases its slot: the next acknowledged send to
// the same target goes out without waiting.
TEST_F(SetSendTest, EveryFailedSendReleasesItsSlot) {
  const PATH tooLong = [] {
    PATH path{};
    path.NumLevels = 21;
    return path;
  }();
  const PATH absent = pathOf({10});
  const PATH lead = pathOf({5});
  const PATH refusing = pathOf({7});
  // Sent with a segment size of 500, this data is not split and does not fit one frame; at 256 it
  // would go out in two.
  const std::vector<uint8_t> wide(500, 0x11);
  // Each case breaks one step of a send. A leadOut of 255 makes the lead byte unavailable, 0x5A is
  // an ordinary one, and an error of 0 leaves the log unchecked.
  struct Case {
    const char* name;
    const PATH* source;
    const uint8_t* data;
    uint16_t length;
    uint16_t segmentSize;
    int leadOut;
    uint8_t portResult;
    uint8_t expected;
    uint8_t error;
  } cases[] = {
      {"source PATH too long", &tooLong, nullptr, 0, 256, 0x5A, 1, QUILSET_HEADER_FAILED, QUILERR_PATH_COPY},
      {"source object absent", &absent, nullptr, 0, 256, 0x5A, 1, QUILSET_SOURCE_ABSENT, QUILERR_SET_SOURCE_ABSENT},
      {"frame full", &kBigPath, wide.data(), 500, 500, 0x5A, 1, QUILSET_FRAME_FULL, QUILERR_TX_DATA_FULL},
      {"lead byte unavailable", &lead, nullptr, 0, 256, 255, 1, QUILSET_LEAD_BYTE_FAILED, QUILERR_LEAD_BYTE_UNAVAILABLE},
      {"object read refused", &refusing, nullptr, 0, 256, 0x5A, 1, QUILSET_READ_FAILED, QUILERR_OBJECT_READ},
      {"port refuses", &kBigPath, nullptr, 0, 256, 0x5A, 0, QUILSET_SEND_FAILED, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one test, so the error log and the ended list start afresh for each.
    recordErrorCodes();
    hookLog().ended.clear();
    QUILXACT_SetSegmentSize(c.segmentSize);
    msgtree::state().leadOut = c.leadOut;
    sendResult(0) = c.portResult;
    const QuilPathPair pair = {&kRemote, c.source};
    EXPECT_EQ(QUILSET_Send(&pair, c.data, c.length, &kPeer, 0, 1), c.expected);
    if (c.error != 0) {
      EXPECT_EQ(errorCount(c.error), 1u);
    }
    EXPECT_EQ(awaitingSlots(), 0);
    // The ended hook runs once for a failed send too, although the sent hook does not run at all.
    EXPECT_EQ(hookLog().ended.size(), 1u);
    EXPECT_EQ(hookLog().sent, 0);

    sendResult(0) = 1;
    QUILXACT_SetSegmentSize(256);
    // A slot still held for this peer would make the next send poll, which shows in the round
    // count.
    unsigned roundsBefore = pollRounds();
    const uint8_t value = 1;
    EXPECT_EQ(QUILSET_SendTo(&kBigPair, &value, 1, &kPeer, 0), 0);
    EXPECT_EQ(pollRounds(), roundsBefore) << "the next send did not have to wait";
    // Frees the slot again, so that the next case starts with none taken.
    receive(0, kOwn, kPeer, QUILMSG_ACK, ackBody(QUILACK_SEGMENT));
    // The good send raised this count, and the next case expects 0 after its failure.
    hookLog().sent = 0;
  }
}

TEST_F(SetSendTest, SecondSetToABusyTargetWaitsOneSecondThenForcesTheFirstFree) {
  const uint8_t value = 1;
  ASSERT_EQ(QUILSET_SendTo(&kBigPair, &value, 1, &kPeer, 0), 0);
  ASSERT_EQ(QUILSET_SendTo(&kBigPair, &value, 1, &kPeer, 0), 0);
  // One tick per round: the bus was polled through the whole second, and the
  // first SET's time-out resent it once meanwhile.
  EXPECT_GE(pollRounds(), 100u);
  // At one tick per round, 100 rounds are the full second; the upper bound shows that the sender
  // waits only once.
  EXPECT_LT(pollRounds(), 110u);
  EXPECT_EQ(sentOfType(QUILMSG_SET).size(), 4u);
  // The first transaction is ended by force, which runs the ended hook but does not count as a
  // failure. The slot still awaiting belongs to the second SET.
  EXPECT_EQ(hookLog().ended, std::vector<uint32_t>{QUILADDR_ToNumber(kPeer)});
  EXPECT_EQ(hookLog().failed, 0);
  EXPECT_EQ(awaitingSlots(), 1);
}

TEST_F(SetSendTest, AnAcknowledgementArrivingWhileTheSenderWaitsLetsItGoOn) {
  const uint8_t value = 1;
  ASSERT_EQ(QUILSET_SendTo(&kBigPair, &value, 1, &kPeer, 0), 0);
  // The script takes over what happens in a polling round, so it has to tick the clock itself.
  pollScript() = [](unsigned round) {
    TIMER_Tick();
    // The acknowledgement comes in on port 1 although the SET left on port 0; it is matched all
    // the same.
    if (round == 5) receive(1, kOwn, kPeer, QUILMSG_ACK, ackBody(QUILACK_SEGMENT));
  };
  ASSERT_EQ(QUILSET_SendTo(&kBigPair, &value, 1, &kPeer, 0), 0);
  // Rounds count from 0, so an acknowledgement in round 5 ends the wait after six rounds.
  EXPECT_EQ(pollRounds(), 6u);
  EXPECT_EQ(hookLog().done, 1);
  EXPECT_EQ(sentOfType(QUILMSG_SET).size(), 2u);
}

TEST_F(SetSendTest, SlotExhaustionGivesUpAfterOneSecondAndRecovers) {
  const uint8_t value = 1;
  for (uint8_t i = 0; i < QUIL_XACT_COUNT; ++i) {
    // Every target is different, because a second send to the same one would wait for its slot
    // instead of taking another.
    const QuilAddress target = {1, 1, static_cast<uint8_t>(10 + i)};
    ASSERT_EQ(QUILSET_SendTo(&kBigPair, &value, 1, &target, 0), 0);
  }
  ASSERT_EQ(awaitingSlots(), QUIL_XACT_COUNT);
  const QuilAddress another = {1, 1, 99};
  // A full table is handled unlike a busy target: no other target's transaction is forced out, and
  // the send gives up after its wait.
  EXPECT_EQ(QUILSET_SendTo(&kBigPair, &value, 1, &another, 0), QUILSET_NO_SLOT);
  EXPECT_GE(pollRounds(), 100u);
  EXPECT_EQ(awaitingSlots(), QUIL_XACT_COUNT);

  // One answer frees a slot: the next send goes out at once.
  const QuilAddress answered = {1, 1, 13};
  receive(0, kOwn, answered, QUILMSG_ACK, ackBody(QUILACK_SEGMENT));
  unsigned roundsBefore = pollRounds();
  EXPECT_EQ(QUILSET_SendTo(&kBigPair, &value, 1, &another, 0), 0);
  EXPECT_EQ(pollRounds(), roundsBefore);
  EXPECT_EQ(sentOfType(QUILMSG_SET).back().target, another);

  // Unanswered, the table empties itself through the time-outs.
  advanceTicks(8 * 50);
  EXPECT_EQ(awaitingSlots(), 0);
  // The acknowledged send is not among the failures, but the one that took its slot is, so the
  // count equals the table size again.
  EXPECT_EQ(hookLog().failed, QUIL_XACT_COUNT);
}

TEST_F(SetSendTest, SetToALocalKeypadIsAppliedHere) {
  const QuilAddress local = {0, 0, 0x73};
  const PATH byte = pathOf({3});
  const PATH constant = pathOf({4});
  const PATH absent = pathOf({10});
  const uint8_t value = 77;
  const QuilPathPair toByte = {&byte, &byte};
  // The value is written before the call returns, so the result already tells whether the object
  // took it.
  EXPECT_EQ(QUILSET_SendTo(&toByte, &value, 1, &local, 0), QUILSET_OK);
  EXPECT_EQ(msgtree::state().byte, 77);
  const QuilPathPair toConst = {&constant, &constant};
  EXPECT_EQ(QUILSET_SendTo(&toConst, &value, 1, &local, 0), QUILSET_LOCAL_REFUSED);
  const QuilPathPair toAbsent = {&absent, &absent};
  EXPECT_EQ(QUILSET_SendTo(&toAbsent, &value, 1, &local, 0), QUILSET_SOURCE_ABSENT);
  // Without data the source object's value goes into the destination object.
  const PATH small = pathOf({9});
  const PATH lead = pathOf({5});
  const QuilPathPair copy = {&small, &lead};
  // With null data the eight bytes of the lead object are copied into the small one.
  EXPECT_EQ(QUILSET_SendTo(&copy, nullptr, 0, &local, 0), QUILSET_OK);
  EXPECT_EQ(0, std::memcmp(msgtree::state().small, msgtree::state().lead, 8));
  // None of these calls may put a frame on a port, the refused ones included.
  EXPECT_TRUE(sentFrames().empty());
}

TEST_F(SetSendTest, WaitForAnIdlePathEndsWhenItsTransactionEnds) {
  const PATH local = pathOf({3});
  const QuilPathPair pair = {&kRemote, &local};
  // No transaction concerns this PATH, so the wait succeeds without polling once.
  EXPECT_EQ(QUILXACT_Wait(&local), 1);
  EXPECT_EQ(pollRounds(), 0u);
  // The local PATH is the source of this send, and that is what the wait looks for.
  ASSERT_EQ(QUILSET_SendTo(&pair, nullptr, 0, &kPeer, 0), 0);
  pollScript() = [](unsigned round) {
    if (round == 3) receive(0, kOwn, kPeer, QUILMSG_ACK, ackBody(QUILACK_SEGMENT));
  };
  EXPECT_EQ(QUILXACT_Wait(&local), 1);
  EXPECT_EQ(pollRounds(), 4u);
  ASSERT_EQ(QUILSET_SendTo(&pair, nullptr, 0, &kPeer, 0), 0);
  pollScript() = nullptr;  // the clock stands still: the transaction never ends
  // The wait is limited by rounds and not by time, so it ends with 0 even though no tick comes.
  EXPECT_EQ(QUILXACT_Wait(&local), 0);
  // The round count runs on through the test: 4 from the wait before, then the whole limit.
  EXPECT_EQ(pollRounds(), 4u + QUIL_IDLE_WAIT_ROUNDS);
}

class SetReceiveTest : public MessageTest {};

// A later packet lands at its number times the first segment's length: 1 x 200 = 200, not at the
// 256 this engine uses for its own sends. Each write notes how many acknowledgements had gone out
// by then; 1 and 2 show that the acknowledgement goes first.
TEST_F(SetReceiveTest, AcknowledgesBeforeWritingAndPlacesLaterPacketsAfterTheFirstSegment) {
  const Bytes first(200, 0x31);
  const Bytes second(50, 0x32);
  receive(2, kOwn, kPeer, QUILMSG_SET, setBody(kBigPath, kRemote, 0, 2, first));
  receive(2, kOwn, kPeer, QUILMSG_SET, setBody(kBigPath, kRemote, 1, 2, second));
  const std::vector<msgtree::Write>& writes = msgtree::state().bigWrites;
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0].offset, 0);
  EXPECT_EQ(writes[0].length, 200);
  EXPECT_EQ(writes[0].acksSentBefore, 1u);
  EXPECT_EQ(writes[1].offset, 200);
  EXPECT_EQ(writes[1].length, 50);
  EXPECT_EQ(writes[1].acksSentBefore, 2u);
  EXPECT_EQ(msgtree::state().big[199], 0x31);
  EXPECT_EQ(msgtree::state().big[200], 0x32);
  // The first byte behind the second packet keeps its starting pattern: 1751 cut to eight bits is
  // 215.
  EXPECT_EQ(msgtree::state().big[250], static_cast<uint8_t>(250 * 7 + 1));
  std::vector<SentFrame> acks = sentOfType(QUILMSG_ACK);
  ASSERT_EQ(acks.size(), 2u);
  EXPECT_EQ(acks[0].port, 2);
  EXPECT_EQ(acks[0].target, kPeer);
  EXPECT_EQ(acks[0].source, kOwn);
  EXPECT_EQ(acks[0].body, ackBody(QUILACK_SEGMENT));
  EXPECT_EQ(hookLog().receivedNumbers, (std::vector<uint16_t>{0, 1}));
}

TEST_F(SetReceiveTest, AbsentRefusedAndUnacknowledgedTargets) {
  const PATH absent = pathOf({10});
  const PATH refusing = pathOf({7});
  receive(0, kOwn, kPeer, QUILMSG_SET, setBody(absent, kRemote, 0, 1, {1}));
  ASSERT_EQ(sentOfType(QUILMSG_ACK).size(), 1u);
  EXPECT_EQ(sentOfType(QUILMSG_ACK)[0].body, ackBody(QUILACK_NO_OBJECT));

  receive(0, kOwn, kPeer, QUILMSG_SET, setBody(refusing, kRemote, 0, 1, {1}));
  // The acknowledgement left before the object refused the write, so the peer is told of success
  // and the refusal shows only in the local log.
  EXPECT_EQ(sentOfType(QUILMSG_ACK).back().body, ackBody(QUILACK_SEGMENT));
  EXPECT_EQ(errorCount(QUILERR_SET_REFUSED), 1u);

  // A frame to a special address is taken but never acknowledged.
  QUILADDR_SetFilterHook([](const QuilAddress*, uint8_t) -> uint8_t { return 1; });
  const QuilAddress everyone = {0, 0, 0x7D};
  receive(0, everyone, kPeer, QUILMSG_SET, setBody(absent, kRemote, 0, 1, {1}));
  EXPECT_EQ(errorCount(QUILERR_SET_NO_OBJECT), 1u);
  receive(0, everyone, kPeer, QUILMSG_SET, setBody(pathOf({3}), kRemote, 0, 1, {99}));
  EXPECT_EQ(msgtree::state().byte, 99);
  // Both acknowledgements belong to the first two frames; the special address added none, even for
  // the value that was written.
  EXPECT_EQ(sentOfType(QUILMSG_ACK).size(), 2u);
}

TEST_F(SetReceiveTest, LeadByteOfTheFirstPacketGoesToTheObject) {
  const PATH lead = pathOf({5});
  receive(0, kOwn, kPeer, QUILMSG_SET, setBody(lead, kRemote, 0, 1, {1, 2, 3}, 0x44));
  EXPECT_EQ(msgtree::state().leadsSet, Bytes{0x44});
  EXPECT_EQ(Bytes(msgtree::state().lead, msgtree::state().lead + 3), (Bytes{1, 2, 3}));
  // 255 makes the object refuse the lead byte. The data is then dropped as well, so the first byte
  // stays 1 and does not become 9.
  msgtree::state().leadSetResult = 255;
  receive(0, kOwn, kPeer, QUILMSG_SET, setBody(lead, kRemote, 0, 1, {9}, 0x45));
  EXPECT_EQ(errorCount(QUILERR_LEAD_BYTE_REFUSED), 1u);
  EXPECT_EQ(msgtree::state().lead[0], 1);
}

// Every field is checked against the frame: nothing is written, nothing is
// acknowledged, and the error tells why.
TEST_F(SetReceiveTest, ShortOrInconsistentBodiesAreDropped) {
  const PATH byte = pathOf({3});
  const PATH lead = pathOf({5});
  const Bytes good = setBody(byte, kRemote, 0, 1, {7});
  Bytes tooLongPath = good;
  // The first byte of a body is the id count of the destination PATH, here one above the limit of
  // 20.
  tooLongPath[0] = 21;
  // Behind the segment at most one extra byte may follow, and only in a first packet for an object
  // that takes a lead byte; there it must not be missing.
  struct Case {
    const char* name;
    Bytes body;
    uint8_t error;
  } cases[] = {
      {"empty", {}, QUILERR_BODY_MALFORMED},
      {"ids missing", Bytes{3, 1}, QUILERR_BODY_MALFORMED},
      {"no source PATH", pathBytes(byte), QUILERR_BODY_MALFORMED},
      {"half a packet number", concat({pathBytes(byte), pathBytes(kRemote), Bytes{0}}), QUILERR_BODY_MALFORMED},
      {"no segment length", concat({pathBytes(byte), pathBytes(kRemote), u16Bytes(0), u16Bytes(1)}),
       QUILERR_BODY_MALFORMED},
      {"segment longer than the data", Bytes(good.begin(), good.end() - 1), QUILERR_BODY_MALFORMED},
      {"two bytes more than the segment", concat({good, Bytes{1, 2}}), QUILERR_BODY_MALFORMED},
      {"one byte more in a later packet", concat({setBody(byte, kRemote, 1, 2, {7}), Bytes{1}}),
       QUILERR_BODY_MALFORMED},
      {"one byte more for an object without a lead byte", concat({good, Bytes{1}}), QUILERR_BODY_MALFORMED},
      {"lead byte missing", setBody(lead, kRemote, 0, 1, {1, 2}), QUILERR_BODY_MALFORMED},
      {"PATH of 21 ids", tooLongPath, QUILERR_PATH_TOO_LONG},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty log for each case lets the comparison demand exactly one code.
    recordErrorCodes();
    receive(0, kOwn, kPeer, QUILMSG_SET, c.body);
    EXPECT_EQ(loggedErrorCodes(), Bytes{c.error});
  }
  // 5 is the starting value; the well-formed body would have written 7.
  EXPECT_EQ(msgtree::state().byte, 5);
  EXPECT_TRUE(msgtree::state().leadsSet.empty());
  EXPECT_TRUE(sentFrames().empty());
  EXPECT_TRUE(hookLog().receivedNumbers.empty());
}

// A peer's later packets land at packet number x the first segment's length:
// inside the object they are written, beyond it refused, and an offset that
// does not fit 16 bits is no offset at all.
TEST_F(SetReceiveTest, LaterPacketsStayWithinTheObject) {
  const PATH small = pathOf({9});
  uint8_t* bytes = msgtree::state().small;
  // The object holds 8 bytes. Packet 0 fills offsets 0 to 4; packet 1 would cover 5 to 9 and is
  // refused as a whole, so the last three bytes stay 0.
  receive(0, kOwn, kPeer, QUILMSG_SET, setBody(small, kRemote, 0, 3, {1, 2, 3, 4, 5}));
  receive(0, kOwn, kPeer, QUILMSG_SET, setBody(small, kRemote, 1, 3, {6, 7, 8, 9, 10}));
  EXPECT_EQ(Bytes(bytes, bytes + 8), (Bytes{1, 2, 3, 4, 5, 0, 0, 0}));
  EXPECT_EQ(errorCount(QUILERR_SET_REFUSED), 1u);
  // A new packet 0 replaces the remembered segment length: packet 1 now starts at 4 and ends
  // exactly at 8.
  receive(0, kOwn, kPeer, QUILMSG_SET, setBody(small, kRemote, 0, 2, {11, 12, 13, 14}));
  receive(0, kOwn, kPeer, QUILMSG_SET, setBody(small, kRemote, 1, 2, {15, 16, 17, 18}));
  EXPECT_EQ(Bytes(bytes, bytes + 8), (Bytes{11, 12, 13, 14, 15, 16, 17, 18}));
  // The size check holds for a first packet too: 200 bytes at offset 0 do not fit.
  receive(0, kOwn, kPeer, QUILMSG_SET, setBody(small, kRemote, 0, 2, Bytes(200, 1)));
  EXPECT_EQ(errorCount(QUILERR_SET_REFUSED), 2u);
  const PATH big = pathOf({2});
  receive(0, kOwn, kPeer, QUILMSG_SET, setBody(big, kRemote, 0, 2, Bytes(256, 1)));
  recordErrorCodes();
  // 300 x 256 = 76800 is above 65535. Cut to 16 bits it would pass for offset 11264, so the body
  // is rejected as malformed before any write.
  receive(0, kOwn, kPeer, QUILMSG_SET, setBody(big, kRemote, 300, 301, {1}));
  EXPECT_EQ(loggedErrorCodes(), Bytes{QUILERR_BODY_MALFORMED});
}

}  // namespace
