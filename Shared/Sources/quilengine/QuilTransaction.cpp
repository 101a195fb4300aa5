#include "QuilTransaction.h"

#include <cstring>
#include <functional>

#include "ErrorLog.h"
#include "QuilErrors.h"
#include "QuilObject.h"
#include "QuilPort.h"
#include "Timer.h"
#include "cpu.h"

namespace {

constexpr QuilAddress kFreeTarget = {QUIL_XACT_FREE_TARGET, 255, 255};
constexpr uint8_t kDefaultRetries = 5;
uint8_t retryCount = kDefaultRetries;
// A wait that cannot count on its timer (none free, or the clock held up)
// still ends: one round sleeps at least 1 ms, a tick is 10 ms.
constexpr unsigned kSlotWaitRounds = QUIL_SLOT_WAIT_TICKS * 10u;

struct WaitSlot {
  uint8_t inUse;
  uint8_t fired;
};

QuilTransaction slots[QUIL_XACT_COUNT];
WaitSlot waitSlots[QUIL_XACT_WAIT_COUNT];
uint16_t segmentSize = QUIL_SEGMENT_SIZE_DEFAULT;
QuilXactEndHookFn endHook;
void (*idleFn)() = CPU_Delay1Ms;
QuilSlotWait slotWait = QUILXACT_WAIT_IN_PLACE;
QuilXactHooks policy = {};

// Answers wait in the answer queue, never in place.
bool waitsInPlace(QuilXactUse use) {
  return use == QUILXACT_OWN && slotWait == QUILXACT_WAIT_IN_PLACE;
}

// Acknowledgements are built in records outside the table.
bool isTableSlot(const QuilTransaction* slot) {
  std::less<const QuilTransaction*> before;
  return !before(slot, &slots[0]) && before(slot, &slots[QUIL_XACT_COUNT]);
}

void cancelTimeout(QuilTransaction* slot) {
  if (slot->timeoutFn != nullptr && isTableSlot(slot)) {
    TIMER_ClearTimer(slot->timeoutFn, QUILXACT_IndexOf(slot));
  }
}

void holdExpired(uint16_t index);

// The time-out and the hold limit: what a slot that ends leaves armed.
void cancelTimers(QuilTransaction* slot) {
  cancelTimeout(slot);
  if (slot->held && isTableSlot(slot)) TIMER_ClearTimer(holdExpired, QUILXACT_IndexOf(slot));
}

// A slot as QUILXACT_Init and QUILXACT_Release leave it.
void clearSlot(QuilTransaction* slot) {
  slot->target = kFreeTarget;
  slot->awaitingAck = 0;
  slot->requestedType = 0;
  slot->retriesLeft = 0;
  slot->timeoutFn = nullptr;
  slot->totalLength = 0;
  slot->fromObject = 1;
  slot->failureHook = nullptr;
  slot->messageType = 0xFF;
  slot->packetCount = 0;
  slot->packetNumber = 0;
  slot->bytesSent = 0;
  slot->data = nullptr;
  slot->held = 0;
  slot->answer = 0;
  slot->cursor.path.NumLevels = 0;
}

// A slot taken for target, everything else as QUILXACT_Init leaves it.
void takeFor(QuilTransaction* slot, const QuilAddress& target, uint8_t handshake, QuilXactUse use) {
  std::memset(&slot->cursor, 0, sizeof slot->cursor);
  std::memset(&slot->destinationPath, 0, sizeof slot->destinationPath);
  clearSlot(slot);
  slot->fromObject = 0;
  slot->target = target;
  slot->awaitingAck = handshake;
  slot->answer = use == QUILXACT_ANSWER ? 1 : 0;
}

void markFired(uint16_t index) {
  if (index < QUIL_XACT_WAIT_COUNT) waitSlots[index].fired = 1;
}

// A free wait slot with its one-second timer armed; -1 when all are taken.
int takeWaitSlot() {
  for (int i = 0; i < QUIL_XACT_WAIT_COUNT; ++i) {
    if (!waitSlots[i].inUse) {
      waitSlots[i] = {1, 0};
      TIMER_RestartTimer(QUIL_SLOT_WAIT_TICKS, markFired, static_cast<uint16_t>(i));
      return i;
    }
  }
  return -1;
}

void freeWaitSlot(int index) {
  if (index < 0) return;
  TIMER_ClearTimer(markFired, static_cast<uint16_t>(index));
  waitSlots[index] = {0, 0};
}

QuilTransaction* prepared(QuilTransaction* slot) {
  if (slot == nullptr) return nullptr;
  QUILADDR_GetOwnAddress(&slot->source);
  slot->cursor.path.NumLevels = 0;
  return slot;
}

uint8_t sendOnPort(QuilTransaction* slot, uint8_t port) {
  return QUILPORT_SendFrame(&slot->frame, port);
}

uint8_t sendOnEveryPort(QuilTransaction* slot) {
  uint8_t result = QUILPORT_SENT;
  for (uint8_t port = 0; port < QUIL_PORT_COUNT; ++port) {
    if (sendOnPort(slot, port) != QUILPORT_SENT) result = QUILPORT_NOT_SENT;
  }
  return result;
}

uint8_t resend(QuilTransaction* slot) {
  return slot->port == QUIL_PORT_ALL ? sendOnEveryPort(slot) : sendOnPort(slot, slot->port);
}

// The end of a time-out: resend while retries are left, else give up and
// release the slot before the failure hook runs.
void runTimeout(uint16_t index, uint16_t ticks, uint8_t errorCode) {
  QuilTransaction* slot = QUILXACT_Slot(static_cast<uint8_t>(index));
  if (slot == nullptr || !slot->awaitingAck) return;
  if (slot->retriesLeft > 0) {
    resend(slot);
    --slot->retriesLeft;
    TIMER_RestartTimer(ticks, slot->timeoutFn, index);
    return;
  }
  QUILXACT_ReleaseAndCall(slot, slot->failureHook);
  ERROR_LogError(errorCode);
}

void ackTimeout(uint16_t index) { runTimeout(index, QUIL_ACK_TIMEOUT_TICKS, QUILERR_ACK_RETRIES); }
void getTimeout(uint16_t index) { runTimeout(index, QUIL_GET_TIMEOUT_TICKS, QUILERR_GET_RETRIES); }

// The peer held the slot for the longest it may: it ends as a time-out whose
// retries ran out.
void holdExpired(uint16_t index) {
  QuilTransaction* slot = QUILXACT_Slot(static_cast<uint8_t>(index));
  if (slot == nullptr || !slot->awaitingAck) return;
  uint8_t errorCode = slot->timeoutFn == getTimeout ? QUILERR_GET_RETRIES : QUILERR_ACK_RETRIES;
  slot->held = 0;  // its timer has run
  QUILXACT_ReleaseAndCall(slot, slot->failureHook);
  ERROR_LogError(errorCode);
}

bool awaitsFrom(const QuilTransaction& slot, const QuilAddress& address) {
  return slot.awaitingAck && slot.target == address;
}

bool tableFull() {
  for (const QuilTransaction& slot : slots) {
    if (!slot.awaitingAck) return false;
  }
  return true;
}

bool makeRoom() { return policy.makeRoom != nullptr && policy.makeRoom(policy.owner); }

// QUILXACT_TryAcquire, with room made by the installed policy when every
// slot awaits an acknowledgement; no room is made for a handshake whose
// target has its transaction already, which room would not help.
QuilTransaction* takeSlot(const QuilAddress& target, uint8_t handshake, QuilXactUse use) {
  QuilTransaction* slot = QUILXACT_TryAcquire(&target, handshake, use);
  if (slot != nullptr || !tableFull()) return slot;
  if (handshake && QUILXACT_Busy(&target) != QUIL_XACT_NONE) return nullptr;
  return makeRoom() ? QUILXACT_TryAcquire(&target, handshake, use) : nullptr;
}

bool awaitsPath(const PATH* path) {
  for (const QuilTransaction& slot : slots) {
    if (slot.awaitingAck && QUILPATH_Equal(&slot.cursor.path, path)) return true;
  }
  return false;
}

}  // namespace

void QUILXACT_Init() {
  for (QuilTransaction& slot : slots) {
    cancelTimers(&slot);
    std::memset(&slot, 0, sizeof slot);
    clearSlot(&slot);
    slot.fromObject = 0;
  }
  for (int i = 0; i < QUIL_XACT_WAIT_COUNT; ++i) freeWaitSlot(i);
}

void QUILXACT_SetSlotWait(QuilSlotWait wait) { slotWait = wait; }

QuilXactHooks QUILXACT_InstallHooks(const QuilXactHooks& hooks) {
  const QuilXactHooks before = policy;
  policy = hooks;
  return before;
}

QuilTransaction* QUILXACT_TryAcquire(const QuilAddress* target, uint8_t handshake,
                                     QuilXactUse use) {
  if (handshake == 1) {
    for (const QuilTransaction& slot : slots) {
      if (awaitsFrom(slot, *target)) return nullptr;
    }
  }
  for (QuilTransaction& slot : slots) {
    if (slot.awaitingAck) continue;
    cancelTimers(&slot);
    takeFor(&slot, *target, handshake, use);
    return &slot;
  }
  return nullptr;
}

QuilTransaction* QUILXACT_Acquire(const QuilAddress* target, uint8_t handshake, QuilXactUse use) {
  // The caller's address may live in the engine's registry, which received
  // frames change while this waits.
  const QuilAddress wanted = *target;
  int wait = -1;
  for (unsigned rounds = 0;; ++rounds) {
    QuilTransaction* slot = takeSlot(wanted, handshake, use);
    if (slot != nullptr) {
      freeWaitSlot(wait);
      return prepared(slot);
    }
    // The sender gives up at once; whatever holds the slot runs its course.
    if (!waitsInPlace(use)) return nullptr;
    if (wait < 0) wait = takeWaitSlot();
    bool fired = wait >= 0 && waitSlots[wait].fired;
    // While the ports cannot be read, the answer that would free the slot
    // awaiting this target cannot arrive: waiting on is of no use.
    bool deaf = QUILPORT_PollBlocked() && QUILXACT_Busy(&wanted) != QUIL_XACT_NONE;
    if (fired || rounds >= kSlotWaitRounds || deaf) {
      // A second of waiting: whatever awaits this target is given up.
      QuilTransaction* stuck = QUILXACT_Find(&wanted);
      if (stuck != nullptr) QUILXACT_Release(stuck);
      slot = takeSlot(wanted, handshake, use);
      freeWaitSlot(wait);
      return prepared(slot);
    }
    idleFn();
    QUILPORT_PollAll();
  }
}

void QUILXACT_Release(QuilTransaction* slot) {
  if (slot == nullptr) return;
  uint32_t target = QUILADDR_ToNumber(slot->target);
  const bool inTable = isTableSlot(slot);
  cancelTimers(slot);
  clearSlot(slot);
  if (endHook != nullptr) endHook(target, 0);
  if (inTable && policy.slotFreed != nullptr) policy.slotFreed(policy.owner);
}

void QUILXACT_ReleaseAndCall(QuilTransaction* slot, QuilCursorHookFn hook) {
  QuilHandler cursor = slot->cursor;
  QUILXACT_Release(slot);
  if (hook != nullptr) hook(&cursor);
}

QuilTransaction* QUILXACT_Find(const QuilAddress* address) {
  for (QuilTransaction& slot : slots) {
    if (awaitsFrom(slot, *address)) {
      cancelTimeout(&slot);
      return &slot;
    }
  }
  return nullptr;
}

QuilTransaction* QUILXACT_FindAny(const QuilAddress* address) {
  for (QuilTransaction& slot : slots) {
    if (slot.target == *address && slot.target.controller != QUIL_XACT_FREE_TARGET) return &slot;
  }
  return nullptr;
}

bool QUILXACT_AwaitsGetFrom(const QuilAddress* address) {
  for (const QuilTransaction& slot : slots) {
    if (awaitsFrom(slot, *address) && slot.messageType == QUILMSG_GET) return true;
  }
  return false;
}

uint8_t QUILXACT_Busy(const QuilAddress* address) {
  for (uint8_t i = 0; i < QUIL_XACT_COUNT; ++i) {
    if (awaitsFrom(slots[i], *address)) return i;
  }
  return QUIL_XACT_NONE;
}

uint8_t QUILXACT_Wait(const PATH* path) {
  for (unsigned rounds = 0;; ++rounds) {
    if (!awaitsPath(path)) return 1;
    if (rounds >= QUIL_IDLE_WAIT_ROUNDS || !waitsInPlace(QUILXACT_OWN)) return 0;
    idleFn();
    QUILPORT_PollAll();
  }
}

uint8_t QUILXACT_Send(QuilTransaction* slot) {
  // The mark belongs to the frame just accepted; this send answers it.
  if (QUILPORT_TakeBroadcastMark()) slot->port = QUIL_PORT_ALL;
  return resend(slot);
}

void QUILXACT_ArmTimeout(QuilTransaction* slot, QuilXactTimeoutFn fn) {
  uint8_t index = QUILXACT_IndexOf(slot);
  if (index == QUIL_XACT_NONE || fn == nullptr) return;
  uint16_t ticks = fn == getTimeout ? QUIL_GET_TIMEOUT_TICKS : QUIL_ACK_TIMEOUT_TICKS;
  TIMER_RestartTimer(ticks, fn, index);
  slot->retriesLeft = QUILXACT_GetRetries();
  slot->timeoutFn = fn;
}

void QUILXACT_ArmAckTimeout(QuilTransaction* slot, QuilXactFailureFn failureHook) {
  slot->failureHook = failureHook;
  QUILXACT_ArmTimeout(slot, ackTimeout);
}

void QUILXACT_ArmGetTimeout(QuilTransaction* slot, QuilXactFailureFn failureHook) {
  slot->failureHook = failureHook;
  QUILXACT_ArmTimeout(slot, getTimeout);
}

void QUILXACT_Delay(QuilTransaction* slot, uint16_t ticks) {
  uint8_t index = QUILXACT_IndexOf(slot);
  if (index == QUIL_XACT_NONE || !slot->awaitingAck) return;
  if (slot->timeoutFn == nullptr) slot->timeoutFn = ackTimeout;
  TIMER_RestartTimer(ticks, slot->timeoutFn, index);
  slot->retriesLeft = QUILXACT_GetRetries();
}

void QUILXACT_Hold(QuilTransaction* slot) {
  uint8_t index = QUILXACT_IndexOf(slot);
  if (index == QUIL_XACT_NONE || !slot->awaitingAck || slot->held) return;
  slot->held = 1;
  TIMER_RestartTimer(QUIL_HOLD_TICKS_MAX, holdExpired, index);
}

void QUILXACT_SetIdleFn(void (*idle)()) { idleFn = idle != nullptr ? idle : CPU_Delay1Ms; }

void QUILXACT_SetSegmentSize(uint16_t bytes) {
  if (bytes != 0) segmentSize = bytes;
}

uint16_t QUILXACT_GetSegmentSize() { return segmentSize; }

void QUILXACT_SetEndHook(QuilXactEndHookFn hook) { endHook = hook; }

QuilTransaction* QUILXACT_Slot(uint8_t index) {
  return index < QUIL_XACT_COUNT ? &slots[index] : nullptr;
}

uint8_t QUILXACT_IndexOf(const QuilTransaction* slot) {
  if (!isTableSlot(slot)) return QUIL_XACT_NONE;
  return static_cast<uint8_t>(slot - &slots[0]);
}

void QUILXACT_SetRetries(uint8_t count) { retryCount = count; }
uint8_t QUILXACT_GetRetries() { return retryCount; }

uint8_t QUILXACT_IsHandshaked(uint8_t, const QuilAddress* target) {
  if (retryCount == 0) return 0;
  return QUILADDR_IsSpecialId(target) ? 0 : 1;
}
