// Which packet answers which read: in order per register, nothing from
// before a power-down after it, a lost answer asked again and given up.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "BcReadTickets.h"
#include "BcReg.h"
#include "Timer.h"

namespace {

using Arrival = BcReadTickets::Arrival;

constexpr uint8_t kStatus = BC_REG_DEVICE_STATUS;
constexpr uint8_t kName = BC_REG_DEVICE_NAME;

class BcReadTicketsTest : public ::testing::Test {
 protected:
  void SetUp() override { TIMER_Init(); }

  BcTicket askStatus() { return tickets_.ask({kStatus, false, true}); }
  BcTicket askName() { return tickets_.ask({kName, true, false}); }
  // The ticket a packet of the register answers; kNoTicket when it is a
  // report, and the arrival's kind.
  std::pair<Arrival, BcTicket> packet(uint8_t reg) {
    BcTicket ticket = kNoTicket;
    const Arrival arrival = tickets_.arrived(reg, ticket);
    return {arrival, ticket};
  }
  void ticks(unsigned count) {
    for (unsigned tick = 0; tick < count; ++tick) {
      TIMER_Tick();
      TIMER_MainTimerUpdate();
    }
  }

  std::vector<uint8_t> sent_;
  std::vector<BcTicket> givenUp_;
  BcReadTickets tickets_{[this](const BcReadTickets::Read& read) { sent_.push_back(read.reg); },
                         [this](BcTicket ticket, uint8_t) { givenUp_.push_back(ticket); }};
};

// The module answers in the order it is asked: each packet of a register
// answers the oldest read of it still waiting, whatever was asked of other
// registers between; a packet no read waits for is a report.
TEST_F(BcReadTicketsTest, EachPacketAnswersTheOldestReadOfItsRegister) {
  const BcTicket first = askStatus();
  const BcTicket name = askName();
  const BcTicket second = askStatus();
  EXPECT_EQ(sent_, (std::vector<uint8_t>{kStatus, kName, kStatus}));
  EXPECT_EQ(packet(kName), std::make_pair(Arrival::Answer, name));
  EXPECT_EQ(packet(kStatus), std::make_pair(Arrival::Answer, first));
  EXPECT_TRUE(tickets_.isAnswered(first));
  EXPECT_TRUE(tickets_.isWaiting(second));
  EXPECT_EQ(packet(kStatus), std::make_pair(Arrival::Answer, second));
  EXPECT_EQ(packet(kStatus), std::make_pair(Arrival::Report, kNoTicket));
  EXPECT_FALSE(tickets_.isWaiting(second));
  // Read All answers with the Device Status first.
  const BcTicket all = tickets_.ask({BC_REG_READ_ALL, true, false});
  EXPECT_EQ(packet(kStatus), std::make_pair(Arrival::Answer, all));
}

// What the module sent before a power-down reaches the host only after the
// power-up (it does not read the link while powered down): the answer to a
// read from before is dropped, whatever it says, and so is everything that
// comes before the restarted module has answered a read of its own life.
// From that answer on, what comes is the module's now.
TEST_F(BcReadTicketsTest, NothingFromBeforeAPowerDownCountsAfterIt) {
  const BcTicket before = askStatus();
  tickets_.powerDown();
  EXPECT_FALSE(tickets_.isWaiting(before));
  EXPECT_FALSE(tickets_.isAnswered(before));
  const BcTicket after = askStatus();
  EXPECT_EQ(packet(kStatus).first, Arrival::Stale) << "the answer to the read from before";
  EXPECT_EQ(packet(BC_REG_DRC).first, Arrival::Stale) << "a view, not yet known to be new";
  EXPECT_EQ(packet(kStatus), std::make_pair(Arrival::Answer, after));
  EXPECT_EQ(packet(BC_REG_DRC).first, Arrival::Report);
  EXPECT_EQ(packet(kStatus).first, Arrival::Report) << "its own report of its start counts";
  EXPECT_TRUE(givenUp_.empty());
}

// An answer from before that never came (the module lost its power first)
// leaves the read from before to take the restarted module's first answer;
// the read of the new life is asked again and its answer is taken. A read
// of another register answered first ends everything from before.
TEST_F(BcReadTicketsTest, AnAnswerLostWithThePowerCostsOneAskAgain) {
  askStatus();
  askName();
  tickets_.powerDown();
  const BcTicket after = askStatus();
  EXPECT_EQ(packet(kStatus).first, Arrival::Stale);
  sent_.clear();
  ticks(BcReadTickets::kAskAgainTicks);
  EXPECT_EQ(sent_, std::vector<uint8_t>{kStatus});
  EXPECT_EQ(packet(kStatus), std::make_pair(Arrival::Answer, after));
  const BcTicket name = askName();
  EXPECT_EQ(packet(kName), std::make_pair(Arrival::Answer, name)) << "the name read from before "
                                                                     "ended with the new life";
}

// A status read not answered within the bound is asked again, a few times;
// a late answer to an earlier ask answers the same ticket, and the answer
// to the later ask that follows is a report. One never answered is given
// up and its holder told; a read that is not asked again is given up at
// its first bound.
TEST_F(BcReadTicketsTest, AnUnansweredReadIsAskedAgainAndThenGivenUp) {
  const BcTicket late = askStatus();
  ticks(BcReadTickets::kAskAgainTicks - 1);
  EXPECT_EQ(sent_.size(), 1u);
  ticks(1);
  EXPECT_EQ(sent_.size(), 2u);
  EXPECT_EQ(packet(kStatus), std::make_pair(Arrival::Answer, late));
  EXPECT_EQ(packet(kStatus).first, Arrival::Report);
  ticks(BcReadTickets::kAskAgainTicks * BcReadTickets::kMaxAsks);
  EXPECT_EQ(sent_.size(), 2u) << "answered: asked no more";

  sent_.clear();
  const BcTicket lost = askStatus();
  const BcTicket name = askName();
  ticks(BcReadTickets::kAskAgainTicks * BcReadTickets::kMaxAsks);
  EXPECT_EQ(sent_, (std::vector<uint8_t>{kStatus, kName, kStatus, kStatus, kStatus}));
  EXPECT_EQ(givenUp_, (std::vector<BcTicket>{name, lost}));
  EXPECT_FALSE(tickets_.isWaiting(lost));
  EXPECT_FALSE(tickets_.isAnswered(lost));
  EXPECT_EQ(packet(kStatus).first, Arrival::Report);
}

// A new link carries nothing of the old one: the reads asked on it are over,
// unanswered and without a word to their holders, and what the new link
// brings first is the module's now.
TEST_F(BcReadTicketsTest, ANewLinkEndsTheReadsOfTheOldOne) {
  const BcTicket old = askStatus();
  tickets_.linkReplaced();
  EXPECT_FALSE(tickets_.isWaiting(old));
  EXPECT_EQ(packet(kStatus).first, Arrival::Report);
  ticks(BcReadTickets::kAskAgainTicks * BcReadTickets::kMaxAsks);
  EXPECT_EQ(sent_.size(), 1u);
  EXPECT_TRUE(givenUp_.empty());
}

}  // namespace
