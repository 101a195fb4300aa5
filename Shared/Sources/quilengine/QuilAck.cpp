/*
 * Receives, dispatches and sends acknowledgements. A received frame is decoded in
 * QUILACK_OnMessage, matched with the slot awaiting its sender and passed as a receipt to the hook
 * of its kind. Outgoing ones, the ping and GET answers included, go through QUILACK_SendTo. The
 * hook table is the state kept here; QUILACK_Init enters the ping hook and registers the receiver
 * and the GET responder.
 */
#include "QuilAck.h"

#include "QuilGet.h"
#include "QuilMessage.h"
#include "QuilPort.h"

namespace {

// Indexed by acknowledgement kind; static storage starts it out as all null, that is, without
// hooks.
QuilAckHookFn hooks[QUIL_ACK_KIND_COUNT];

}  // namespace

void QUILACK_Init() {
  QUILPORT_SetMsgHandler(QUILMSG_ACK, QUILACK_OnMessage);
  QUILACK_SetHook(QUILACK_PING, QUILACK_OnPing);
  QUILGET_SetResponder(QUILGET_ANSWER_ACK, QUILACK_RespondGet);
}

uint8_t QUILACK_SetHook(uint8_t kind, QuilAckHookFn hook) {
  if (kind >= QUIL_ACK_KIND_COUNT) return 0;
  hooks[kind] = hook;
  return 1;
}

uint8_t QUILACK_Send(uint8_t kind, uint8_t port, const QuilAddress* source) {
  QuilAddress target;
  QUILADDR_GetTarget(&target);
  return QUILACK_SendTo(kind, port, &target, source);
}

uint8_t QUILACK_SendTo(uint8_t kind, uint8_t port, const QuilAddress* target,
                       const QuilAddress* source) {
  // Built in a record of its own: an acknowledgement never waits for a slot.
  QuilTransaction record{};
  record.target = *target;
  record.source = *source;
  record.port = port;
  record.messageType = QUILMSG_ACK;
  uint8_t result = QUIL_FAILED;
  // The steps build the frame in order, header, kind byte, end, and then send it; the first one
  // that fails skips the rest and leaves the result at QUIL_FAILED.
  if (QUILMSG_WriteHeader(&record, QUILMSG_ACK, nullptr) == QUIL_OK &&
      QUILFRAME_PutEscaped(&record.frame, &kind, 1) == QUIL_OK && QUILFRAME_Finish(&record.frame) == QUIL_OK &&
      QUILXACT_Send(&record) == QUILXACT_SENT) {
    result = QUIL_OK;
  }
  // Reached after a failure as well, so the record is released on every path.
  QUILXACT_Release(&record);
  return result;
}

void QUILACK_OnMessage(QuilPortRx* rx) {
  uint16_t length;
  const uint8_t* body = QUILMSG_AcceptBody(rx, &length);
  if (body == nullptr) return;
  QuilAckReceipt receipt;
  if (QUILMSG_DecodeAck(body, length, &receipt.ack) != QUIL_OK) return;
  receipt.source = QUILMSG_FrameSource(rx);
  receipt.port = rx->port;
  // A ping is no answer: what awaits its sender keeps its time-out.
  receipt.slot = receipt.ack.kind == QUILACK_PING ? nullptr : QUILXACT_Find(&receipt.source);
  // The kind comes from the received frame, so it is checked against the table size before it is
  // used as an index.
  QuilAckHookFn hook = receipt.ack.kind < QUIL_ACK_KIND_COUNT ? hooks[receipt.ack.kind] : nullptr;
  // With a hook set, the slot is left entirely to it, and the slot may be null. The receipt lives
  // on this stack frame, so a hook must copy what it wants to keep.
  if (hook != nullptr) {
    hook(&receipt);
  } else if (receipt.ack.kind != QUILACK_BUSY && receipt.slot != nullptr) {
    QUILXACT_Release(receipt.slot);
  }
}

// The answer swaps the ping's direction: its sender becomes the target, and the address it was
// accepted under becomes the source.
void QUILACK_OnPing(const QuilAckReceipt* receipt) {
  QuilAddress source;
  QUILADDR_GetAcceptedTarget(&source);
  QUILACK_SendTo(QUILACK_ALIVE, receipt->port, &receipt->source, &source);
}

uint8_t QUILACK_RespondGet(const QuilPathPair*, uint8_t port, const QuilFrameContext* frame) {
  return QUILACK_SendTo(QUILACK_ALIVE, port, &frame->source, &frame->acceptedTarget);
}
