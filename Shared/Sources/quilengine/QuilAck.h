// ACK messages: the receiver, which ends, continues or delays the
// transaction awaiting the sender, the per-kind hooks, and the sender of the
// engine's own acknowledgements.
#pragma once

#include <cstdint>

#include "QuilAddress.h"
#include "QuilMessage.h"
#include "QuilObject.h"
#include "QuilTransaction.h"

struct QuilPortRx;

// One received acknowledgement: the decoded body, its sender, the arrival
// port and the slot that awaited the sender (its time-out is cancelled), null
// when none did.
struct QuilAckReceipt {
  QuilAckBody ack;
  QuilAddress source;
  uint8_t port;
  QuilTransaction* slot;
};
typedef void (*QuilAckHookFn)(const QuilAckReceipt* receipt);

// Message handler of type 2, ACK hook 0, GET responder of type 2.
void QUILACK_Init();
// The hook of one kind (null for none): 1 stored, 0 for a kind above 11.
uint8_t QUILACK_SetHook(uint8_t kind, QuilAckHookFn hook);

// An acknowledgement of kind to the next target (the sender of the message
// being answered) on port, with source as its frame source. 0 sent, 255 not.
uint8_t QUILACK_Send(uint8_t kind, uint8_t port, const QuilAddress* source);
// The same to a given target.
uint8_t QUILACK_SendTo(uint8_t kind, uint8_t port, const QuilAddress* target,
                       const QuilAddress* source);

// Receiver of type 2 frames. Every acknowledgement except a ping cancels the
// time-out of the slot awaiting its sender; the kind's hook then decides.
// Without a hook, the slot is released (kind 11 keeps it).
void QUILACK_OnMessage(QuilPortRx* rx);
// ACK hook 0: answers ACK kind 1 on the same port.
void QUILACK_OnPing(const QuilAckReceipt* receipt);
// GET responder of type 2: ACK kind 1 to the asker.
uint8_t QUILACK_RespondGet(const QuilPathPair* pair, uint8_t port, const QuilFrameContext* frame);
