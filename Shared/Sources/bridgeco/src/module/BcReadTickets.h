// Which of the module's packets answers which read. The register protocol
// carries no request number: the module answers a read with a packet of the
// same register, and it answers in the order it is asked. Each read sent is
// given a ticket, and the next packet of its register answers the oldest
// read of that register still waiting; a packet that no read waits for is a
// report nobody asked for. Whoever waits for an answer holds the ticket of
// its read and takes only the answer to that ticket.
//
// The module has lives: a power-down ends one. What it sent before the
// power-down may still be on its way (the host does not read the link while
// powered down), and none of it counts after the power-up: an answer to a
// read of an earlier life is dropped, and so is everything else that
// arrives before the first answer to a read of the current life, which the
// module sends after all it sent before. A new link carries nothing of the
// old one: nothing asked on the old one will be answered.
//
// A read not answered within a short bound was lost on its way (the module
// answers in milliseconds). One whose answer someone waits on is asked
// again, a few times, before its ticket is given up, so that a lost answer
// costs a moment and not the whole wait of whoever asked; any other is
// given up then.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>

#include "OwnedTimer.h"

// The ticket of one read; kNoTicket for none. Small enough to travel in an
// event's number.
using BcTicket = int;
constexpr BcTicket kNoTicket = 0;

class BcReadTickets {
 public:
  // A read is asked again when it has waited this long (ticks of 10 ms),
  // and its ticket is given up after this many asks in all (one for a read
  // that is not asked again).
  static constexpr uint16_t kAskAgainTicks = 50;
  static constexpr int kMaxAsks = 4;
  // Outcomes kept for the holders that look their ticket up after it ended.
  static constexpr size_t kEndedKept = 64;

  // A read of a short or of a long register, asked again or not.
  struct Read {
    uint8_t reg;
    bool isLong;
    bool askAgain;
  };
  using Send = std::function<void(const Read& read)>;
  using GivenUp = std::function<void(BcTicket ticket, uint8_t reg)>;
  // send puts a read on the link (again); givenUp hears a ticket whose read
  // was never answered.
  BcReadTickets(Send send, GivenUp givenUp);
  BcReadTickets(const BcReadTickets&) = delete;
  BcReadTickets& operator=(const BcReadTickets&) = delete;

  // Sends the read: its ticket.
  BcTicket ask(const Read& read);

  // What a packet of the module is, for the register it came on.
  enum class Arrival {
    Answer,  // it answers the read of `ticket`
    Report,  // nobody asked for it
    Stale,   // the module sent it before its last power-down: dropped
  };
  Arrival arrived(uint8_t reg, BcTicket& ticket);

  // The module is powered down: a new life begins, and its reads waiting
  // now will never be answered (their answers may still arrive).
  void powerDown();
  // The link is gone or new: nothing asked on it will be answered, and what
  // a new link brings is the module's now.
  void linkReplaced();

  // Its answer has not come yet, and it has not been given up.
  bool isWaiting(BcTicket ticket) const { return waiting_.count(ticket) != 0; }
  // Its answer came. A ticket that waits no more and was not answered was
  // given up, or ended with the life or link it was asked in.
  bool isAnswered(BcTicket ticket) const;

 private:
  // One read on the link, in the order sent.
  struct Sent {
    BcTicket ticket;
    uint8_t answerReg;
    unsigned life;
  };
  struct Waiting {
    Read read;
    int asks;
    uint32_t askedAt;  // the software clock when last asked
  };

  static uint8_t answerRegisterOf(uint8_t readReg);
  void send(BcTicket ticket, Waiting& waiting);
  void end(BcTicket ticket, bool answered);
  // Every waiting read ends unanswered; no holder is told: whatever ends
  // them ends the holders' work too.
  void endAllWaiting();
  void forgetSent(BcTicket ticket);
  void armAskAgain();
  void askAgainDue();

  Send send_;
  GivenUp givenUp_;
  std::deque<Sent> sent_;
  std::map<BcTicket, Waiting> waiting_;
  std::deque<std::pair<BcTicket, bool>> ended_;
  BcTicket next_ = 1;
  unsigned life_ = 0;
  // Once the current life has answered a read, what comes is its own.
  bool lifeAnswered_ = true;
  OwnedTimer askAgain_{[this] { askAgainDue(); }};
};
