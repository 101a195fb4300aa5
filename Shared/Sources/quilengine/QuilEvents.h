// EVENT messages: sending bus events to the next target or delivering them
// to this program's own objects, and receiving them.
//
// Results of the senders: 0 sent (or delivered), 1 no transaction slot,
// 255 not sent; a local delivery returns the object's answer.
#pragma once

#include <cstdint>

#include "PathRecord.h"
#include "QuilAddress.h"
#include "QuilObject.h"
#include "QuilTransaction.h"

struct QuilPortRx;

// Sees every received or locally delivered event before the object does:
// the cursor of the destination object (without an object when routing into
// objects is off), the path pair, the event and the context of the frame it
// came with, whose source is the address that sent it.
typedef void (*QuilEventHookFn)(QuilHandler* cursor, const QuilPathPair* pair,
                                const QuilEvent* event, const QuilFrameContext* frame);

// Message handler of type 5, ACK hook 6.
void QUILEVENT_Init();
// Whether received events are delivered into objects (on by default).
void QUILEVENT_SetObjectRouting(uint8_t flag);
uint8_t QUILEVENT_GetObjectRouting();

// Sends event to the next target, acknowledged unless noAck is set or the
// address rules say otherwise; an unacknowledged event frees its slot at
// once. A next target that is this program delivers the event locally.
uint8_t QUILEVENT_Send(const QuilPathPair* pair, const QuilEvent* event, uint8_t noAck,
                       uint8_t port);
// As QUILEVENT_Send, with source as the frame's source address (and as the
// address that counts as this program's for the local test).
uint8_t QUILEVENT_SendAs(const QuilPathPair* pair, const QuilEvent* event, uint8_t noAck,
                         uint8_t port, const QuilAddress* source);
// As QUILEVENT_Send and QUILEVENT_SendAs, to target, which becomes the next
// target: for senders that name their device instead of relying on the
// next target another send or a received frame left.
uint8_t QUILEVENT_SendTo(const QuilPathPair* pair, const QuilEvent* event, uint8_t noAck,
                         uint8_t port, const QuilAddress* target);
uint8_t QUILEVENT_SendAsTo(const QuilPathPair* pair, const QuilEvent* event, uint8_t noAck,
                           uint8_t port, const QuilAddress* source, const QuilAddress* target);
// Path pair 1.0 and 1.0, acknowledgement wanted.
uint8_t QUILEVENT_SendDefault(const QuilEvent* event, uint8_t port);
// The next target's controller becomes 125, then QUILEVENT_SendDefault.
uint8_t QUILEVENT_SendToController125(const QuilEvent* event, uint8_t port);
// To target, with path (null: 1.0) as both PATHs.
uint8_t QUILEVENT_SendToAddress(const QuilEvent* event, const QuilAddress* target,
                                const PATH* path, uint8_t wantsAck, uint8_t port);
// Delivers event to this program's object at destination: the event hook,
// then the object when routing is on (its answer), else 0; 255 when the
// object cannot be found.
uint8_t QUILEVENT_Deliver(const QuilEvent* event, const PATH* destination);

// Receiver of type 5 frames.
void QUILEVENT_OnMessage(QuilPortRx* rx);

void QUILEVENT_SetHook(QuilEventHookFn hook);
// When an event's retries run out, with its cursor.
void QUILEVENT_SetFailedHook(QuilCursorHookFn hook);
// On ACK kind 6, with the event's cursor.
void QUILEVENT_SetAckedHook(QuilCursorHookFn hook);
