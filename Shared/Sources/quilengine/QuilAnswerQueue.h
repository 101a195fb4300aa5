// Answers to GETs that wait for their asker's transaction slot, in a program
// whose senders never wait in place (QUILXACT_NEVER_WAIT).
//
// Only one acknowledged transaction per target exists at a time, so an answer
// to an asker that has not acknowledged the last one finds no slot; nor does
// one while answers already hold every slot they may (QUIL_XACT_ANSWER_SLOTS).
// Instead of the sender's wait, which would hold up the whole program, the
// answer waits here, behind any earlier ones to the same asker, and goes out
// once a slot is free for it (checked every tick). It waits at most as long
// as a sender waits in place, the slot wait of QUIL_SLOT_WAIT_TICKS: each
// asker's answers are bounded by that time. What happens then is the
// program's choice (QuilXactHooks::overdueAnswer):
// - dropped: the transaction that holds the asker's slot is not cut short,
//   it keeps its retries and time-out. A dropped answer reports error 36 and
//   calls the program's answerDropped hook; nothing goes to the asker, whose
//   own GET times out as for any unanswered request. The queue holds as many
//   answers as there are wait slots, and at most QUIL_ANSWERS_PER_ASKER for
//   one asker, so that one asker that never acknowledges cannot take every
//   place; an answer that finds no place is dropped at once.
// - taking over: the transaction that holds the asker's slot is given up and
//   the answer goes out, as after a sender's wait in place. An answer that
//   finds every place taken makes the oldest waiting one go out so at once;
//   only an answer that then still finds no slot is dropped.
#pragma once

#include <cstdint>

#include "QuilAddress.h"
#include "QuilObject.h"
#include "QuilTransaction.h"

constexpr uint8_t QUIL_ANSWERS_WAITING_MAX = QUIL_XACT_WAIT_COUNT;
constexpr uint8_t QUIL_ANSWERS_PER_ASKER = 4;

// Answers a GET without waiting for a slot: sent at once unless answers to
// asker already wait or no slot is free, else kept to wait; dropped when the
// queue has no place for it (only when overdue answers are dropped). The answer is the PATH pair as
// the answering SET names it (the asker's PATH, then the object asked for); a failure other than a
// missing slot refuses the GET from ackSource (ACK kind 9, error 36). QUILSET_OK when the answer
// was sent or waits, else the send result (QUILSET_NO_SLOT for a dropped answer).
uint8_t QUILANSWER_Send(const QuilPathPair* answer, const QuilAddress* asker,
                        const QuilAddress* ackSource, uint8_t port);
// Answers waiting for asker, and in all.
uint8_t QUILANSWER_WaitingFor(const QuilAddress* asker);
uint8_t QUILANSWER_WaitingCount();
// Forgets every waiting answer (the engine's start-up).
void QUILANSWER_Clear();
