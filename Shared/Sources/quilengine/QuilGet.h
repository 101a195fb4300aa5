// GET messages: asking a device for one of its objects, and answering such
// requests through the responder of the requested type.
#pragma once

#include <cstdint>

#include "QuilAddress.h"
#include "QuilObject.h"
#include "QuilTransaction.h"

struct QuilPortRx;

// Answers a received GET: the pair {asked object, asker's object}, the
// arrival port and the context of the GET's frame (its source is the asker,
// its accepted target the address asked). The result is not used.
typedef uint8_t (*QuilGetResponderFn)(const QuilPathPair* pair, uint8_t port,
                                      const QuilFrameContext* frame);

// Message handler of type 1, ACK hook 10.
void QUILGET_Init();

// Asks target for the object named by the pair's destination PATH; the
// answer is a SET to the pair's source PATH (requested type 0) or an ACK
// (type 2). An acknowledged GET is repeated while its retries last, then
// calls the failed hook and reports error 20. 0 sent, 1 no slot, 255 not sent.
uint8_t QUILGET_Send(uint8_t requestedType, const QuilPathPair* pair, uint16_t argument,
                     uint8_t port, const QuilAddress* target);

// Receiver of type 1 frames. A type above 7 is ignored; a type without a
// responder is answered with ACK kind 10 whose source is the asker's own
// address.
void QUILGET_OnMessage(QuilPortRx* rx);

// Types 0..7; larger types are ignored.
void QUILGET_SetResponder(uint8_t type, QuilGetResponderFn responder);
// When a GET's retries run out, with its cursor.
void QUILGET_SetFailedHook(QuilCursorHookFn hook);
// On ACK kind 10 for a GET.
void QUILGET_SetRefusedHook(QuilCursorHookFn hook);
