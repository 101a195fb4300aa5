/*
 * Sends SET messages segment by segment from transaction slots and stores received ones in
 * objects. The senders meet in sendSet, which takes a slot; startSet and appendSegment then build
 * and send packet 0. Further segments go through sendFurtherSegment, driven by onSegmentAck when
 * the SET is acknowledged and by the loop in finishUnacknowledged when it is not. The slot carries
 * the progress between segments (bytesSent, packetNumber, and data or cursor). In the other
 * direction QUILSET_OnMessage checks, acknowledges and stores each segment, relying on the port's
 * cursor for the segment size. QUILSET_Init must run first, as it connects the handlers.
 */
#include "QuilSet.h"

#include <cstring>

#include "ErrorLog.h"
#include "QuilAck.h"
#include "QuilAnswerQueue.h"
#include "QuilErrors.h"
#include "QuilGet.h"
#include "QuilMessage.h"
#include "QuilPort.h"
#include "QuilTransaction.h"

namespace {

// Null until a setter runs, and call() skips a null hook, so each one is optional and can be
// turned off again with nullptr.
QuilSetReceivedHookFn receivedHook;
QuilCursorHookFn sentHook;
QuilCursorHookFn doneHook;
QuilCursorHookFn segmentHook;
QuilCursorHookFn failedHook;
QuilCursorHookFn rejectedHook;

const PATH kDefaultPath = {2, {1, 1}};

void call(QuilCursorHookFn hook, QuilHandler* cursor) {
  if (hook != nullptr) hook(cursor);
}

// The value's current length: an object may change size between segments.
uint16_t totalOf(QuilTransaction* slot) {
  if (slot->fromObject) slot->totalLength = QUILOBJ_Size(&slot->cursor);
  return slot->totalLength;
}

// bytesSent grows by each segment's length, so this turns false once the segment with the last
// byte was built, not when it was acknowledged.
bool moreToSend(QuilTransaction* slot) { return slot->bytesSent < totalOf(slot); }

// One byte of the object at offset, as a GET answer reads it.
uint8_t readObjectByte(QuilTransaction* slot, uint16_t offset, uint8_t* out) {
  slot->cursor.DataOffset = offset;
  slot->cursor.length = 1;
  uint8_t result = QUILOBJ_Get(&slot->cursor, out);
  if (result == QUIL_FAILED) ERROR_LogError(QUILERR_OBJECT_READ);
  return result == QUIL_OK ? QUILSET_OK : QUILSET_READ_FAILED;
}

// Appends the segment fields and bytes after the header, finishes and sends
// the frame. A buffer-backed SET reads only inside the caller's length.
uint8_t appendSegment(QuilTransaction* slot) {
  QuilTxFrame* frame = &slot->frame;
  uint16_t total = totalOf(slot);
  // An object may have shrunk below what was already sent: with 200 bytes sent and a total now
  // 150, left is 0 instead of wrapping to 65486.
  uint16_t left = slot->bytesSent < total ? static_cast<uint16_t>(total - slot->bytesSent) : 0;
  uint16_t segment = QUILXACT_GetSegmentSize();
  uint16_t length = left < segment ? left : segment;
  // The length field counts value bytes only, before escaping and without the lead byte; the
  // receiver's length check depends on that.
  if (QUILFRAME_PutU16(frame, slot->packetNumber) != QUIL_OK ||
      QUILFRAME_PutU16(frame, slot->packetCount) != QUIL_OK || QUILFRAME_PutU16(frame, length) != QUIL_OK) {
    return QUILSET_FRAME_FULL;
  }
  if (slot->packetNumber == 0 && slot->fromObject && QUILOBJ_HasLeadByte(&slot->cursor)) {
    uint8_t lead = QUILOBJ_GetLeadByte(&slot->cursor);
    if (lead == QUIL_FAILED) {
      ERROR_LogError(QUILERR_LEAD_BYTE_UNAVAILABLE);
      return QUILSET_LEAD_BYTE_FAILED;
    }
    if (QUILFRAME_PutEscaped(frame, &lead, 1) != QUIL_OK) return QUILSET_FRAME_FULL;
  }
  if (slot->fromObject) {
    for (uint16_t i = 0; i < length; ++i) {
      uint16_t offset = static_cast<uint16_t>(slot->bytesSent + i);
      uint8_t byte = 0;  // a get that delivers nothing sends 0, never stack bytes
      uint8_t result = readObjectByte(slot, offset, &byte);
      if (result != QUILSET_OK) return result;
      if (QUILFRAME_PutEscaped(frame, &byte, 1) != QUIL_OK) return QUILSET_FRAME_FULL;
    }
  } else if (QUILFRAME_PutEscaped(frame, slot->data + slot->bytesSent, length) != QUIL_OK) {
    return QUILSET_FRAME_FULL;
  }
  slot->bytesSent = static_cast<uint16_t>(slot->bytesSent + length);
  if (QUILFRAME_Finish(frame) != QUIL_OK) return QUILSET_FINISH_FAILED;
  if (QUILXACT_Send(slot) != QUILXACT_SENT) return QUILSET_SEND_FAILED;
  return QUILSET_OK;
}

// Header and the first segment of a new SET in slot.
uint8_t startSet(QuilTransaction* slot, const QuilPathPair* pair, const uint8_t* data,
                 uint16_t length, uint8_t port) {
  slot->port = port;
  slot->messageType = QUILMSG_SET;
  // Later segments come from where the first one came from.
  slot->fromObject = data == nullptr ? 1 : 0;
  // The header comes first because appendSegment only adds to the frame that it began.
  if (QUILMSG_WriteHeader(slot, QUILMSG_SET, pair) != QUIL_OK) return QUILSET_HEADER_FAILED;
  // The header took both PATHs, so neither is too long.
  QUILPATH_Copy(pair->target, &slot->destinationPath);
  // Parsed for a buffer-backed SET too: later headers take their source PATH from this cursor, and
  // the hooks are handed it.
  QUILOBJ_ParsePath(&slot->cursor, pair->source);
  if (data != nullptr) {
    slot->data = data;
    slot->totalLength = length;
  } else if (QUILOBJ_Resolve(&slot->cursor) != QUILOBJ_FOUND) {
    ERROR_LogError(QUILERR_SET_SOURCE_ABSENT);
    return QUILSET_SOURCE_ABSENT;
  }
  uint16_t total = totalOf(slot);
  uint16_t segment = QUILXACT_GetSegmentSize();
  // Rounds up: with a segment size of 100, 250 bytes give 2 + 1 = 3 packets and 200 bytes give 2.
  // An empty value gives a count of 0, yet one segment of length 0 still goes out.
  slot->packetCount = static_cast<uint16_t>(total / segment + (total % segment != 0 ? 1 : 0));
  slot->packetNumber = 0;
  slot->bytesSent = 0;
  return appendSegment(slot);
}

// The next segment after the one sent last: header with the remembered
// PATHs, segment, send.
uint8_t sendFurtherSegment(QuilTransaction* slot) {
  // Other sends may have changed the engine's current target since the last segment, so it is set
  // back to this slot's peer before the header is written, as sendSet does for packet 0.
  QUILADDR_SetTarget(&slot->target);
  if (!moreToSend(slot)) return QUIL_FAILED;
  const QuilPathPair pair = {&slot->destinationPath, &slot->cursor.path};
  if (QUILMSG_WriteHeader(slot, QUILMSG_SET, &pair) != QUIL_OK) return QUIL_FAILED;
  // Must come before appendSegment, which writes the number into the frame. It is not taken back
  // on failure, because the callers then release the slot.
  ++slot->packetNumber;
  if (appendSegment(slot) != QUILSET_OK) return QUIL_FAILED;
  call(segmentHook, &slot->cursor);
  return QUIL_OK;
}

// An unacknowledged SET sends every remaining segment at once, then is done.
uint8_t finishUnacknowledged(QuilTransaction* slot) {
  while (moreToSend(slot)) {
    if (sendFurtherSegment(slot) != QUIL_OK) return QUIL_FAILED;
  }
  call(doneHook, &slot->cursor);
  return QUIL_OK;
}

// Finds the GET of ours that a received SET answers: still waiting, sent to this requester, and
// with the SET's destination as the PATH in its cursor. Null means an ordinary SET that nobody
// here asked for.
QuilTransaction* awaitedAnswer(const QuilAddress& requester, const PATH* destination) {
  for (uint8_t i = 0; i < QUIL_XACT_COUNT; ++i) {
    QuilTransaction* slot = QUILXACT_Slot(i);
    if (slot->awaitingAck && slot->timeoutFn != nullptr && slot->messageType == QUILMSG_GET &&
        slot->target == requester && QUILPATH_Equal(&slot->cursor.path, destination)) {
      return slot;
    }
  }
  return nullptr;
}

// ACK kind 2: the segment arrived; send the next one, or the SET is done.
void onSegmentAck(const QuilAckReceipt* receipt) {
  QuilTransaction* slot = receipt->slot;
  if (slot == nullptr) return;
  // For 250 bytes in segments of 100, the acknowledgements of packets 0 and 1 send packets 1 and
  // 2; that of packet 2 finds nothing left and ends the SET. A slot of another message type is
  // released without a hook.
  if (slot->messageType != QUILMSG_SET || !moreToSend(slot)) {
    QUILXACT_ReleaseAndCall(slot, slot->messageType == QUILMSG_SET ? doneHook : nullptr);
    return;
  }
  // This release runs neither the done hook nor the failed hook; only the transaction layer's end
  // hook learns of it.
  if (QUILSET_SendNextSegment(slot) != QUIL_OK) QUILXACT_Release(slot);
}

// ACK kind 8: the peer keeps the transaction; its time-out stays cancelled
// and only the hold limit ends it.
void onHold(const QuilAckReceipt* receipt) {
  if (receipt->slot != nullptr) QUILXACT_Hold(receipt->slot);
}

// ACK kind 9: the peer has no such object.
void onRejected(const QuilAckReceipt* receipt) {
  if (receipt->slot == nullptr) return;
  // The slot is released before the hook runs, on a copy of the cursor, so the hook may start a
  // new SET to the same peer. The message type is not looked at here, unlike in onSegmentAck.
  QUILXACT_ReleaseAndCall(receipt->slot, rejectedHook);
}

// ACK kind 11: the peer is busy and names the time it needs, at most the
// hold limit.
void onBusy(const QuilAckReceipt* receipt) {
  if (receipt->slot == nullptr) return;
  // Ticks are 10 ms long, so 2500 ms become 250 ticks. The cap is applied before the value is
  // narrowed to 16 bits.
  uint32_t ticks = receipt->ack.delayMs / 10;
  // Hold arms its limit only once per slot, so repeated busy answers cannot extend the total wait,
  // while Delay restarts the time-out and refills the retries each time.
  QUILXACT_Hold(receipt->slot);
  QUILXACT_Delay(receipt->slot,
                 static_cast<uint16_t>(ticks > QUIL_HOLD_TICKS_MAX ? QUIL_HOLD_TICKS_MAX : ticks));
}

// The path shared by all senders to a peer. A failure after the slot was taken releases it here,
// so callers have nothing to clean up.
uint8_t sendSet(const QuilPathPair* pair, const uint8_t* data, uint16_t length,
                const QuilAddress* target, uint8_t port, uint8_t ack, QuilXactUse use) {
  if (QUILADDR_IsLocalKeypad(target)) return QUILSET_ApplyLocal(pair, data, length);
  // Copied because target may point into the engine's registry, which frames received while
  // QUILXACT_Acquire waits can change.
  const QuilAddress to = *target;
  QUILADDR_SetTarget(&to);
  // ack is only a request: a special address or a retry count of 0 still gives 0, and then all
  // segments go out before this returns.
  uint8_t handshake = ack ? QUILXACT_IsHandshaked(port, &to) : 0;
  QuilTransaction* slot = QUILXACT_Acquire(&to, handshake, use);
  if (slot == nullptr) return QUILSET_NO_SLOT;
  uint8_t result = startSet(slot, pair, data, length, port);
  if (result == QUILSET_OK) {
    if (handshake) {
      QUILXACT_ArmAckTimeout(slot, failedHook);
    } else {
      // On success the slot is not released: its awaitingAck is 0, which already lets the next
      // acquire take it.
      result = finishUnacknowledged(slot);
    }
  }
  if (result != QUILSET_OK) {
    QUILXACT_Release(slot);
    return result;
  }
  // For an unacknowledged SET the segment and done hooks have already run by now, so the sent hook
  // comes last.
  call(sentHook, &slot->cursor);
  return QUILSET_OK;
}

}  // namespace

// Without the ACK hooks an acknowledged SET would stop after packet 0, since onSegmentAck is what
// sends the rest. The application's own hooks are left alone, so they may be set before or after
// this.
void QUILSET_Init() {
  QUILPORT_SetMsgHandler(QUILMSG_SET, QUILSET_OnMessage);
  QUILACK_SetHook(QUILACK_SEGMENT, onSegmentAck);
  QUILACK_SetHook(QUILACK_HOLD, onHold);
  QUILACK_SetHook(QUILACK_NO_OBJECT, onRejected);
  QUILACK_SetHook(QUILACK_BUSY, onBusy);
  QUILGET_SetResponder(QUILGET_ANSWER_SET, QUILSET_Respond);
}

uint8_t QUILSET_Send(const QuilPathPair* pair, const uint8_t* data, uint16_t length,
                     const QuilAddress* target, uint8_t port, uint8_t ack) {
  return sendSet(pair, data, length, target, port, ack, QUILXACT_OWN);
}

uint8_t QUILSET_SendTo(const QuilPathPair* pair, const uint8_t* data, uint16_t length,
                       const QuilAddress* target, uint8_t port) {
  return QUILSET_Send(pair, data, length, target, port, QUILADDR_IsSpecialId(target) ? 0 : 1);
}

uint8_t QUILSET_SendReply(const QuilPathPair* pair, const uint8_t* data, uint16_t length,
                          const QuilAddress* target, uint8_t port) {
  return sendSet(pair, data, length, target, port, QUILADDR_IsSpecialId(target) ? 0 : 1,
                 QUILXACT_ANSWER);
}

uint8_t QUILSET_SendEx(const QuilPathPair* pair, const uint8_t* data, uint16_t length,
                       const QuilAddress* target, uint8_t port, uint8_t ack) {
  return QUILSET_Send(pair, data, length, target, port, ack);
}

uint8_t QUILSET_SendToDefaultPath(const uint8_t* data, uint16_t length, const QuilAddress* target,
                                  uint8_t port) {
  const QuilPathPair pair = {&kDefaultPath, &kDefaultPath};
  // With ack 0 the whole buffer is sent before the call returns, so data need not outlive it.
  return QUILSET_Send(&pair, data, length, target, port, 0);
}

uint8_t QUILSET_SendToTarget(const QuilPathPair* pair, uint8_t port) {
  QuilAddress target;
  QUILADDR_GetTarget(&target);
  uint8_t result = QUILSET_SendTo(pair, nullptr, 0, &target, port);
  if (result != QUIL_FAILED) return QUILSET_OK;
  ERROR_LogError(QUILERR_SEND_TO_TARGET);
  return result;
}

uint8_t QUILSET_SendNextSegment(QuilTransaction* slot) {
  if (slot == nullptr || sendFurtherSegment(slot) != QUIL_OK) return QUIL_FAILED;
  if (slot->awaitingAck) {
    // Arming again refills the retries, so each segment gets the full number of resends, not a
    // share of one budget.
    QUILXACT_ArmAckTimeout(slot, failedHook);
    return QUIL_OK;
  }
  return finishUnacknowledged(slot);
}

// Nothing goes over a port and no slot is used, so none of the SET hooks run. In the copying case
// a failure part way leaves the chunks already written in the destination.
uint8_t QUILSET_ApplyLocal(const QuilPathPair* pair, const uint8_t* data, uint16_t length) {
  QuilHandler target{};
  if (QUILOBJ_ParsePath(&target, pair->target) != QUIL_OK) return QUILSET_BAD_PATH;
  if (QUILOBJ_Resolve(&target) != QUILOBJ_FOUND) return QUILSET_SOURCE_ABSENT;
  if (data != nullptr) {
    target.segmentLength = length;
    return QUILOBJ_Set(&target, data) == QUIL_FAILED ? QUILSET_LOCAL_REFUSED : QUILSET_OK;
  }
  // Without data the source object's value is copied, a segment at a time.
  QuilHandler source{};
  if (QUILOBJ_ParsePath(&source, pair->source) != QUIL_OK) return QUILSET_BAD_PATH;
  if (QUILOBJ_Resolve(&source) != QUILOBJ_FOUND) return QUILSET_SOURCE_ABSENT;
  uint16_t size = QUILOBJ_Size(&source);
  uint8_t chunk[QUIL_SEGMENT_SIZE_DEFAULT];
  // offset is 32 bits wide so that adding a chunk near 65535 cannot wrap to a small value and keep
  // the loop running. A source of size 0 writes nothing and succeeds.
  for (uint32_t offset = 0; offset < size; offset += sizeof chunk) {
    uint16_t count = static_cast<uint16_t>(size - offset < sizeof chunk ? size - offset : sizeof chunk);
    for (uint16_t i = 0; i < count; ++i) {
      source.DataOffset = static_cast<uint16_t>(offset + i);
      source.length = 1;
      chunk[i] = 0;
      if (QUILOBJ_Get(&source, &chunk[i]) != QUIL_OK) return QUILSET_LOCAL_REFUSED;
    }
    target.DataOffset = static_cast<uint16_t>(offset);
    target.segmentLength = count;
    if (QUILOBJ_Set(&target, chunk) == QUIL_FAILED) return QUILSET_LOCAL_REFUSED;
  }
  return QUILSET_OK;
}

void QUILSET_OnMessage(QuilPortRx* rx) {
  uint16_t length;
  const uint8_t* body = QUILMSG_AcceptBody(rx, &length);
  if (body == nullptr) return;
  QuilSetBody set;
  if (QUILMSG_DecodeSet(body, length, &set) != QUIL_OK) return;
  // Handlers further down may poll the ports, which reuses this port's
  // receive buffer; the segment is kept apart.
  uint8_t data[QUIL_RX_BUFFER_SIZE];
  std::memcpy(data, set.data, set.dataLength);
  set.data = data;

  QuilAddress requester = QUILMSG_FrameSource(rx);
  QUILADDR_SetRequester(&requester);
  QuilAddress ackSource;
  QUILADDR_GetAcceptedTarget(&ackSource);
  // The answer to a GET of ours ends it; it is acknowledged in the GET's name.
  QuilTransaction* asked = awaitedAnswer(requester, &set.destination);
  if (asked != nullptr) {
    // Read before the release, which may let a waiting answer take the slot at once and overwrite
    // its source.
    ackSource = asked->source;
    // Ends the GET's time-out even if this SET is refused further down, so the GET is not sent
    // again.
    QUILXACT_Release(asked);
  }

  QuilHandler* cursor = &QUILPORT_Get(rx->port)->cursor;
  if (QUILOBJ_ParsePath(cursor, &set.destination) != QUIL_OK) return;
  uint8_t ack = QUILADDR_WantsAck(&set.destination, body);
  if (QUILOBJ_Resolve(cursor) != QUILOBJ_FOUND) {
    if (ack) {
      QUILACK_SendTo(QUILACK_NO_OBJECT, rx->port, &requester, &ackSource);
    } else {
      ERROR_LogError(QUILERR_SET_NO_OBJECT);
    }
    return;
  }

  const uint8_t* segment = set.data;
  bool leadByte = set.packetNumber == 0 && QUILOBJ_HasLeadByte(cursor);
  // With a segment length of 10, packet 0 of an object with a lead byte must carry 11 bytes and
  // any other packet 10. Passing this check also guarantees that segment[0] exists below.
  if (set.dataLength != set.segmentLength + (leadByte ? 1 : 0)) {
    ERROR_LogError(QUILERR_BODY_MALFORMED);
    return;
  }
  if (leadByte) {
    if (QUILOBJ_SetLeadByte(cursor, segment[0]) == QUIL_FAILED) {
      ERROR_LogError(QUILERR_LEAD_BYTE_REFUSED);
      return;
    }
    ++segment;
  }
  cursor->state = set.packetCount;
  cursor->segmentNumber = set.packetNumber;
  cursor->segmentLength = set.segmentLength;
  if (set.packetNumber == 0) {
    // Kept in the port's cursor for the packets that follow: with 100 stored here, packet 2 is
    // placed at offset 200.
    cursor->segmentSize = set.segmentLength;
  } else {
    // Computed in 32 bits so that an offset past the 16-bit range is seen: packet 700 of size 100
    // gives 70000 and is refused, where 16 bits would have wrapped to 4464.
    uint32_t offset = static_cast<uint32_t>(set.packetNumber) * cursor->segmentSize;
    if (offset > 0xFFFF) {
      ERROR_LogError(QUILERR_BODY_MALFORMED);
      return;
    }
    cursor->DataOffset = static_cast<uint16_t>(offset);
  }
  // Confirms arrival, not acceptance: it goes out before the object sees the segment, and a
  // refusal below is only logged on this side.
  if (ack) QUILACK_SendTo(QUILACK_SEGMENT, rx->port, &requester, &ackSource);
  // The object may send and so poll this port again, which reuses its cursor.
  QuilHandler target = *cursor;
  if (QUILOBJ_Set(&target, segment) == QUIL_FAILED) {
    ERROR_LogError(QUILERR_SET_REFUSED);
    return;
  }
  if (receivedHook != nullptr) {
    // Points past any lead byte into the local buffer, so the hook must copy whatever it wants to
    // keep after it returns.
    set.data = segment;
    set.dataLength = set.segmentLength;
    // The object may have waited and let other frames in; the context
    // handed on is still this SET's own.
    receivedHook(&set, rx->port, QUILADDR_CurrentFrame());
  }
}

uint8_t QUILSET_Respond(const QuilPathPair* pair, uint8_t port, const QuilFrameContext* frame) {
  // Addresses and pair are taken by value: a later change to the frame context cannot redirect the
  // answer, and the swap leaves the caller's pair untouched.
  const QuilAddress asker = frame->source;
  const QuilAddress ackSource = frame->acceptedTarget;
  QuilPathPair answer = *pair;
  QUILPATH_SwapPair(&answer);
  return QUILANSWER_Send(&answer, &asker, &ackSource, port);
}

void QUILSET_RefuseAnswer(uint8_t port, const QuilAddress* asker, const QuilAddress* ackSource) {
  QUILACK_SendTo(QUILACK_NO_OBJECT, port, asker, ackSource);
  ERROR_LogError(QUILERR_GET_NOT_ANSWERED);
}

void QUILSET_SetReceivedHook(QuilSetReceivedHookFn hook) { receivedHook = hook; }
void QUILSET_SetSentHook(QuilCursorHookFn hook) { sentHook = hook; }
void QUILSET_SetDoneHook(QuilCursorHookFn hook) { doneHook = hook; }
void QUILSET_SetSegmentHook(QuilCursorHookFn hook) { segmentHook = hook; }
// Copied into the slot whenever its time-out is armed, so a SET already waiting keeps the earlier
// hook until its next segment. The other hooks are read at the moment they are called.
void QUILSET_SetFailedHook(QuilCursorHookFn hook) { failedHook = hook; }
void QUILSET_SetRejectedHook(QuilCursorHookFn hook) { rejectedHook = hook; }
