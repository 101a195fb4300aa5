// The update job's bus operations over padvane's build of the bus engine:
// SETs, EVENTs and the boot-version GET to the keypad, SETs to the bus
// controller, and the engine hooks that turn acknowledgements, time-outs,
// received events and received data into job events.
//
// Each SET takes its payload from a transfer object, 1.7.<slot> of padvane's
// object tree ("Temp0", ...), which refers to the payload until the SET is
// acknowledged or has timed out.
#pragma once

#include <cstddef>
#include <cstdint>

#include "PathRecord.h"
#include "QuilAddress.h"
#include "QuilMessage.h"
#include "QuilObject.h"
#include "QuilTransaction.h"

constexpr QuilAddress PADVANE_OWN_ADDRESS = {0, 0, 127};
constexpr uint8_t PADVANE_CONTROLLER_KEYPAD = 116;
constexpr uint8_t PADVANE_PORT = 0;

// One transfer object per engine transaction slot: every SET in flight holds
// one transaction, so the start-up sets and the job's own never run short.
constexpr uint8_t PADVANE_TRANSFER_SLOTS = QUIL_XACT_COUNT;
constexpr uint8_t PADVANE_NO_SLOT = 255;
// Payloads up to this size are copied into the transfer object itself.
constexpr uint16_t PADVANE_INLINE_PAYLOAD = 4;

// Bus events.
constexpr uint16_t PADVANE_EVENT_EXECUTE_OBJECT = 178;
constexpr uint16_t PADVANE_EVENT_UI_ADJUST = 322;
constexpr uint16_t PADVANE_EVENT_SELECT_BUTTON_RELEASE = 331;
constexpr uint16_t PADVANE_EVENT_NEED_FIRMWARE = 342;
constexpr uint16_t PADVANE_EVENT_BOOT_LOAD = 343;
constexpr uint16_t PADVANE_EVENT_CHANGE_BAUD = 353;
constexpr uint16_t PADVANE_BAUD_OFFER = 0;
constexpr uint16_t PADVANE_BAUD_SELECT = 1;
constexpr uint16_t PADVANE_MAX_SEGMENT = 256;

// Store objects of the keypad (3.<store>.N).
enum PadvaneStoreObject : uint8_t {
  PADVANE_STORE_DATA = 2,
  PADVANE_STORE_SEGMENT = 3,
  PADVANE_STORE_OFFSET_IN_BLOCKS = 4,
  PADVANE_STORE_BLOCK_SIZE = 5,
  PADVANE_STORE_SEGMENT_COUNT = 6,
};

// Transfer slots. Alloc takes the lowest free slot; when every slot is in use
// it first takes back those whose SET the engine no longer follows, then
// waits, with the bus and the timers running, until a SET ends. PADVANE_NO_SLOT
// when none came free in that time. A writable slot takes the answer of a GET
// into data; every other slot refuses writes from the bus.
uint8_t PADVANE_AllocTransferSlot(const void* data, uint16_t length, bool writable = false);
void PADVANE_FreeTransferSlot(uint8_t slot);
// Slots in use (tests).
uint8_t PADVANE_TransferSlotsInUse();

// Senders: the engine's result, 0 when sent.
uint8_t PADVANE_SendSet(const QuilAddress& to, const PATH& target, const void* data,
                        uint16_t length);
// Store objects: 1 when the SET was sent, 0 otherwise.
uint8_t PADVANE_SendStoreOffsetBlockSize();
uint8_t PADVANE_SendStoreOffsetInBlocks();
uint8_t PADVANE_SendStoreSegment(uint8_t segmentIndex);
uint8_t PADVANE_SendSegmentCount();
uint8_t PADVANE_SendStoreSegmentData();
uint8_t PADVANE_RequestBootVersion(const PATH& target, const QuilAddress& destination,
                                   uint8_t* answer, uint16_t length, uint8_t* slotOut);
uint8_t PADVANE_SendEvent(const QuilEvent& event, const QuilAddress& to);
uint8_t PADVANE_SendBaudNext(uint32_t ladderIndex);
uint8_t PADVANE_SendBaudSelect(uint32_t ladderIndex);
// The bus speed code of a rate (0 for an unknown rate).
uint8_t PADVANE_BaudCode(uint32_t rate);
uint8_t PADVANE_SetBaud(uint32_t rate);
void PADVANE_ResetBaud();
uint8_t PADVANE_SendAssignAddress(const QuilAddress* address);
// The bus controller of a controller number (<controller>:0:116).
QuilAddress PADVANE_ControllerAddress(uint8_t controller);

// Boot version text: at most 8 characters up to a NUL, dots skipped, every
// other character one hexadecimal digit (c - '0').
uint32_t PADVANE_ParseBootVersion(const uint8_t* text, size_t length);

// Engine set-up: addresses, modules, object tree and hooks.
void PADVANE_RegisterHandlers();

// Engine hooks.
uint8_t PADVANE_AcceptFrame(const QuilAddress* target, uint8_t msgType);
bool isBroadcastTarget(const QuilAddress& target);
bool isOwnTarget(const QuilAddress& target);
void PADVANE_ProcessNewDataHandler(const QuilSetBody* set, uint8_t port,
                                   const QuilFrameContext* frame);
void PADVANE_SendDataStartedHandler(QuilHandler* cursor);
void PADVANE_SendDataCompleteHandler(QuilHandler* cursor);
void PADVANE_SendDataTimeoutHandler(QuilHandler* cursor);
void PADVANE_ProcessEventHandler(QuilHandler* cursor, const QuilPathPair* pair,
                                 const QuilEvent* event, const QuilFrameContext* frame);
void PADVANE_EventTimeoutHandler(QuilHandler* cursor);
void PADVANE_HandshakeHandler(QuilHandler* cursor);
void PADVANE_RequestTimeoutHandler(QuilHandler* cursor);
