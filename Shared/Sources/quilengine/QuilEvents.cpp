#include "QuilEvents.h"

#include "ErrorLog.h"
#include "QuilAck.h"
#include "QuilErrors.h"
#include "QuilMessage.h"
#include "QuilPort.h"
#include "QuilTransaction.h"

namespace {

constexpr uint8_t kKeypadNoAck = 0x70;  // senders with this keypad byte get no acknowledgement
const PATH kDefaultPath = {2, {1, 0}};

uint8_t objectRouting = 1;
QuilEventHookFn eventHook;
QuilCursorHookFn failedHook;
QuilCursorHookFn ackedHook;

uint8_t buildAndSend(QuilTransaction* slot, const QuilPathPair* pair, const QuilEvent* event,
                     uint8_t noAck) {
  QuilTxFrame* frame = &slot->frame;
  if (QUILMSG_WriteHeader(slot, QUILMSG_EVENT, pair) != QUIL_OK ||
      QUILFRAME_PutU16(frame, event->id) != QUIL_OK || QUILFRAME_PutU16(frame, event->data1) != QUIL_OK ||
      QUILFRAME_PutU16(frame, event->data2) != QUIL_OK ||
      QUILFRAME_PutEscaped(frame, &noAck, 1) != QUIL_OK || QUILFRAME_Finish(frame) != QUIL_OK) {
    return QUIL_FAILED;
  }
  return QUILXACT_Send(slot) == QUILXACT_SENT ? QUIL_OK : QUIL_FAILED;
}

// Sends as source: a next target equal to it (or a local keypad) is this
// program, and the event is delivered here. Only an event to the program's
// own address comes from the program itself; one to a local keypad keeps the
// sender of the frame being handled as its requester.
uint8_t sendEvent(const QuilPathPair* pair, const QuilEvent* event, uint8_t noAck, uint8_t port,
                  const QuilAddress& source) {
  QuilAddress target;
  QUILADDR_GetTarget(&target);
  if (target == source || QUILADDR_IsLocalKeypad(&target)) {
    if (target == source) QUILADDR_SetFrameSource(&source);
    return QUILEVENT_Deliver(event, pair->target);
  }
  // An event that wants no acknowledgement neither waits for nor holds the
  // target's one acknowledged transaction.
  uint8_t handshake = noAck ? 0 : QUILXACT_IsHandshaked(port, &target);
  QuilTransaction* slot = QUILXACT_Acquire(&target, handshake);
  if (slot == nullptr) return 1;
  slot->source = source;
  slot->port = port;
  slot->messageType = QUILMSG_EVENT;
  QUILOBJ_ParsePath(&slot->cursor, pair->source);
  if (buildAndSend(slot, pair, event, noAck) != QUIL_OK) {
    QUILXACT_Release(slot);
    return QUIL_FAILED;
  }
  if (noAck) {
    QUILXACT_Release(slot);
  } else if (handshake) {
    QUILXACT_ArmAckTimeout(slot, failedHook);
  }
  return QUIL_OK;
}

// ACK kind 6: the event arrived.
void onEventAck(const QuilAckReceipt* receipt) {
  QuilTransaction* slot = receipt->slot;
  if (slot == nullptr) return;
  QUILXACT_ReleaseAndCall(slot, slot->messageType == QUILMSG_EVENT ? ackedHook : nullptr);
}

}  // namespace

void QUILEVENT_Init() {
  QUILPORT_SetMsgHandler(QUILMSG_EVENT, QUILEVENT_OnMessage);
  QUILACK_SetHook(QUILACK_EVENT, onEventAck);
}

void QUILEVENT_SetObjectRouting(uint8_t flag) { objectRouting = flag; }
uint8_t QUILEVENT_GetObjectRouting() { return objectRouting; }

uint8_t QUILEVENT_Send(const QuilPathPair* pair, const QuilEvent* event, uint8_t noAck,
                       uint8_t port) {
  QuilAddress own;
  QUILADDR_GetOwnAddress(&own);
  return sendEvent(pair, event, noAck, port, own);
}

uint8_t QUILEVENT_SendAs(const QuilPathPair* pair, const QuilEvent* event, uint8_t noAck,
                         uint8_t port, const QuilAddress* source) {
  return sendEvent(pair, event, noAck, port, *source);
}

uint8_t QUILEVENT_SendTo(const QuilPathPair* pair, const QuilEvent* event, uint8_t noAck,
                         uint8_t port, const QuilAddress* target) {
  QUILADDR_SetTarget(target);
  return QUILEVENT_Send(pair, event, noAck, port);
}

uint8_t QUILEVENT_SendAsTo(const QuilPathPair* pair, const QuilEvent* event, uint8_t noAck,
                           uint8_t port, const QuilAddress* source, const QuilAddress* target) {
  QUILADDR_SetTarget(target);
  return sendEvent(pair, event, noAck, port, *source);
}

uint8_t QUILEVENT_SendDefault(const QuilEvent* event, uint8_t port) {
  const QuilPathPair pair = {&kDefaultPath, &kDefaultPath};
  return QUILEVENT_Send(&pair, event, 0, port);
}

uint8_t QUILEVENT_SendToController125(const QuilEvent* event, uint8_t port) {
  QUILADDR_SetTargetController(125);
  return QUILEVENT_SendDefault(event, port);
}

uint8_t QUILEVENT_SendToAddress(const QuilEvent* event, const QuilAddress* target,
                                const PATH* path, uint8_t wantsAck, uint8_t port) {
  QUILADDR_SetTarget(target);
  const PATH* both = path != nullptr ? path : &kDefaultPath;
  const QuilPathPair pair = {both, both};
  return QUILEVENT_Send(&pair, event, wantsAck ? 0 : 1, port);
}

uint8_t QUILEVENT_Deliver(const QuilEvent* event, const PATH* destination) {
  QuilHandler cursor{};
  if (QUILOBJ_ParsePath(&cursor, destination) != QUIL_OK || QUILOBJ_Resolve(&cursor) != QUILOBJ_FOUND) return QUIL_FAILED;
  // The sender is the source of the frame being handled (the own address for
  // an event this program sends itself).
  const QuilPathPair pair = {destination, destination};
  if (eventHook != nullptr) eventHook(&cursor, &pair, event, QUILADDR_CurrentFrame());
  return objectRouting ? QUILOBJ_Event(&cursor, event) : 0;
}

void QUILEVENT_OnMessage(QuilPortRx* rx) {
  uint16_t length;
  const uint8_t* body = QUILMSG_AcceptBody(rx, &length);
  if (body == nullptr) return;
  QuilEventBody received;
  if (QUILMSG_DecodeEvent(body, length, &received) != QUIL_OK) return;
  const QuilAddress sender = QUILMSG_FrameSource(rx);
  QuilAddress ackSource;
  QUILADDR_GetAcceptedTarget(&ackSource);
  // An event to a special address is not answered: nobody awaits it, and the
  // accepted target is not this frame's.
  bool answerable = !QUILADDR_IsSpecialFrame();

  QuilHandler* cursor = &QUILPORT_Get(rx->port)->cursor;
  QUILOBJ_ParsePath(cursor, &received.destination);
  if (objectRouting) {
    int found = QUILOBJ_Resolve(cursor);
    if (found == QUILOBJ_ABSENT) {
      if (answerable) QUILACK_SendTo(QUILACK_NO_OBJECT, rx->port, &sender, &ackSource);
      return;
    }
    if (found != QUILOBJ_FOUND) {
      ERROR_LogError(QUILERR_EVENT_OBJECT_INVALID);
      return;
    }
  } else {
    cursor->object = nullptr;
    cursor->data = nullptr;
  }

  if (sender.keypad == kKeypadNoAck) {
    // Such a sender speaks for the controller it was addressed through.
    QuilAddress requester = sender;
    if (ackSource.controller != 0 && ackSource.controller != sender.controller) {
      requester.controller = ackSource.controller;
    }
    QUILADDR_SetFrameSource(&requester);
  } else if (received.noAck != 1 && answerable) {
    QUILACK_SendTo(QUILACK_EVENT, rx->port, &sender, &ackSource);
  }

  // The hook and the object may send and so poll this port again, which
  // reuses its cursor.
  QuilHandler target = *cursor;
  const QuilPathPair pair = {&received.destination, &received.source};
  if (eventHook != nullptr) eventHook(&target, &pair, &received.event, QUILADDR_CurrentFrame());
  if (objectRouting) QUILOBJ_Event(&target, &received.event);
}

void QUILEVENT_SetHook(QuilEventHookFn hook) { eventHook = hook; }
void QUILEVENT_SetFailedHook(QuilCursorHookFn hook) { failedHook = hook; }
void QUILEVENT_SetAckedHook(QuilCursorHookFn hook) { ackedHook = hook; }
