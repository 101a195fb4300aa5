// The engine's transaction table: every outgoing message is built and sent in
// one of its slots, and an acknowledged message holds its slot until the
// answer, its retries or a forced release end it. Only one acknowledged
// transaction per target exists at a time. Who gives way when every slot
// awaits an acknowledgement is not the table's to decide: a policy installed
// at start-up (QuilXactHooks) makes room for a sender that finds the table
// full, before it waits or gives up, and hears of every slot that frees.
//
// A sender that finds no slot waits for one: it sleeps 1 ms at a time and
// polls every port and the software timers in between (QUILPORT_PollAll), so
// frames are received and timers fire while it waits. Received frames may
// therefore be handled in the middle of a send. The whole program waits with
// it; a program that serves several peers chooses at start-up that its
// senders never wait (QUILXACT_SetSlotWait). Answers never wait here.
#pragma once

#include <cstdint>

#include "PathRecord.h"
#include "QuilAddress.h"
#include "QuilFrame.h"
#include "QuilHandler.h"
#include "QuilObject.h"
#include "QuilPort.h"

typedef void (*QuilXactTimeoutFn)(uint16_t slot);
// Hooks that follow a transaction receive the slot's cursor (or a copy of it
// when the slot is already released).
typedef void (*QuilCursorHookFn)(QuilHandler* cursor);
typedef QuilCursorHookFn QuilXactFailureFn;
// Runs whenever a slot is released: the old target as a 24-bit number
// (controller | zone << 8 | keypad << 16) and 0.
typedef void (*QuilXactEndHookFn)(uint32_t target, uint32_t unused);

constexpr uint8_t QUIL_XACT_FREE_TARGET = 254;  // first target byte of a free slot
constexpr uint8_t QUIL_PORT_ALL = 254;          // a slot port that sends on every port
constexpr uint8_t QUIL_XACT_NONE = 255;         // QUILXACT_Busy: no such slot

// The same in every program's build: transaction slots, the wait slots of
// senders waiting for a slot, the SET segment size, and the waits in 10 ms
// timer ticks (the idle wait counts rounds of a 1 ms sleep).
constexpr uint8_t QUIL_XACT_COUNT = 10;
constexpr uint8_t QUIL_XACT_WAIT_COUNT = 20;
constexpr uint16_t QUIL_SEGMENT_SIZE_DEFAULT = 256;
constexpr uint16_t QUIL_ACK_TIMEOUT_TICKS = 50;
constexpr uint16_t QUIL_GET_TIMEOUT_TICKS = 50;
constexpr uint16_t QUIL_SLOT_WAIT_TICKS = 100;
constexpr uint16_t QUIL_IDLE_WAIT_ROUNDS = 1000;
// A peer may keep a transaction waiting (ACK kinds 8 and 11) for at most this
// long in all, counted from its first such answer; then the transaction ends
// as if its retries had run out.
constexpr uint16_t QUIL_HOLD_TICKS_MAX = 1000;

// What a slot is taken for.
enum QuilXactUse : uint8_t {
  QUILXACT_OWN = 0,     // a message the program sends on its own
  QUILXACT_ANSWER = 1,  // the answer to a GET (QUILSET_SendReply)
};

// What a sender of the program's own messages does when the slot it needs is
// taken.
enum QuilSlotWait : uint8_t {
  // It waits for one in place, as QUILXACT_Acquire and QUILXACT_Wait
  // describe: up to a second, and the whole program with it.
  QUILXACT_WAIT_IN_PLACE = 0,
  // It never waits: QUILXACT_Acquire gives none at once and QUILXACT_Wait
  // answers at once.
  QUILXACT_NEVER_WAIT = 1,
};

// The program's choice, made at start-up; senders wait in place until a
// program chooses otherwise.
void QUILXACT_SetSlotWait(QuilSlotWait wait);

// The policy over the table's slots, installed at start-up by the layer that
// holds it; each entry runs with owner. An empty entry does nothing.
struct QuilXactHooks {
  // Every slot awaits an acknowledgement and a sender needs one: frees a
  // slot when the policy allows one to be given up; true when it did.
  bool (*makeRoom)(void* owner);
  // A slot of the table was released (after the end hook): whatever waits
  // for a slot may take it.
  void (*slotFreed)(void* owner);
  void* owner;
};
// Installs the hooks (copied) and returns those in place before. Until a
// policy is installed no room is made and nobody hears of freed slots.
QuilXactHooks QUILXACT_InstallHooks(const QuilXactHooks& hooks);

struct QuilTransaction {
  QuilAddress target;             // the first byte is 254 while the slot is free
  QuilAddress source;             // the own address, or the address answered for
  QuilHandler cursor;             // the object of an object-backed SET; its PATH is the
                                  // source PATH the slot remembers (a GET's answer names it)
  PATH destinationPath;           // repeated in every further segment
  uint8_t awaitingAck;            // 1 while waiting for an acknowledgement
  uint8_t requestedType;          // a GET's requested message type
  uint8_t retriesLeft;
  QuilTxFrame frame;
  uint8_t port;                   // 254 = every port
  QuilXactTimeoutFn timeoutFn;    // the armed time-out, null when none was armed
  uint16_t totalLength;           // total length of the value
  uint8_t fromObject;             // 1: later segments come from the object
  QuilXactFailureFn failureHook;  // called when the retries run out
  uint8_t messageType;            // type of the message the slot carries
  uint16_t packetCount;           // segments of a SET
  uint16_t packetNumber;          // the segment sent last
  uint16_t bytesSent;
  const uint8_t* data;            // the caller's buffer of a buffer-backed SET
  uint8_t held;                   // 1 once the peer asked us to keep waiting
  uint8_t answer;                 // 1 when taken for an answer (QUILXACT_ANSWER)
};

// Every slot and wait slot free, no time-out armed.
void QUILXACT_Init();

// The first slot not awaiting an acknowledgement, taken for target (awaiting
// := handshake, everything else cleared); none when all are awaiting, or
// when handshake is 1 and a slot already awaits an acknowledgement from
// target.
QuilTransaction* QUILXACT_TryAcquire(const QuilAddress* target, uint8_t handshake,
                                     QuilXactUse use = QUILXACT_OWN);
// QUILXACT_TryAcquire, with room made when every slot awaits an
// acknowledgement (the installed makeRoom). While none is to be had, a sender
// of the program's own waits (the bus stays polled); after one second the
// slot awaiting target is forced free and one more try decides. The slot's
// source is the own address and its PATH empty. An answer, and every sender
// of a program whose senders never wait, gets none at once instead: the slot
// awaiting target keeps its retries and time-out.
QuilTransaction* QUILXACT_Acquire(const QuilAddress* target, uint8_t handshake,
                                  QuilXactUse use = QUILXACT_OWN);
// Frees the slot (its time-out is cancelled) and runs the end hook with the
// old target, then tells the policy (slotFreed). Also takes a record outside
// the table (acknowledgements), of which the policy hears nothing.
void QUILXACT_Release(QuilTransaction* slot);
// Frees the slot, then runs hook (when there is one) on a copy of the slot's
// cursor: the slot is free again when the hook runs, so the hook may send to
// the same target at once.
void QUILXACT_ReleaseAndCall(QuilTransaction* slot, QuilCursorHookFn hook);
// The slot awaiting an acknowledgement from address, with its time-out
// cancelled; none when no slot awaits one.
QuilTransaction* QUILXACT_Find(const QuilAddress* address);
// The first slot in use for address, awaiting or not.
QuilTransaction* QUILXACT_FindAny(const QuilAddress* address);
// Whether a GET of ours to address awaits its answer.
bool QUILXACT_AwaitsGetFrom(const QuilAddress* address);
// Number of the slot awaiting an acknowledgement from address, 255 for none.
uint8_t QUILXACT_Busy(const QuilAddress* address);
// 1 once no awaiting slot remembers path (at once when none does); 0 when one
// still did after the idle wait's rounds of a 1 ms sleep and a poll, or at
// once when the program's senders never wait.
uint8_t QUILXACT_Wait(const PATH* path);

// Sends the slot's frame on its port, on every port for port 254 or when the
// header parser marked the next send for every port (the slot then keeps
// port 254). QUILXACT_SENT only when every port's send function returned it.
constexpr uint8_t QUILXACT_SENT = QUILPORT_SENT;
uint8_t QUILXACT_Send(QuilTransaction* slot);
// Arms fn for the slot's time-out (the ACK time-out) and restores its retries.
void QUILXACT_ArmTimeout(QuilTransaction* slot, QuilXactTimeoutFn fn);
// The common ACK time-out: resends while retries are left, then calls the
// failure hook, releases the slot and reports error 21.
void QUILXACT_ArmAckTimeout(QuilTransaction* slot, QuilXactFailureFn failureHook);
// A GET's time-out: as the ACK time-out, with its own time and error 20.
void QUILXACT_ArmGetTimeout(QuilTransaction* slot, QuilXactFailureFn failureHook);
// Re-arms an awaiting slot's time-out for ticks (a peer asked for time) and
// restores its retries.
void QUILXACT_Delay(QuilTransaction* slot, uint16_t ticks);
// The peer keeps an awaiting slot waiting: the first time, the hold limit
// starts, after which the slot times out whatever the peer answers.
void QUILXACT_Hold(QuilTransaction* slot);

// What a waiting sender does between two polls of the ports: sleep 1 ms
// (CPU_Delay1Ms) unless another function is set; null restores the sleep.
// A fuzz target moves its own clock here.
void QUILXACT_SetIdleFn(void (*idle)());

// Bytes per SET segment (256 by default); 0 is ignored.
void QUILXACT_SetSegmentSize(uint16_t bytes);
uint16_t QUILXACT_GetSegmentSize();
void QUILXACT_SetEndHook(QuilXactEndHookFn hook);

// Slot by number (null beyond the table) and a slot's number (255 for a
// record outside the table).
QuilTransaction* QUILXACT_Slot(uint8_t index);
uint8_t QUILXACT_IndexOf(const QuilTransaction* slot);

// Retry count of acknowledged transactions (default 5; 0 switches them off).
void QUILXACT_SetRetries(uint8_t count);
uint8_t QUILXACT_GetRetries();
// Whether a message to target goes out as an acknowledged transaction: never
// with a retry count of 0 or to a special target. The port does not matter.
uint8_t QUILXACT_IsHandshaked(uint8_t port, const QuilAddress* target);
