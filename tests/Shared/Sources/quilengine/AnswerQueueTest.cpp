// The answer policy, the same in every program: an answer never waits in
// place; an asker whose slot is taken has its further answers wait apart, in
// order, until its slot frees or the slot wait runs out, when the oldest
// takes the slot over; the queue is bounded, and a flood pays for its own
// places; and whoever finds every slot taken, an answer or the program's own
// message, has room made by giving up the answer with the least claim to its
// slot, so nobody waits behind askers that never acknowledge.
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
#include "Timer.h"
#include "TimerState.h"

namespace {

const PATH kByte = pathOf({3});
const PATH kAbsent = pathOf({10});
const QuilAddress kOther = {1, 2, 4};

// The asker's PATH of its request i, so the answers show whose they are.
PATH askerPath(uint8_t i) { return pathOf({9, i}); }

QuilAddress silentAsker(uint8_t i) { return QuilAddress{1, 3, static_cast<uint8_t>(10 + i)}; }

// The engine's default: the program's own senders wait in place. Answers
// never do.
class AnswerQueueTest : public MessageTest {
 protected:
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
  static bool released(const QuilAddress& target) {
    const std::vector<uint32_t>& ended = hookLog().ended;
    return std::find(ended.begin(), ended.end(), QUILADDR_ToNumber(target)) != ended.end();
  }
  static const SentFrame* lastAckTo(const QuilAddress& target) {
    const std::vector<SentFrame>& frames = sentFrames();
    for (auto frame = frames.rbegin(); frame != frames.rend(); ++frame) {
      if (frame->type == QUILMSG_ACK && frame->target == target) return &*frame;
    }
    return nullptr;
  }
};

TEST_F(AnswerQueueTest, AnswersToABusyAskerWaitInOrderWhileOthersAreAnswered) {
  get(kPeer, 1);
  get(kPeer, 2);
  get(kPeer, 3, kAbsent);  // gone by the time its turn comes
  EXPECT_EQ(answeredTo(kPeer), std::vector<uint8_t>{1});
  EXPECT_EQ(QUILANSWER_WaitingFor(&kPeer), 2);
  get(kOther, 7);
  EXPECT_EQ(answeredTo(kOther), std::vector<uint8_t>{7}) << "another asker waits for nobody";
  EXPECT_EQ(pollRounds(), 0u) << "an answer waited in place";

  acknowledge(kPeer);
  EXPECT_EQ(answeredTo(kPeer), std::vector<uint8_t>{1}) << "served when the timers run next";
  advanceTicks(1);
  EXPECT_EQ(answeredTo(kPeer), (std::vector<uint8_t>{1, 2}));
  acknowledge(kPeer);
  advanceTicks(1);
  // The third one's object is gone: the GET is refused, as it would have
  // been at once.
  const SentFrame* refusal = lastAckTo(kPeer);
  ASSERT_NE(refusal, nullptr);
  EXPECT_EQ(refusal->body, ackBody(QUILACK_NO_OBJECT));
  EXPECT_EQ(QUILANSWER_WaitingCount(), 0);
  EXPECT_EQ(pollRounds(), 0u);
}

TEST_F(AnswerQueueTest, ASilentAskersNextAnswerTakesItsSlotOverAfterTheSlotWait) {
  get(kPeer, 1);
  get(kPeer, 2);
  advanceTicks(QUIL_SLOT_WAIT_TICKS - 1);
  std::vector<uint8_t> answered = answeredTo(kPeer);
  EXPECT_EQ(std::count(answered.begin(), answered.end(), 2), 0);
  EXPECT_GT(answered.size(), 1u) << "the first answer keeps its retries meanwhile";
  EXPECT_FALSE(released(kPeer));

  advanceTicks(1);
  answered = answeredTo(kPeer);
  ASSERT_FALSE(answered.empty());
  EXPECT_EQ(answered.back(), 2) << "the slot wait ran out: the second answer takes over";
  EXPECT_TRUE(released(kPeer)) << "the first answer's transaction was given up";
  EXPECT_EQ(QUILANSWER_WaitingCount(), 0);
  EXPECT_EQ(awaitingSlots(), 1);

  // The second answer runs its course.
  advanceTicks((QUILXACT_GetRetries() + 1) * QUIL_ACK_TIMEOUT_TICKS);
  answered = answeredTo(kPeer);
  EXPECT_EQ(std::count(answered.begin(), answered.end(), 2), 1 + QUILXACT_GetRetries());
  EXPECT_EQ(awaitingSlots(), 0);
  EXPECT_EQ(errorCount(QUILERR_GET_NOT_ANSWERED), 0u);
  EXPECT_EQ(pollRounds(), 0u);
}

TEST_F(AnswerQueueTest, AnAskerThatAcknowledgesOnlyAfterItsBurstGetsEveryAnswerInOrder) {
  constexpr uint8_t kGets = 3 * QUIL_ANSWERS_WAITING_MAX;
  for (uint8_t i = 0; i < kGets; ++i) get(kPeer, i);
  EXPECT_EQ(QUILANSWER_WaitingCount(), QUIL_ANSWERS_WAITING_MAX) << "the queue is bounded";
  EXPECT_EQ(awaitingSlots(), 1) << "one answer at a time holds the asker's slot";
  for (int round = 0; round < kGets && QUILANSWER_WaitingCount() > 0; ++round) {
    acknowledge(kPeer);
    advanceTicks(1);
  }
  acknowledge(kPeer);
  std::vector<uint8_t> every(kGets);
  std::iota(every.begin(), every.end(), 0);
  EXPECT_EQ(answeredTo(kPeer), every);
  EXPECT_EQ(errorCount(QUILERR_GET_NOT_ANSWERED), 0u);
  EXPECT_EQ(awaitingSlots(), 0);
  EXPECT_EQ(pollRounds(), 0u);
}

// The places a flood needs come out of its own answers: another asker's
// waiting answer keeps its place and its wait.
TEST_F(AnswerQueueTest, AFloodPaysForItsOwnPlaces) {
  get(kOther, 1);
  get(kOther, 2);
  constexpr uint8_t kFlood = 3 * QUIL_ANSWERS_WAITING_MAX;
  for (uint8_t i = 0; i < kFlood; ++i) get(kPeer, i);
  EXPECT_EQ(QUILANSWER_WaitingCount(), QUIL_ANSWERS_WAITING_MAX);
  EXPECT_EQ(QUILANSWER_WaitingFor(&kOther), 1);
  EXPECT_EQ(answeredTo(kOther), std::vector<uint8_t>{1});

  advanceTicks(QUIL_SLOT_WAIT_TICKS);
  EXPECT_EQ(answeredTo(kOther).back(), 2);
  std::vector<uint8_t> flood = answeredTo(kPeer);
  flood.erase(std::unique(flood.begin(), flood.end()), flood.end());  // resends
  std::vector<uint8_t> every(kFlood);
  std::iota(every.begin(), every.end(), 0);
  EXPECT_EQ(flood, every) << "every answer of the flood went out, in order";
  EXPECT_EQ(QUILANSWER_WaitingCount(), 0);
  EXPECT_EQ(errorCount(QUILERR_GET_NOT_ANSWERED), 0u);
}

// The program's main loop on a clock the test drives: it sleeps until the
// wake-up the timers last asked for, then runs them.
class AnswerWakeTest : public AnswerQueueTest {
 protected:
  static constexpr int64_t kTickNs = 10'000'000;
  static constexpr int64_t kNoWake = -1;

  void SetUp() override {
    AnswerQueueTest::SetUp();
    clockNs = 0;
    wakeNs = kNoWake;
    TIMER_SetClock([] { return clockNs; });
    TIMER_CreateThread();
    TIMER_SetWakeCallback([](const struct timespec* due) {
      wakeNs = due == nullptr ? kNoWake : due->tv_sec * 1'000'000'000LL + due->tv_nsec;
    });
  }
  void TearDown() override {
    TIMER_SetWakeCallback(nullptr);
    TIMER_SetClock(nullptr);
    AnswerQueueTest::TearDown();
  }

  // Runs the loop for ticks; the tick (from now) of every wake-up for which
  // it slept. A pass that finds a timer due at once does not sleep.
  static std::vector<int64_t> sleepAndWake(int64_t ticks) {
    const int64_t start = clockNs;
    const int64_t end = start + ticks * kTickNs;
    std::vector<int64_t> wakeUps;
    for (int pass = 0; pass < 10000 && wakeNs != kNoWake && wakeNs <= end; ++pass) {
      if (wakeNs > clockNs) {
        clockNs = wakeNs;
        wakeUps.push_back((clockNs - start) / kTickNs);
      }
      TIMER_MainTimerUpdate();
    }
    clockNs = end;
    return wakeUps;
  }

  static inline int64_t clockNs = 0;
  static inline int64_t wakeNs = kNoWake;
};

// Silent askers with answers waiting for their slots wake the program only
// when something can change: an answer's time-out, and the end of the slot
// wait, when the next answers take their askers' slots over.
TEST_F(AnswerWakeTest, WaitingAnswersWakeTheLoopOnlyWhenSomethingCanChange) {
  constexpr uint8_t kAskers = 3;
  for (uint8_t i = 0; i < kAskers; ++i) {
    get(silentAsker(i), 1);
    get(silentAsker(i), 2);
  }
  ASSERT_EQ(QUILANSWER_WaitingCount(), kAskers);

  EXPECT_EQ(sleepAndWake(QUIL_SLOT_WAIT_TICKS),
            (std::vector<int64_t>{QUIL_ACK_TIMEOUT_TICKS, QUIL_SLOT_WAIT_TICKS}));
  for (uint8_t i = 0; i < kAskers; ++i) {
    const std::vector<uint8_t> answered = answeredTo(silentAsker(i));
    ASSERT_FALSE(answered.empty());
    EXPECT_EQ(answered.back(), 2) << "the slot wait ran out: the second answer took over";
  }
  EXPECT_EQ(QUILANSWER_WaitingCount(), 0);
}

// A slot that frees lets the next answer for it go in the same pass of the
// loop, with no tick passing and no wake-up of its own; a freed slot that no
// waiting answer can use asks for nothing.
TEST_F(AnswerWakeTest, AFreedSlotServesTheNextAnswerInTheSamePass) {
  const PATH remote = pathOf({7, 1});
  const QuilPathPair pair = {&remote, &kByte};
  ASSERT_EQ(QUILSET_SendTo(&pair, nullptr, 0, &kOther, 0), QUILSET_OK);
  get(kPeer, 1);
  get(kPeer, 2);
  get(silentAsker(0), 1);
  get(silentAsker(0), 2);
  const int64_t wakeBefore = wakeNs;

  acknowledge(kOther);
  EXPECT_EQ(wakeNs, wakeBefore) << "a slot that no waiting answer can use woke the loop";
  acknowledge(kPeer);
  TIMER_MainTimerUpdate();
  EXPECT_EQ(answeredTo(kPeer), (std::vector<uint8_t>{1, 2}));
  EXPECT_EQ(answeredTo(silentAsker(0)), std::vector<uint8_t>{1});
  EXPECT_EQ(wakeNs, wakeBefore) << "the next wake-up is still the time-outs'";
  EXPECT_EQ(QUILANSWER_WaitingCount(), 1);
}

// A program whose senders never wait: they give up at once and leave the
// busy transaction alone.
class NeverWaitTest : public AnswerQueueTest {
 protected:
  void SetUp() override {
    AnswerQueueTest::SetUp();
    QUILXACT_SetSlotWait(QUILXACT_NEVER_WAIT);
  }
};

TEST_F(NeverWaitTest, SendersGiveUpAtOnceAndLeaveTheBusyTransactionAlone) {
  const PATH remote = pathOf({7, 1});
  const QuilPathPair pair = {&remote, &kByte};
  ASSERT_EQ(QUILSET_SendTo(&pair, nullptr, 0, &kPeer, 0), QUILSET_OK);
  EXPECT_EQ(QUILSET_SendTo(&pair, nullptr, 0, &kPeer, 0), QUILSET_NO_SLOT);
  EXPECT_EQ(QUILXACT_Wait(&kByte), 0) << "the path is still busy";
  EXPECT_EQ(pollRounds(), 0u);
  EXPECT_EQ(awaitingSlots(), 1);
  EXPECT_TRUE(hookLog().ended.empty()) << "the busy transaction was forced free";
}

// Askers that never acknowledge, some of them holding their answers (ACK
// kind 8), take every slot; an asker that acknowledges and the program's own
// messages still go out at once, each in the slot of the answer with the
// least claim to it: held, then resent most.
TEST_F(NeverWaitTest, NobodyWaitsBehindSilentAskers) {
  constexpr uint8_t kHalf = QUIL_XACT_COUNT / 2;
  for (uint8_t i = 0; i < kHalf; ++i) get(silentAsker(i), 1);
  advanceTicks(QUIL_ACK_TIMEOUT_TICKS);  // the first half is resent once
  for (uint8_t i = kHalf; i < QUIL_XACT_COUNT; ++i) get(silentAsker(i), 1);
  const QuilAddress holding = silentAsker(kHalf + 1);
  receive(0, kOwn, holding, QUILMSG_ACK, ackBody(QUILACK_HOLD));
  ASSERT_EQ(awaitingSlots(), QUIL_XACT_COUNT);

  get(kOther, 7);
  EXPECT_EQ(answeredTo(kOther), std::vector<uint8_t>{7}) << "an acknowledging asker waited";
  EXPECT_TRUE(released(holding)) << "the held answer gives way first";

  const PATH remote = pathOf({7, 1});
  const QuilPathPair pair = {&remote, &kByte};
  const QuilAddress target = {1, 1, 10};
  EXPECT_EQ(QUILSET_SendTo(&pair, nullptr, 0, &target, 0), QUILSET_OK) << "own acknowledged SET";
  bool resentGaveWay = false;
  for (uint8_t i = 0; i < kHalf; ++i) resentGaveWay = resentGaveWay || released(silentAsker(i));
  EXPECT_TRUE(resentGaveWay) << "then an answer resent most";
  const QuilEvent event = {481, 0, 0};
  EXPECT_EQ(QUILEVENT_SendTo(&pair, &event, 1, 0, &kOther), QUIL_OK) << "own event";
  EXPECT_EQ(sentOfType(QUILMSG_EVENT).size(), 1u);

  // Twenty more askers that never acknowledge: each is answered once, in
  // the slot of another.
  for (uint8_t i = QUIL_XACT_COUNT; i < 3 * QUIL_XACT_COUNT; ++i) {
    get(silentAsker(i), 1);
    EXPECT_EQ(answeredTo(silentAsker(i)), std::vector<uint8_t>{1}) << int(i);
  }
  EXPECT_EQ(QUILANSWER_WaitingCount(), 0);
  EXPECT_EQ(pollRounds(), 0u);
}

// Room is made only from answers: with every slot awaiting the program's own
// transactions, an answer waits out the slot wait and is then refused.
TEST_F(NeverWaitTest, AnAnswerThatNeverFindsASlotIsRefused) {
  const PATH remote = pathOf({7, 1});
  const QuilPathPair pair = {&remote, &kByte};
  for (uint8_t i = 0; i < QUIL_XACT_COUNT; ++i) {
    const QuilAddress target = {1, 1, static_cast<uint8_t>(10 + i)};
    ASSERT_EQ(QUILSET_SendTo(&pair, nullptr, 0, &target, 0), QUILSET_OK);
  }
  get(kPeer, 1);
  EXPECT_TRUE(answeredTo(kPeer).empty());
  EXPECT_EQ(QUILANSWER_WaitingFor(&kPeer), 1);
  advanceTicks(QUIL_SLOT_WAIT_TICKS - 1);
  EXPECT_EQ(lastAckTo(kPeer), nullptr);
  advanceTicks(1);
  const SentFrame* refusal = lastAckTo(kPeer);
  ASSERT_NE(refusal, nullptr);
  EXPECT_EQ(refusal->body, ackBody(QUILACK_NO_OBJECT));
  EXPECT_EQ(errorCount(QUILERR_GET_NOT_ANSWERED), 1u);
  EXPECT_EQ(QUILANSWER_WaitingCount(), 0);
}

}  // namespace
