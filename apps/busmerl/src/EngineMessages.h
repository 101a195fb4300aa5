// The message and transaction operations of the bus engine that busmerl
// uses: module set-up, transaction slots for the frames it relays, and the
// EVENT sender for its reports to strovel.
#pragma once

#include <cstdint>

#include "QuilAddress.h"
#include "QuilObject.h"
#include "QuilTransaction.h"

void QUILXACT_Init();
void QUILSET_Init();
void QUILEVENT_Init();
void QUILACK_Init();
void QUILGET_Init();
void QUILEVENT_SetObjectRouting(uint8_t flag);
// A slot for target (waiting, with the bus polled, while none is free); null
// when none could be had.
QuilTransaction* QUILXACT_Acquire(const QuilAddress* target, uint8_t handshake);
void QUILXACT_Release(QuilTransaction* slot);
// Sends an EVENT to the next target: 0 sent, 1 no slot, 255 failed.
uint8_t QUILEVENT_Send(const QuilPathPair* pair, const QuilEvent* event, uint8_t noAck,
                       uint8_t port);
