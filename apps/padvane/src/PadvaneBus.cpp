/*
 * Connects the firmware update job to the bus engine. An outgoing payload, or the buffer for a
 * requested answer, is held in a transfer slot that the engine reaches as object 1.7.x of a small
 * static object tree. The senders take a slot, name it as the message's source and hand the
 * message to the engine. The engine later calls the hooks set by PADVANE_RegisterHandlers, which
 * free the slot and post an event to the job. Registration must therefore come before the first
 * send, and a payload too long to be copied into its slot must stay valid until that slot is
 * freed.
 */
#include "PadvaneBus.h"

#include <cstring>

#include "PadvaneJob.h"
#include "PadvaneProgram.h"
#include "QuilAck.h"
#include "QuilDisplay.h"
#include "QuilEngine.h"
#include "QuilEvents.h"
#include "QuilGet.h"
#include "QuilPort.h"
#include "QuilResult.h"
#include "QuilSet.h"
#include "cpu.h"

namespace {

// ---- transfer objects ---------------------------------------------------

struct TransferSlot {
  bool inUse;
  const uint8_t* data;  // what a SET sends from the object
  uint8_t* answer;      // where a GET's answer goes; null refuses bus writes
  // Holds a copy of a short SET payload, so the caller's variable may go out of scope while the
  // message is still on its way.
  uint8_t inlineBytes[PADVANE_INLINE_PAYLOAD];
};

// One index serves three places: this array, gTempObjects, and the last level of path 1.7.x.
TransferSlot gSlots[PADVANE_TRANSFER_SLOTS];

// Waiting for a slot polls the bus every millisecond; every SET the engine
// follows ends well within this (its retries, or a peer's longest hold).
constexpr unsigned kSlotWaitRounds = 15000;

uint8_t tempGet(QuilHandler* cursor, uint8_t* out);
uint8_t tempSet(QuilHandler* cursor, const uint8_t* data);

// The records differ only in name. Both callbacks are shared and find their slot from the record's
// address, and the size is set while a slot is in use.
#define TEMP(n) {{QUILTYPE_SetFunctObj, 0x00, 15}, "Temp" #n, 0, nullptr, nullptr, tempSet, tempGet, nullptr}
// The records' size follows the slot's payload, so they are not constant.
QuilSetFunctObj gTempObjects[PADVANE_TRANSFER_SLOTS] = {TEMP(0), TEMP(1), TEMP(2), TEMP(3), TEMP(4),
                                                        TEMP(5), TEMP(6), TEMP(7), TEMP(8), TEMP(9)};
#undef TEMP
// The initialisers above and k1_7Children list ten entries by hand. With a larger slot count the
// extra records would have no callbacks and the extra children would be null.
static_assert(PADVANE_TRANSFER_SLOTS == 10, "one record per transfer slot");

uint8_t slotOf(const QuilHandler* cursor) {
  // The subtraction is valid only for a record inside gTempObjects. That holds because tempGet and
  // tempSet are installed in no other record.
  const auto* record = static_cast<const QuilSetFunctObj*>(cursor->object);
  return static_cast<uint8_t>(record - gTempObjects);
}

// The engine has checked that the window lies inside the object's size.
uint8_t tempGet(QuilHandler* cursor, uint8_t* out) {
  const TransferSlot& slot = gSlots[slotOf(cursor)];
  // Copies only the window the engine asks for: offset 128 with length 64 takes bytes 128 to 191
  // of the payload. A long payload can thus go out in pieces straight from the caller's memory.
  if (cursor->length > 0 && slot.data != nullptr) std::memcpy(out, slot.data + cursor->DataOffset, cursor->length);
  return QUIL_OK;
}

// Only the slot that waits for a GET's answer takes bytes from the bus: no
// peer can write into the image or a payload on its way out.
uint8_t tempSet(QuilHandler* cursor, const uint8_t* data) {
  TransferSlot& slot = gSlots[slotOf(cursor)];
  // A slot holding an outgoing payload has a null answer pointer and ends here.
  if (slot.answer == nullptr) return QUIL_FAILED;
  // Each segment lands at its own offset, so an answer split over several frames is put together
  // in the caller's buffer.
  if (cursor->segmentLength > 0) std::memcpy(slot.answer + cursor->DataOffset, data, cursor->segmentLength);
  return QUIL_OK;
}

// ---- object tree: 1.1 display text, 1.7.x transfer objects ------------------

const QuilSetFunctVariableSize k1_1 = {{QUILTYPE_SetFunctVariableSize, 0x20, 3}, 106, 255,
                                       QUILDISPLAY_TextBuffer(), nullptr, QUILDISPLAY_TextSet,
                                       nullptr, QUILDISPLAY_TextSize};
// The position in this list is the slot number that appears in the path.
const QuilObject* const k1_7Children[PADVANE_TRANSFER_SLOTS] = {
    &gTempObjects[0], &gTempObjects[1], &gTempObjects[2], &gTempObjects[3], &gTempObjects[4],
    &gTempObjects[5], &gTempObjects[6], &gTempObjects[7], &gTempObjects[8], &gTempObjects[9]};
// The number given with a child list is its highest index, not its length: 9 here, 7 for k1 and 1
// for kRoot.
const QuilDirectory k1_7 = {{QUILTYPE_Directory, 0x01, 0}, PADVANE_TRANSFER_SLOTS - 1, k1_7Children,
                            0, nullptr, nullptr, nullptr};
// The null entries keep the two objects at indices 1 and 7. Path 1.7.3 goes through
// kRootChildren[1], k1Children[7] and k1_7Children[3] to gTempObjects[3].
const QuilObject* const k1Children[] = {nullptr, &k1_1, nullptr, nullptr, nullptr, nullptr, nullptr, &k1_7};
const QuilDirectory k1 = {{QUILTYPE_Directory, 0x01, 0}, 7, k1Children, 0, nullptr, nullptr, nullptr};
const QuilObject* const kRootChildren[] = {nullptr, &k1};
const QuilDirectory kRoot = {{QUILTYPE_Directory, 0x01, 0}, 1, kRootChildren, 0, nullptr, nullptr, nullptr};

constexpr uint8_t kTransferDir[2] = {1, 7};

PATH transferPath(uint8_t slot) { return PATH{3, {kTransferDir[0], kTransferDir[1], slot}}; }

// The slot a three-level PATH 1.7.x names, PADVANE_NO_SLOT for any other.
uint8_t slotOfPath(const PATH& path) {
  // The last level is returned without a range check; PADVANE_FreeTransferSlot ignores a number
  // past the last slot.
  if (path.NumLevels != 3 || path.levels[0] != kTransferDir[0] || path.levels[1] != kTransferDir[1]) {
    return PADVANE_NO_SLOT;
  }
  return path.levels[2];
}

// Does nothing for a path outside 1.7.x, so hooks can call it without looking at the path first.
void freeSlotOfPath(const PATH& path) { PADVANE_FreeTransferSlot(slotOfPath(path)); }

// Whether the engine still follows a message from the slot's object: a SET
// awaiting its acknowledgement or a GET awaiting its answer.
bool engineFollows(uint8_t slot) {
  const PATH path = transferPath(slot);
  for (uint8_t i = 0; i < QUIL_XACT_COUNT; ++i) {
    const QuilTransaction* xact = QUILXACT_Slot(i);
    // The slot's path was the message's source, so a waiting transaction whose cursor has the same
    // path still needs the slot's bytes.
    if (xact->awaitingAck && QUILPATH_Equal(&xact->cursor.path, &path)) return true;
  }
  return false;
}

int lowestFreeSlot() {
  for (uint8_t i = 0; i < PADVANE_TRANSFER_SLOTS; ++i) {
    if (!gSlots[i].inUse) return i;
  }
  return -1;
}

// A slot whose message the engine gave up without telling (a transaction
// forced free for a newer one to the same device) would otherwise stay taken.
void reclaimAbandonedSlots() {
  for (uint8_t i = 0; i < PADVANE_TRANSFER_SLOTS; ++i) {
    // A slot that is taken but whose message has not been sent yet would also look abandoned. This
    // must not run between taking a slot and sending from it; the one caller runs it before it
    // takes its own.
    if (gSlots[i].inUse && !engineFollows(i)) PADVANE_FreeTransferSlot(i);
  }
}

// ---- logs -----------------------------------------------------------------

const char* stateName() { return PADVANE_StateName(PADVANE_Job().state); }
const char* substateName() { return PADVANE_SubstateName(PADVANE_Job().substate); }

void onDescription(QuilPortRx*) { capp << "PADVANE_ProcessNewDescriptionHandler not implemented." << std::endl; }

// Objects of the store being written live under 3.<store>, so currentStore must be set before
// anything is sent to a store.
PATH storePath(uint8_t object) { return PATH{3, {3, PADVANE_Job().currentStore, object}}; }

// Returns 1 for sent and 0 for not sent, the form the store senders share, instead of the engine's
// result code. The address of the parameter may be passed on because one byte fits the slot's own
// copy.
uint8_t sendStoreByte(uint8_t object, uint8_t value) {
  return PADVANE_SendSet(PADVANE_Job().destination, storePath(object), &value, 1) == QUILSET_OK ? 1
                                                                                                : 0;
}

uint8_t sendBaudEvent(uint16_t kind, uint32_t ladderIndex) {
  const QuilEvent event = {PADVANE_EVENT_CHANGE_BAUD, kind, static_cast<uint16_t>(ladderIndex)};
  // The speed change is offered once: a keypad that missed it starts the
  // climb again.
  const uint8_t retries = QUILXACT_GetRetries();
  // The retry count is a setting of the engine, not of one message, so it is changed just around
  // this send and then put back for later messages.
  QUILXACT_SetRetries(1);
  const uint8_t result = PADVANE_SendEvent(event, PADVANE_Job().destination);
  QUILXACT_SetRetries(retries);
  return result;
}

// Decides whether a keypad's request for firmware belongs to the running job. Outside the erase,
// program and verify states the answer is no.
bool acceptsNeedFirmware(const QuilEvent& event, const QuilAddress& sender) {
  const PadvaneJob& job = PADVANE_Job();
  if (job.state != PADVANE_STATE_ERASE && job.state != PADVANE_STATE_PROGRAM &&
      job.state != PADVANE_STATE_VERIFY) {
    return false;
  }
  // The event carries 16 bits, so only the low half of the product id is compared: 0x00012345
  // matches 0x2345.
  if (sender == job.destination && event.data2 == (job.header.productId & 0xFFFF)) return true;
  // While the job waits for this very request, the keypad number and product id may differ.
  // Controller and zone must still match, and the requested segment size must be exactly the
  // maximum.
  return job.substate == PADVANE_SUB_WAIT_FOR_NEED_FIRMWARE &&
         sender.controller == job.destination.controller && sender.zone == job.destination.zone &&
         event.data1 == PADVANE_MAX_SEGMENT;
}

}  // namespace

// ---- transfer slots -----------------------------------------------------------

uint8_t PADVANE_AllocTransferSlot(const void* data, uint16_t length, bool writable) {
  // Takes the lowest free slot, then tries to win back abandoned ones, then waits. The call can
  // therefore block for about 15 seconds before it gives up with PADVANE_NO_SLOT.
  int slot = lowestFreeSlot();
  if (slot < 0) {
    // Tried only when all slots are taken, so in normal running a slot is freed by its hook.
    reclaimAbandonedSlots();
    slot = lowestFreeSlot();
  }
  // Every slot holds a payload still on its way: a SET ends with its
  // acknowledgement or its time-out, which the bus and the timers deliver.
  for (unsigned rounds = 0; slot < 0 && rounds < kSlotWaitRounds; ++rounds) {
    CPU_Delay1Ms();
    // Polling can run the hooks of this file, which free slots and post events to the job. Callers
    // must expect that job events may arrive during an allocation.
    QUILPORT_PollAll();
    slot = lowestFreeSlot();
  }
  if (slot < 0) {
    capp << "PADVANE - no transfer slot came free" << std::endl;
    return PADVANE_NO_SLOT;
  }
  TransferSlot& entry = gSlots[slot];
  entry.inUse = true;
  // Casting away const is valid only because a caller that passes writable hands over a buffer it
  // can modify itself.
  entry.answer = writable ? static_cast<uint8_t*>(const_cast<void*>(data)) : nullptr;
  // Short outgoing payloads are copied; longer ones and answer buffers are used in place and must
  // outlive the slot. An answer buffer is not copied, since the bytes have to arrive in the
  // caller's memory.
  if (!writable && length <= PADVANE_INLINE_PAYLOAD) {
    if (length > 0) std::memcpy(entry.inlineBytes, data, length);
    entry.data = entry.inlineBytes;
  } else {
    entry.data = static_cast<const uint8_t*>(data);
  }
  // The engine checks read and write windows against this size, so it must not exceed the buffer
  // behind the slot.
  gTempObjects[slot].size = length;
  return static_cast<uint8_t>(slot);
}

void PADVANE_FreeTransferSlot(uint8_t slot) {
  // Also covers PADVANE_NO_SLOT, which slotOfPath gives for foreign paths.
  if (slot >= PADVANE_TRANSFER_SLOTS) return;
  // Clearing both pointers makes a late write from the bus fail in tempSet and leaves a late read
  // nothing to copy. Freeing a free slot changes nothing.
  gSlots[slot] = TransferSlot{};
  gTempObjects[slot].size = 0;
}

uint8_t PADVANE_TransferSlotsInUse() {
  uint8_t count = 0;
  for (const TransferSlot& slot : gSlots) count = static_cast<uint8_t>(count + (slot.inUse ? 1 : 0));
  return count;
}

// ---- senders -------------------------------------------------------------------

uint8_t PADVANE_SendSet(const QuilAddress& to, const PATH& target, const void* data,
                        uint16_t length) {
  // The slot has to exist before the source path can name it. On success it stays taken after the
  // return, until the complete or time-out hook frees it.
  const uint8_t slot = PADVANE_AllocTransferSlot(data, length);
  if (slot == PADVANE_NO_SLOT) return QUILSET_NO_SLOT;
  const PATH source = transferPath(slot);
  const QuilPathPair pair = {&target, &source};
  const uint8_t result = QUILSET_SendTo(&pair, nullptr, 0, &to, PADVANE_PORT);
  // A SET that did not go out ends here: no handler will free its slot.
  if (result != QUILSET_OK) PADVANE_FreeTransferSlot(slot);
  return result;
}

uint8_t PADVANE_SendStoreOffsetBlockSize() {
  return sendStoreByte(PADVANE_STORE_BLOCK_SIZE, PADVANE_Job().blockSize);
}

uint8_t PADVANE_SendStoreOffsetInBlocks() {
  return sendStoreByte(PADVANE_STORE_OFFSET_IN_BLOCKS, PADVANE_Job().offsetInBlocks);
}

uint8_t PADVANE_SendStoreSegment(uint8_t segmentIndex) {
  return sendStoreByte(PADVANE_STORE_SEGMENT, segmentIndex);
}

uint8_t PADVANE_SendSegmentCount() {
  return sendStoreByte(PADVANE_STORE_SEGMENT_COUNT, PADVANE_Job().segmentCount);
}

uint8_t PADVANE_SendStoreSegmentData() {
  PadvaneJob& job = PADVANE_Job();
  // The last segment is usually shorter: with 300 bytes left and a segment size of 512, 300 are
  // sent.
  const uint32_t length = job.bytesLeft < job.segmentSize ? job.bytesLeft : job.segmentSize;
  // Recorded even if the send then fails. The data pointer and the bytes left are not moved here,
  // so calling again sends the same segment.
  job.lastLength = length;
  return PADVANE_SendSet(job.destination, storePath(PADVANE_STORE_DATA), job.data,
                         static_cast<uint16_t>(length)) == QUILSET_OK
             ? 1
             : 0;
}

uint8_t PADVANE_RequestBootVersion(const PATH& target, const QuilAddress& destination,
                                   uint8_t* answer, uint16_t length, uint8_t* slotOut) {
  // The slot is writable, so the peer's answer can be stored through tempSet. The answer buffer
  // must stay valid until the answer or the time-out has been handled.
  const uint8_t slot = PADVANE_AllocTransferSlot(answer, length, true);
  *slotOut = slot;
  if (slot == PADVANE_NO_SLOT) return QUILSET_NO_SLOT;
  const PATH source = transferPath(slot);
  const QuilPathPair pair = {&target, &source};
  constexpr uint16_t kWholeObject = 0xFFFF;
  // The source path tells the peer where to write its answer, which arrives as a SET to 1.7.x and
  // ends in PADVANE_ProcessNewDataHandler.
  const uint8_t result = QUILGET_Send(QUILGET_ANSWER_SET, &pair, kWholeObject, PADVANE_PORT, &destination);
  if (result != QUIL_OK) PADVANE_FreeTransferSlot(slot);
  return result;
}

uint8_t PADVANE_SendEvent(const QuilEvent& event, const QuilAddress& to) {
  return QUILEVENT_SendToAddress(&event, &to, nullptr, 1, PADVANE_PORT);
}

uint8_t PADVANE_SendBaudNext(uint32_t ladderIndex) { return sendBaudEvent(PADVANE_BAUD_OFFER, ladderIndex); }

uint8_t PADVANE_SendBaudSelect(uint32_t ladderIndex) {
  return sendBaudEvent(PADVANE_BAUD_SELECT, ladderIndex);
}

// The code is the rate's position in the list: 57600 gives 2. An unlisted rate gives 0, the same
// as 19200, so the result does not reveal an unknown rate.
uint8_t PADVANE_BaudCode(uint32_t rate) {
  static const uint32_t kRates[] = {19200, 38400, 57600, 115200, 230400};
  for (uint8_t code = 0; code < sizeof kRates / sizeof kRates[0]; ++code) {
    if (kRates[code] == rate) return code;
  }
  return 0;
}

QuilAddress PADVANE_ControllerAddress(uint8_t controller) {
  return QuilAddress{controller, 0, PADVANE_CONTROLLER_KEYPAD};
}

uint8_t PADVANE_SetBaud(uint32_t rate) {
  static const PATH kBusSpeed = {5, {6, 6, 0, 0, 3}};
  const QuilAddress controller = PADVANE_ControllerAddress(0);
  const uint8_t code = PADVANE_BaudCode(rate);
  // The address of a local is enough here, because a payload of one byte is copied into the slot.
  return PADVANE_SendSet(controller, kBusSpeed, &code, 1);
}

// Puts the job's ladder position and the bus speed back to the first rung together. The result of
// the send is not looked at, and the pause runs in either case.
void PADVANE_ResetBaud() {
  constexpr uint16_t kSettleMs = 20;
  capp << "PADVANE - RESET BAUD." << std::endl;
  PADVANE_Job().ladderInUse = 0;
  PADVANE_SetBaud(kPadvaneBaudLadder[0]);
  CPU_DelayMs(kSettleMs);
}

uint8_t PADVANE_SendAssignAddress(const QuilAddress* address) {
  static const PATH kAssignZone = {4, {6, 1, 1, 12}};
  if (address == nullptr) return QUILSET_BAD_PATH;
  const QuilAddress controller = PADVANE_ControllerAddress(address->controller);
  // Only the zone is sent. The controller part of the address selects who receives it, and the
  // keypad part is not used.
  const uint8_t zone = address->zone;
  return PADVANE_SendSet(controller, kAssignZone, &zone, 1);
}

uint32_t PADVANE_ParseBootVersion(const uint8_t* text, size_t length) {
  constexpr size_t kMaxDigits = 8;
  uint32_t version = 0;
  // The limit counts characters, dots included. Eight digits of four bits each just fill the
  // 32-bit result.
  for (size_t i = 0; i < length && i < kMaxDigits && text[i] != '\0'; ++i) {
    if (text[i] == '.') continue;
    // Each digit takes one hexadecimal place, so "1.02.03" becomes 0x10203 and versions with
    // equally wide fields compare in order as plain numbers.
    version = version << 4 | (static_cast<uint32_t>(text[i]) - '0');
  }
  return version;
}

// ---- registration ----------------------------------------------------------------

void PADVANE_RegisterHandlers() {
  QUILADDR_Reset();
  QUILADDR_SetOwnController(PADVANE_OWN_ADDRESS.controller);
  QUILADDR_SetOwnZone(PADVANE_OWN_ADDRESS.zone);
  QUILADDR_SetOwnKeypad(PADVANE_OWN_ADDRESS.keypad);
  QUILENGINE_Init(nullptr);  // one port: answers go back where the request came from
  constexpr uint8_t kDescriptionMsg = 4;
  QUILPORT_SetMsgHandler(kDescriptionMsg, onDescription);
  // Drops whatever an earlier run left in the slots before the tree that exposes them is
  // installed.
  for (uint8_t i = 0; i < PADVANE_TRANSFER_SLOTS; ++i) PADVANE_FreeTransferSlot(i);
  QUILOBJ_SetRoot(&kRoot);

  QUILPORT_SetDispatchHook(nullptr);
  QUILSET_SetReceivedHook(PADVANE_ProcessNewDataHandler);
  QUILSET_SetSentHook(PADVANE_SendDataStartedHandler);
  QUILSET_SetDoneHook(PADVANE_SendDataCompleteHandler);
  QUILSET_SetSegmentHook(nullptr);
  QUILSET_SetFailedHook(PADVANE_SendDataTimeoutHandler);
  // A SET or GET the peer refuses ends as one it never answered: the job
  // would otherwise wait for it for ever.
  QUILSET_SetRejectedHook(PADVANE_SendDataTimeoutHandler);
  // A refused GET and an unanswered one share a handler, just as a rejected SET and an
  // unacknowledged one do.
  QUILGET_SetRefusedHook(PADVANE_RequestTimeoutHandler);
  QUILEVENT_SetHook(PADVANE_ProcessEventHandler);
  QUILEVENT_SetFailedHook(PADVANE_EventTimeoutHandler);
  QUILEVENT_SetAckedHook(PADVANE_HandshakeHandler);
  QUILGET_SetFailedHook(PADVANE_RequestTimeoutHandler);
  QUILADDR_SetFilterHook(PADVANE_AcceptFrame);
  // Received events reach only the event handler.
  QUILADDR_SetEventFilterHook(nullptr);
  QUILEVENT_SetObjectRouting(0);
}

bool isBroadcastTarget(const QuilAddress& target) {
  constexpr uint8_t kAllControllers = 0x7E, kAllControllersAlt = 0x7A;
  // With controller 0 the zone is ignored and only the keypad number has to match.
  return target.controller == kAllControllers || target.controller == kAllControllersAlt ||
         (target.controller == 0 && target.keypad == PADVANE_OWN_ADDRESS.keypad);
}

bool isOwnTarget(const QuilAddress& target) {
  constexpr uint8_t kSetBroadcast = 0x7C;
  return target.controller == kSetBroadcast || target == PADVANE_OWN_ADDRESS;
}

uint8_t PADVANE_AcceptFrame(const QuilAddress* target, uint8_t msgType) {
  // SETs must name this program's full address or the SET broadcast. Other messages pass only when
  // their target counts as a broadcast, so a SET to 0x7E is refused while another message to it is
  // accepted.
  return (msgType == QUILMSG_SET ? isOwnTarget(*target) : isBroadcastTarget(*target)) ? 1 : 0;
}

// ---- hooks -----------------------------------------------------------------------

void PADVANE_ProcessNewDataHandler(const QuilSetBody* set, uint8_t, const QuilFrameContext* frame) {
  PadvaneJob& job = PADVANE_Job();
  // The SET's own sender, even when frames came in while its data were written.
  const QuilAddress& sender = frame->requester;
  // The test against PADVANE_NO_SLOT is needed because slotOfPath gives that value for a foreign
  // path too. Without it, a SET to some other object would match a job that has no answer slot.
  const bool bootAnswer = slotOfPath(set->destination) == job.bootAnswerSlot &&
                          job.bootAnswerSlot != PADVANE_NO_SLOT && sender == job.destination;
  if (job.state == PADVANE_STATE_IDLE && job.substate == PADVANE_SUB_WAIT_FOR_RESPONSE && bootAnswer) {
    const uint32_t version = PADVANE_ParseBootVersion(job.bootAnswer, sizeof job.bootAnswer);
    PADVANE_PostEvent(PADVANE_EV_RESPONSE, static_cast<int>(version));
  } else {
    capp << "PADVANE_ProcessNewDataHandler not implemented." << std::endl;
  }
  // Runs on both branches, so an answer the job no longer waits for still gives its slot back.
  freeSlotOfPath(set->destination);
}

void PADVANE_SendDataStartedHandler(QuilHandler*) {
  capp << "PADVANE_SendDataStartedHandler not implemented." << std::endl;
}

void PADVANE_SendDataCompleteHandler(QuilHandler* cursor) {
  // Freed before the event is posted, so the slot is available again to whatever the job sends
  // next.
  freeSlotOfPath(cursor->path);
  PADVANE_PostEvent(PADVANE_EV_DATA_COMPLETE, 0);
}

// Serves SETs that were never acknowledged and SETs the peer rejected; the job sees the same error
// for both.
void PADVANE_SendDataTimeoutHandler(QuilHandler* cursor) {
  freeSlotOfPath(cursor->path);
  PADVANE_PostEvent(PADVANE_EV_ERROR, PADVANE_ERR_DATA_ACK_TIMEOUT);
}

void PADVANE_ProcessEventHandler(QuilHandler*, const QuilPathPair*, const QuilEvent* event,
                                 const QuilFrameContext* frame) {
  if (event == nullptr) return;
  // Without a frame the sender is unknown, and a request for firmware is then dropped.
  const QuilAddress* sender = frame != nullptr ? &frame->source : nullptr;
  switch (event->id) {
    case PADVANE_EVENT_UI_ADJUST:
      capp << "PADVANE - Event_UI_ADJUST" << std::endl;
      break;
    case PADVANE_EVENT_SELECT_BUTTON_RELEASE:
      capp << "PADVANE - Event_SELECT_BUTTON_RELEASE" << std::endl;
      break;
    case PADVANE_EVENT_EXECUTE_OBJECT:
      capp << "PADVANE - Event_EXECUTE_OBJECT" << std::endl;
      break;
    case PADVANE_EVENT_NEED_FIRMWARE:
      if (sender != nullptr && acceptsNeedFirmware(*event, *sender)) {
        // Set before the event is posted, so the job continues with a segment size the keypad can
        // take. A larger request is cut to PADVANE_MAX_SEGMENT.
        QUILXACT_SetSegmentSize(event->data1 < PADVANE_MAX_SEGMENT ? event->data1 : PADVANE_MAX_SEGMENT);
        PADVANE_PostEvent(PADVANE_EV_NEED_FIRMWARE, 0);
      }
      break;
    default:
      capp << "PADVANE - Unhandled event id " << event->id << std::endl;
      break;
  }
}

void PADVANE_EventTimeoutHandler(QuilHandler*) {
  const PadvaneJob& job = PADVANE_Job();
  // During an erase a missing acknowledgement is only logged and the job gets no event. In the
  // baud state it is posted as a time-out.
  if (job.state == PADVANE_STATE_ERASE) {
    capp << "PADVANE - No ACK received for event. state:" << stateName()
         << ", erase store:" << job.bootLoadCounter - PADVANE_BOOT_LOAD_FIRST << std::endl;
  } else if (job.state == PADVANE_STATE_BAUD) {
    PADVANE_PostEvent(PADVANE_EV_TIMEOUT, 0);
    capp << "PADVANE - Baud event timeout - current:" << job.ladderCurrent << ", next:" << job.ladderNext
         << std::endl;
  } else {
    capp << "PADVANE - Unhandled event timeout - state:" << stateName() << ", substate:" << substateName()
         << std::endl;
  }
}

void PADVANE_HandshakeHandler(QuilHandler*) {
  const PadvaneJob& job = PADVANE_Job();
  // Only the baud state acts on an acknowledged event; elsewhere it is just logged.
  if (job.state == PADVANE_STATE_BAUD) {
    PADVANE_PostEvent(PADVANE_EV_ACK, 0);
    capp << "PADVANE - Baud handshake - current:" << job.ladderCurrent << ", next:" << job.ladderNext
         << std::endl;
  } else {
    capp << "PADVANE - Unhandled event handshake - state:" << stateName() << ", substate:" << substateName()
         << std::endl;
  }
}

void PADVANE_RequestTimeoutHandler(QuilHandler* cursor) {
  freeSlotOfPath(cursor->path);
  const PadvaneJob& job = PADVANE_Job();
  // The same condition guards the answer in PADVANE_ProcessNewDataHandler. A time-out that arrives
  // after the job has moved on frees its slot but raises no error.
  if (job.state == PADVANE_STATE_IDLE && job.substate == PADVANE_SUB_WAIT_FOR_RESPONSE) {
    PADVANE_PostEvent(PADVANE_EV_ERROR, PADVANE_ERR_BOOT_VERSION_TIMEOUT);
    return;
  }
  capp << "PADVANE_RequestTimeoutHandler not implemented." << std::endl;
}
