#include "QuilGet.h"

#include "QuilAck.h"
#include "QuilMessage.h"
#include "QuilPort.h"
#include "QuilTransaction.h"

namespace {

QuilGetResponderFn responders[QUIL_GET_TYPE_COUNT];
QuilCursorHookFn failedHook;
QuilCursorHookFn refusedHook;

// ACK kind 10: nobody answers the type our GET asked for.
void onRefused(const QuilAckReceipt* receipt) {
  QuilTransaction* slot = receipt->slot;
  if (slot == nullptr) return;
  QUILXACT_ReleaseAndCall(slot, slot->messageType == QUILMSG_GET ? refusedHook : nullptr);
}

}  // namespace

void QUILGET_Init() {
  QUILPORT_SetMsgHandler(QUILMSG_GET, QUILGET_OnMessage);
  QUILACK_SetHook(QUILACK_NO_RESPONDER, onRefused);
}

uint8_t QUILGET_Send(uint8_t requestedType, const QuilPathPair* pair, uint16_t argument,
                     uint8_t port, const QuilAddress* target) {
  const QuilAddress to = *target;
  QuilTransaction* slot = QUILXACT_Acquire(&to, QUILXACT_IsHandshaked(port, &to));
  if (slot == nullptr) return 1;
  QUILADDR_SetTarget(&to);
  slot->port = port;
  slot->requestedType = requestedType;
  slot->messageType = QUILMSG_GET;
  QuilTxFrame* frame = &slot->frame;
  if (QUILMSG_WriteHeader(slot, QUILMSG_GET, pair) != QUIL_OK ||
      QUILFRAME_PutEscaped(frame, &requestedType, 1) != QUIL_OK ||
      QUILFRAME_PutU16(frame, argument) != QUIL_OK || QUILFRAME_Finish(frame) != QUIL_OK ||
      QUILXACT_Send(slot) != QUILXACT_SENT) {
    QUILXACT_Release(slot);
    return QUIL_FAILED;
  }
  // The answering SET names this PATH as its destination.
  QUILOBJ_ParsePath(&slot->cursor, pair->source);
  // Only an acknowledged GET can be told apart from its answer and times out;
  // any other is sent once.
  if (slot->awaitingAck) QUILXACT_ArmGetTimeout(slot, failedHook);
  return QUIL_OK;
}

void QUILGET_OnMessage(QuilPortRx* rx) {
  uint16_t length;
  const uint8_t* body = QUILMSG_AcceptBody(rx, &length);
  if (body == nullptr) return;
  QuilGetBody get;
  if (QUILMSG_DecodeGet(body, length, &get) != QUIL_OK) return;
  if (get.requestedType >= QUIL_GET_TYPE_COUNT) return;
  // Sent to a special address, the request names nobody to answer to.
  if (QUILADDR_IsSpecialFrame()) return;
  const QuilPathPair pair = {&get.destination, &get.source};
  const QuilFrameContext* frame = QUILADDR_CurrentFrame();
  QuilGetResponderFn responder = responders[get.requestedType];
  if (responder != nullptr) {
    responder(&pair, rx->port, frame);
    return;
  }
  // The asker's own address as source: it finds no slot for this answer.
  QUILACK_SendTo(QUILACK_NO_RESPONDER, rx->port, &frame->source, &frame->source);
}

void QUILGET_SetResponder(uint8_t type, QuilGetResponderFn responder) {
  if (type < QUIL_GET_TYPE_COUNT) responders[type] = responder;
}

void QUILGET_SetFailedHook(QuilCursorHookFn hook) { failedHook = hook; }
void QUILGET_SetRefusedHook(QuilCursorHookFn hook) { refusedHook = hook; }
