// Answers to GETs: the one policy by which they hold transaction slots, the
// same in every program. Every answer goes through here.
//
// An answer is an acknowledged SET, so it holds a slot until its asker
// acknowledges it, its retries run out or the asker's hold ends; an asker
// that never acknowledges would hold its slot for seconds at each GET.
// - One slot per asker: only one acknowledged transaction per target exists,
//   so an asker whose slot is taken has its further answers wait here,
//   behind one another in the order of its GETs, while the program goes on.
//   One goes out in the same pass of the main loop as its asker's slot frees
//   (the transaction table tells the queue of every freed slot). One that
//   has waited as long as a sender waits in place (QUIL_SLOT_WAIT_TICKS)
//   takes its asker's slot over, as that sender would: the transaction
//   holding it is given up and the answer goes out. The queue's one timer
//   runs only then: when a slot has freed for a waiting answer, or when the
//   earliest slot wait runs out; it never polls.
// - Nobody waits behind a silent asker: a sender that finds every slot of the
//   table awaiting an acknowledgement, an answer or a message of the
//   program's own, has room made for it (the table's makeRoom, which the
//   queue installs) by giving up the answer with the least claim to its
//   slot: one its asker asked us to keep waiting for, else the one resent
//   most often. An asker that
//   acknowledges, and whatever the program sends on its own, therefore find
//   a slot however many askers stay silent, and those lose only the resends
//   of their answers.
// - Bounded: the queue holds QUIL_ANSWERS_WAITING_MAX answers. A new one
//   that finds it full makes room first: the oldest answer of the asker with
//   the most answers waiting goes out at once, taking its asker's slot over,
//   so that a flood of requests costs its sender and no answer is lost for
//   want of a place.
// An answer is refused (ACK kind 9 and error 36) when it cannot be sent for
// another reason than a taken slot, or when even taking its asker's slot
// over leaves it none.
#pragma once

#include <cstdint>

#include "QuilAddress.h"
#include "QuilObject.h"
#include "QuilTransaction.h"

constexpr uint8_t QUIL_ANSWERS_WAITING_MAX = QUIL_XACT_WAIT_COUNT;

// Answers a GET: sent at once unless answers to asker already wait or its
// slot is taken, else kept to wait. The answer is the PATH pair as the
// answering SET names it (the asker's PATH, then the object asked for); a
// refusal comes from ackSource. QUILSET_OK when the answer was sent or
// waits, else the send result.
uint8_t QUILANSWER_Send(const QuilPathPair* answer, const QuilAddress* asker,
                        const QuilAddress* ackSource, uint8_t port);
// The engine's start-up, after QUILXACT_Init: forgets every waiting answer
// and installs the queue as the transaction table's policy
// (QUILXACT_InstallHooks).
void QUILANSWER_Init();
// Answers waiting for asker, and in all.
uint8_t QUILANSWER_WaitingFor(const QuilAddress* asker);
uint8_t QUILANSWER_WaitingCount();
// Forgets every waiting answer and disarms the queue's timer; the table's
// policy stays installed.
void QUILANSWER_Clear();
