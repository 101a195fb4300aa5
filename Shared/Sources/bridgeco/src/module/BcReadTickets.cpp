/*
 * Pairs the module's packets with the reads that asked for them, by register and order of sending.
 * ask() records a read in waiting_ under its ticket and in sent_ in link order; arrived() takes
 * the oldest matching entry off sent_ and ends its ticket. One timer serves all waiting reads,
 * asking again or giving up. Ended tickets move to ended_, where isAnswered() finds them.
 */
#include "BcReadTickets.h"

#include <algorithm>
#include <climits>
#include <utility>
#include <vector>

#include "BcReg.h"
#include "Timer.h"

BcReadTickets::BcReadTickets(Send send, GivenUp givenUp)
    : send_(std::move(send)), givenUp_(std::move(givenUp)) {}

// Read All answers with the Device Status first (and the versions after it).
uint8_t BcReadTickets::answerRegisterOf(uint8_t readReg) {
  return readReg == BC_REG_READ_ALL ? static_cast<uint8_t>(BC_REG_DEVICE_STATUS) : readReg;
}

BcTicket BcReadTickets::ask(const Read& read) {
  const BcTicket ticket = next_;
  // Wrapping to 1 keeps 0 free for kNoTicket and avoids signed overflow.
  next_ = next_ == INT_MAX ? 1 : next_ + 1;
  Waiting& waiting = waiting_[ticket];
  waiting = Waiting{read, 0, 0};
  send(ticket, waiting);
  armAskAgain();
  return ticket;
}

void BcReadTickets::send(BcTicket ticket, Waiting& waiting) {
  ++waiting.asks;
  waiting.askedAt = TIMER_Ticks();
  sent_.push_back(Sent{ticket, answerRegisterOf(waiting.read.reg), life_});
  send_(waiting.read);
}

BcReadTickets::Arrival BcReadTickets::arrived(uint8_t reg, BcTicket& ticket) {
  ticket = kNoTicket;
  const auto read = std::find_if(sent_.begin(), sent_.end(),
                                 [reg](const Sent& sent) { return sent.answerReg == reg; });
  if (read == sent_.end()) return lifeAnswered_ ? Arrival::Report : Arrival::Stale;
  const Sent answered = *read;
  // The packet uses up its entry even when the read is of an earlier life. After a read, a
  // power-down and the same read again, the first packet takes the old entry and is Stale, and the
  // second is the Answer.
  sent_.erase(read);
  if (answered.life != life_) return Arrival::Stale;
  if (!lifeAnswered_) {
    // Everything the module sent before its power-down came before this.
    lifeAnswered_ = true;
    // Entries of earlier lives can no longer be answered. Left here, they would claim later
    // packets of their registers and make them Stale.
    sent_.erase(std::remove_if(sent_.begin(), sent_.end(),
                               [this](const Sent& sent) { return sent.life != life_; }),
                sent_.end());
  }
  ticket = answered.ticket;
  if (waiting_.count(ticket) != 0) {
    end(ticket, true);
    armAskAgain();
  }
  return Arrival::Answer;
}

// sent_ is kept, unlike in linkReplaced(), because late answers must still find their old entries
// to be recognised as stale.
void BcReadTickets::powerDown() {
  ++life_;
  lifeAnswered_ = false;
  endAllWaiting();
}

void BcReadTickets::linkReplaced() {
  ++life_;
  lifeAnswered_ = true;
  sent_.clear();
  endAllWaiting();
}

bool BcReadTickets::isAnswered(BcTicket ticket) const {
  // Only the last kEndedKept outcomes are known; an older ticket reads as not answered.
  return std::find(ended_.begin(), ended_.end(), std::make_pair(ticket, true)) != ended_.end();
}

void BcReadTickets::end(BcTicket ticket, bool answered) {
  waiting_.erase(ticket);
  ended_.emplace_back(ticket, answered);
  if (ended_.size() > kEndedKept) ended_.pop_front();
}

void BcReadTickets::endAllWaiting() {
  // The tickets are copied first because end() erases from waiting_, which would invalidate the
  // iterator of a loop over it.
  std::vector<BcTicket> tickets;
  for (const auto& entry : waiting_) tickets.push_back(entry.first);
  for (BcTicket ticket : tickets) end(ticket, false);
  askAgain_.stop();
}

void BcReadTickets::forgetSent(BcTicket ticket) {
  sent_.erase(std::remove_if(sent_.begin(), sent_.end(),
                             [ticket](const Sent& sent) { return sent.ticket == ticket; }),
              sent_.end());
}

void BcReadTickets::armAskAgain() {
  if (waiting_.empty()) {
    askAgain_.stop();
    return;
  }
  const uint32_t now = TIMER_Ticks();
  uint32_t soonest = UINT32_MAX;
  for (const auto& entry : waiting_) {
    // Unsigned subtraction stays right when the clock value wraps around. A read asked 20 ticks
    // ago has 30 left.
    const uint32_t waited = now - entry.second.askedAt;
    const uint32_t left = waited >= kAskAgainTicks ? 0 : kAskAgainTicks - waited;
    soonest = std::min(soonest, left);
  }
  askAgain_.start(static_cast<uint16_t>(std::max<uint32_t>(soonest, 1)));
}

// A read that has waited its bound was lost, its answer with it: a late
// answer would take the ask that replaces it, which is the same ticket's.
void BcReadTickets::askAgainDue() {
  const uint32_t now = TIMER_Ticks();
  std::vector<std::pair<BcTicket, uint8_t>> givenUp;
  for (auto& entry : waiting_) {
    Waiting& waiting = entry.second;
    if (now - waiting.askedAt < kAskAgainTicks) continue;
    // This has to come before send(), which adds a new entry under the same ticket that would
    // otherwise be removed too.
    forgetSent(entry.first);
    // asks includes the first one: with prompt timer calls a read goes out at ticks 0, 50, 100 and
    // 150 and is given up at 200.
    if (waiting.read.askAgain && waiting.asks < kMaxAsks)
      send(entry.first, waiting);
    else
      givenUp.emplace_back(entry.first, waiting.read.reg);
  }
  for (const auto& ticket : givenUp) end(ticket.first, false);
  armAskAgain();
  // The callbacks run last, from a local list, so one that calls ask() finds the maps and the
  // timer already settled.
  for (const auto& ticket : givenUp) givenUp_(ticket.first, ticket.second);
}
