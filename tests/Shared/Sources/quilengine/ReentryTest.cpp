// A sender that waits for a slot polls the ports, and what it receives meanwhile
// may want to send too. Those frames are held back and handled one after the
// other once the wait is over: the engine never nests one wait per frame.
// Answers to GETs never wait in place at all.
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>

#include "MessageTestSupport.h"
#include "QuilAck.h"
#include "QuilAnswerQueue.h"
#include "QuilGet.h"
#include "QuilMessage.h"
#include "QuilPort.h"
#include "QuilSet.h"
#include "Timer.h"

namespace {

const PATH kByte = pathOf({3});

// The asker's PATH of request i, so the answers show their order.
PATH askerPath(unsigned i) {
  return pathOf({9, static_cast<uint8_t>(i & 0x7F), static_cast<uint8_t>(i >> 7)});
}

class ReentryTest : public MessageTest {
 protected:
  void SetUp() override {
    MessageTest::SetUp();
    QUILXACT_SetIdleFn([] {});
  }
  void TearDown() override {
    QUILXACT_SetIdleFn(nullptr);
    MessageTest::TearDown();
  }

  // The peer's side of one stream: what it has written and the engine has
  // not read yet. It acknowledges every answer it sees, behind what it
  // already wrote.
  void peerStep() {
    while (acknowledged_ < sentOfType(QUILMSG_SET).size()) {
      stream_.push_back(encodeFrame(kOwn, kPeer, QUILMSG_ACK, ackBody(QUILACK_SEGMENT)));
      ++acknowledged_;
    }
    if (stream_.empty()) return;
    feed(0, stream_.front());
    stream_.pop_front();
  }

  std::deque<Bytes> stream_;
  size_t acknowledged_ = 0;
};

TEST_F(ReentryTest, BurstOfGetsIsAnsweredInOrderWithoutWaiting) {
  constexpr unsigned kGets = 1000;
  for (unsigned i = 0; i < kGets; ++i) {
    stream_.push_back(encodeFrame(kOwn, kPeer, QUILMSG_GET,
                                  getBody(kByte, askerPath(i), QUILGET_ANSWER_SET, 0)));
  }
  // The peer reads and acknowledges between two of the engine's ticks.
  for (;;) {
    peerStep();
    if (!stream_.empty() || acknowledged_ < sentOfType(QUILMSG_SET).size()) continue;
    if (QUILANSWER_WaitingCount() == 0) break;
    advanceTicks(1);
  }

  EXPECT_EQ(pollRounds(), 0u) << "an answer waited in place";
  EXPECT_EQ(QUILPORT_HeldCount(), 0);
  // Every request answered once, in order; an answer whose acknowledgement
  // was slow may have gone out again right behind itself.
  std::vector<Bytes> answers;
  for (const SentFrame& set : sentOfType(QUILMSG_SET)) {
    if (answers.empty() || answers.back() != set.body) answers.push_back(set.body);
  }
  ASSERT_EQ(answers.size(), kGets);
  for (unsigned i = 0; i < kGets; ++i) {
    const PATH expected = askerPath(i);
    SetFields fields = parseSetBody(answers[i]);
    ASSERT_TRUE(QUILPATH_Equal(&fields.destination, &expected)) << "answer " << i;
  }
}

// While a sender waits, the acknowledgement it waits for is taken at once,
// and so is the answer to a GET of ours; requests wait their turn.
TEST_F(ReentryTest, WaitingSenderTakesAnswersAndHoldsRequests) {
  const QuilAddress other = {1, 2, 4};
  const PATH local = pathOf({3});
  const PATH remote = pathOf({4});
  const QuilPathPair getPair = {&remote, &local};
  ASSERT_EQ(QUILGET_Send(QUILGET_ANSWER_SET, &getPair, 0, 0, &other), 0);
  const QuilPathPair pair = {&remote, &kByte};
  const uint8_t value = 1;
  ASSERT_EQ(QUILSET_SendTo(&pair, &value, 1, &kPeer, 0), 0);

  std::vector<unsigned> heldWhen;
  pollScript() = [&](unsigned round) {
    if (round == 0) {
      receive(0, kOwn, kPeer, QUILMSG_GET, getBody(kByte, askerPath(1), QUILGET_ANSWER_SET, 0));
      receive(0, kOwn, other, QUILMSG_SET, setBody(local, remote, 0, 1, {77}));
      heldWhen.push_back(QUILPORT_HeldCount());
    }
    if (round == 1) receive(0, kOwn, kPeer, QUILMSG_ACK, ackBody(QUILACK_SEGMENT));
  };
  // A second SET to the peer waits for the first one's acknowledgement.
  ASSERT_EQ(QUILSET_SendTo(&pair, &value, 1, &kPeer, 0), 0);
  EXPECT_EQ(heldWhen, std::vector<unsigned>{1}) << "the GET waits, the answer to ours does not";
  EXPECT_EQ(msgtree::state().byte, 77);
  EXPECT_EQ(sentOfType(QUILMSG_SET).size(), 2u) << "the held GET is not answered yet";
  QUILPORT_DispatchHeld();
  EXPECT_EQ(QUILPORT_HeldCount(), 0);
  // Its answer waits apart for the peer's slot, which the second SET holds.
  EXPECT_EQ(sentOfType(QUILMSG_SET).size(), 2u);
  receive(0, kOwn, kPeer, QUILMSG_ACK, ackBody(QUILACK_SEGMENT));
  advanceTicks(1);
  EXPECT_EQ(sentOfType(QUILMSG_SET).size(), 3u);
}

}  // namespace
