// A program whose senders never wait for a transaction slot: nothing polls
// or sleeps inside a send, an answer to an asker that has not acknowledged
// the last one waits apart for its slot and is dropped after the slot wait,
// the unacknowledged transaction keeps its retries, and no asker can take
// more than its share of the places. Answers hold only their share of the
// slots, so the program's own sends still go out whatever askers do. A
// program that lets overdue answers take over instead loses none of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <vector>

#include "MessageTestSupport.h"
#include "QuilAck.h"
#include "QuilAnswerQueue.h"
#include "QuilErrors.h"
#include "QuilEvents.h"
#include "QuilGet.h"
#include "QuilMessage.h"
#include "QuilSet.h"
#include "QuilTransaction.h"
#include "RecordingErrorLog.h"

namespace {

const PATH kByte = pathOf({3});
const PATH kAbsent = pathOf({10});

// The asker's PATH of its request i, so the answers show whose they are.
PATH askerPath(uint8_t i) { return pathOf({9, i}); }

struct Dropped {
  QuilAddress asker;
  PATH askerPath;
  PATH object;
};
std::vector<Dropped> dropped;

void recordDrop(const QuilAddress* asker, const QuilPathPair* answer) {
  dropped.push_back({*asker, *answer->target, *answer->source});
}

class AnswerQueueTest : public MessageTest {
 protected:
  void SetUp() override {
    MessageTest::SetUp();
    dropped.clear();
    QUILXACT_InstallHooks({QUILXACT_NEVER_WAIT, recordDrop, QUILXACT_DROP_OVERDUE});
  }

  static void get(const QuilAddress& asker, uint8_t request, const PATH& object = kByte) {
    receive(0, kOwn, asker, QUILMSG_GET,
            getBody(object, askerPath(request), QUILGET_ANSWER_SET, 0));
  }
  static void acknowledge(const QuilAddress& asker) {
    receive(0, kOwn, asker, QUILMSG_ACK, ackBody(QUILACK_SEGMENT));
  }
  // The requests whose answers went to asker, in the order sent (a resent
  // answer counts each time).
  static std::vector<uint8_t> answeredTo(const QuilAddress& asker) {
    std::vector<uint8_t> requests;
    for (const SentFrame& frame : sentOfType(QUILMSG_SET)) {
      if (frame.target == asker) requests.push_back(parseSetBody(frame.body).destination.levels[1]);
    }
    return requests;
  }
};

const QuilAddress kOther = {1, 2, 4};

TEST_F(AnswerQueueTest, AnswersToABusyAskerWaitInOrderWhileOthersAreAnswered) {
  get(kPeer, 1);
  get(kPeer, 2);
  get(kPeer, 3, kAbsent);  // gone by the time its turn comes
  EXPECT_EQ(answeredTo(kPeer), std::vector<uint8_t>{1});
  EXPECT_EQ(QUILANSWER_WaitingFor(&kPeer), 2);
  get(kOther, 7);
  EXPECT_EQ(answeredTo(kOther), std::vector<uint8_t>{7}) << "another asker waits for nobody";
  EXPECT_EQ(pollRounds(), 0u) << "a sender polled: it waited inside the send";

  acknowledge(kPeer);
  EXPECT_EQ(answeredTo(kPeer), std::vector<uint8_t>{1}) << "served at the next tick";
  advanceTicks(1);
  EXPECT_EQ(answeredTo(kPeer), (std::vector<uint8_t>{1, 2}));
  acknowledge(kPeer);
  advanceTicks(1);
  // The third one's object is gone: the GET is refused, as it would have
  // been at once.
  ASSERT_FALSE(sentOfType(QUILMSG_ACK).empty());
  EXPECT_EQ(sentOfType(QUILMSG_ACK).back().target, kPeer);
  EXPECT_EQ(sentOfType(QUILMSG_ACK).back().body, ackBody(QUILACK_NO_OBJECT));
  EXPECT_EQ(QUILANSWER_WaitingCount(), 0);
  EXPECT_TRUE(dropped.empty());
}

TEST_F(AnswerQueueTest, UnacknowledgedAnswerKeepsItsRetriesWhileTheNextIsDroppedAfterTheSlotWait) {
  get(kPeer, 1);
  get(kPeer, 2);
  advanceTicks(QUIL_SLOT_WAIT_TICKS - 1);
  EXPECT_TRUE(dropped.empty());
  EXPECT_EQ(QUILANSWER_WaitingFor(&kPeer), 1);
  advanceTicks(1);
  ASSERT_EQ(dropped.size(), 1u) << "the slot wait ran out";
  EXPECT_EQ(dropped[0].asker, kPeer);
  const PATH second = askerPath(2);
  EXPECT_TRUE(QUILPATH_Equal(&dropped[0].askerPath, &second));
  EXPECT_TRUE(QUILPATH_Equal(&dropped[0].object, &kByte));
  EXPECT_EQ(errorCount(QUILERR_GET_NOT_ANSWERED), 1u);
  EXPECT_EQ(QUILANSWER_WaitingCount(), 0);

  // The first answer was neither cut short nor given the slot of the second:
  // sent, retried five times every half second, then failed.
  advanceTicks((QUILXACT_GetRetries() + 1) * QUIL_ACK_TIMEOUT_TICKS - QUIL_SLOT_WAIT_TICKS);
  EXPECT_EQ(answeredTo(kPeer), std::vector<uint8_t>(1 + QUILXACT_GetRetries(), 1));
  EXPECT_EQ(hookLog().failed, 1);
  EXPECT_EQ(errorCount(QUILERR_ACK_RETRIES), 1u);
  EXPECT_EQ(awaitingSlots(), 0);
  EXPECT_EQ(pollRounds(), 0u);
}

TEST_F(AnswerQueueTest, AnAskerGetsAFewPlacesAndTheQueueIsBounded) {
  // One asker: its first answer holds its slot, a few more wait, the rest
  // are dropped at once.
  for (uint8_t i = 0; i <= QUIL_ANSWERS_PER_ASKER + 1; ++i) get(kPeer, i);
  EXPECT_EQ(QUILANSWER_WaitingFor(&kPeer), QUIL_ANSWERS_PER_ASKER);
  ASSERT_EQ(dropped.size(), 1u);
  const PATH last = askerPath(QUIL_ANSWERS_PER_ASKER + 1);
  EXPECT_TRUE(QUILPATH_Equal(&dropped[0].askerPath, &last));

  // More askers fill the queue; then even a first waiting answer has no place.
  uint8_t keypad = 10;
  while (QUILANSWER_WaitingCount() < QUIL_ANSWERS_WAITING_MAX) {
    const QuilAddress asker = {1, 2, keypad++};
    for (uint8_t i = 0; i <= QUIL_ANSWERS_PER_ASKER; ++i) get(asker, i);
  }
  EXPECT_EQ(QUILANSWER_WaitingCount(), QUIL_ANSWERS_WAITING_MAX);
  const QuilAddress late = {1, 2, keypad};
  get(late, 1);
  get(late, 2);
  EXPECT_EQ(answeredTo(late), std::vector<uint8_t>{1});
  EXPECT_EQ(QUILANSWER_WaitingFor(&late), 0);
  EXPECT_EQ(dropped.back().asker, late);
  EXPECT_EQ(errorCount(QUILERR_GET_NOT_ANSWERED), dropped.size());

  // Every wait runs out; nothing is left behind.
  advanceTicks(QUIL_SLOT_WAIT_TICKS);
  EXPECT_EQ(QUILANSWER_WaitingCount(), 0);
  EXPECT_EQ(pollRounds(), 0u);
}

TEST_F(AnswerQueueTest, SendersGiveUpAtOnceAndLeaveTheBusyTransactionAlone) {
  const PATH remote = pathOf({7, 1});
  const QuilPathPair pair = {&remote, &kByte};
  ASSERT_EQ(QUILSET_SendTo(&pair, nullptr, 0, &kPeer, 0), QUILSET_OK);
  EXPECT_EQ(QUILSET_SendTo(&pair, nullptr, 0, &kPeer, 0), QUILSET_NO_SLOT);
  EXPECT_EQ(QUILXACT_Wait(&kByte), 0) << "the path is still busy";
  EXPECT_EQ(pollRounds(), 0u);
  EXPECT_EQ(awaitingSlots(), 1);
  EXPECT_TRUE(hookLog().ended.empty()) << "the busy transaction was forced free";

  // With every slot awaiting, an unacknowledged message still goes out, at
  // once, and takes none of them.
  for (uint8_t i = 0; i < QUIL_XACT_COUNT - 1; ++i) {
    const QuilAddress target = {1, 1, static_cast<uint8_t>(10 + i)};
    ASSERT_EQ(QUILSET_SendTo(&pair, nullptr, 0, &target, 0), QUILSET_OK);
  }
  const QuilAddress special = {0, 0, 0x7D};
  EXPECT_EQ(QUILSET_SendTo(&pair, nullptr, 0, &special, 0), QUILSET_OK);
  ASSERT_FALSE(sentOfType(QUILMSG_SET).empty());
  EXPECT_EQ(sentOfType(QUILMSG_SET).back().target, special);
  const PATH display = pathOf({1, 1});
  const uint8_t text[] = {1, 2, 3};
  const QuilPathPair toDisplay = {&display, &display};
  EXPECT_EQ(QUILSET_SendEx(&toDisplay, text, sizeof text, &kOther, 0, 0), QUILSET_OK);
  EXPECT_EQ(sentOfType(QUILMSG_SET).back().target, kOther);
  const QuilEvent event = {480, 0, 0};
  EXPECT_EQ(QUILEVENT_SendTo(&toDisplay, &event, 1, 0, &kOther), QUIL_OK);
  EXPECT_EQ(sentOfType(QUILMSG_EVENT).size(), 1u);
  EXPECT_EQ(awaitingSlots(), QUIL_XACT_COUNT);
  EXPECT_EQ(pollRounds(), 0u);
}

// Ten askers that never acknowledge, or that hold their answers (ACK kind
// 8), own at most the answers' share of the slots; the program's own
// messages, acknowledged or not, still go out at once.
TEST_F(AnswerQueueTest, AnswersHoldOnlyTheirShareAndTheProgramsOwnSendsFindTheRest) {
  auto asker = [](uint8_t i) { return QuilAddress{1, 3, static_cast<uint8_t>(10 + i)}; };
  for (uint8_t i = 0; i < QUIL_XACT_COUNT; ++i) get(asker(i), 1);
  for (uint8_t i = 0; i < QUIL_XACT_COUNT; i += 2) {
    receive(0, kOwn, asker(i), QUILMSG_ACK, ackBody(QUILACK_HOLD));
  }
  EXPECT_EQ(QUILXACT_AnswersAwaiting(), QUIL_XACT_ANSWER_SLOTS);
  EXPECT_EQ(awaitingSlots(), QUIL_XACT_ANSWER_SLOTS);
  EXPECT_EQ(QUILANSWER_WaitingCount(), QUIL_XACT_OWN_SLOTS) << "the rest wait apart";

  const PATH remote = pathOf({7, 1});
  const QuilPathPair pair = {&remote, &kByte};
  for (uint8_t i = 0; i < QUIL_XACT_OWN_SLOTS; ++i) {
    const QuilAddress target = {1, 1, static_cast<uint8_t>(10 + i)};
    EXPECT_EQ(QUILSET_SendTo(&pair, nullptr, 0, &target, 0), QUILSET_OK) << int(i);
  }
  const QuilEvent event = {481, 0, 0};
  EXPECT_EQ(QUILEVENT_SendTo(&pair, &event, 1, 0, &kOther), QUIL_OK);
  EXPECT_EQ(sentOfType(QUILMSG_EVENT).size(), 1u);

  // An answer that ends makes room for a waiting one, within a tick.
  acknowledge(asker(1));
  advanceTicks(1);
  EXPECT_EQ(QUILANSWER_WaitingCount(), QUIL_XACT_OWN_SLOTS - 1);
  EXPECT_EQ(QUILXACT_AnswersAwaiting(), QUIL_XACT_ANSWER_SLOTS);
  EXPECT_EQ(pollRounds(), 0u);
}

// busmerl's choice: an answer that may wait no longer takes its asker's slot
// over instead of being dropped.
class AnswerTakeOverTest : public AnswerQueueTest {
 protected:
  void SetUp() override {
    AnswerQueueTest::SetUp();
    QUILXACT_InstallHooks({QUILXACT_NEVER_WAIT, recordDrop, QUILXACT_TAKE_OVER_OVERDUE});
  }
};

TEST_F(AnswerTakeOverTest, AnAskerThatAcknowledgesOnlyAfterItsBurstGetsEveryAnswerInOrder) {
  constexpr uint8_t kGets = 3 * QUIL_ANSWERS_WAITING_MAX;
  for (uint8_t i = 0; i < kGets; ++i) get(kPeer, i);
  EXPECT_EQ(QUILANSWER_WaitingCount(), QUIL_ANSWERS_WAITING_MAX);
  EXPECT_EQ(awaitingSlots(), 1) << "one answer at a time holds the asker's slot";
  for (int round = 0; round < kGets && QUILANSWER_WaitingCount() > 0; ++round) {
    acknowledge(kPeer);
    advanceTicks(1);
  }
  acknowledge(kPeer);
  std::vector<uint8_t> every(kGets);
  std::iota(every.begin(), every.end(), 0);
  EXPECT_EQ(answeredTo(kPeer), every);
  EXPECT_TRUE(dropped.empty());
  EXPECT_EQ(awaitingSlots(), 0);
  EXPECT_EQ(pollRounds(), 0u);
}

TEST_F(AnswerTakeOverTest, ASilentAskersNextAnswerTakesOverAfterTheSlotWaitWhileOthersGoAtOnce) {
  get(kPeer, 1);
  get(kPeer, 2);
  get(kOther, 7);
  EXPECT_EQ(answeredTo(kOther), std::vector<uint8_t>{7}) << "another asker waits for nobody";
  acknowledge(kOther);
  advanceTicks(QUIL_SLOT_WAIT_TICKS - 1);
  std::vector<uint8_t> answered = answeredTo(kPeer);
  EXPECT_EQ(std::count(answered.begin(), answered.end(), 2), 0);
  advanceTicks(1);
  answered = answeredTo(kPeer);
  ASSERT_FALSE(answered.empty());
  EXPECT_EQ(answered.back(), 2) << "the slot wait ran out: the second answer takes over";
  EXPECT_TRUE(dropped.empty());
  EXPECT_EQ(QUILANSWER_WaitingCount(), 0);
  EXPECT_EQ(awaitingSlots(), 1);
  EXPECT_EQ(pollRounds(), 0u);
}

}  // namespace
