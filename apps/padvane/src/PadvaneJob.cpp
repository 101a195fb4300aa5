/*
 * Runs a keypad firmware update as an event-driven state machine. Bus hooks, timers and the
 * handlers themselves queue events, and PADVANE_Dispatch takes one per call and gives it to the
 * handler of the current state. An update goes from IDLE through ERASE and BAUD to PROGRAM, and
 * returns to BAUD before a further store is programmed; VERIFY is a run of its own. The steps
 * share one job record, which PADVANE_SelectProduct must fill before PADVANE_StartUpdate. A
 * failing step calls fail, which moves the job to ERROR, where the result is reported and the job
 * goes back to IDLE.
 */
#include "PadvaneJob.h"

#include <cstring>
#include <deque>

#include "PadvaneBus.h"
#include "PadvaneProgram.h"
#include "QuilAddress.h"
#include "QuilResult.h"
#include "Timer.h"
#include "UpdateStatus.h"

// Indexed by error code through PADVANE_ErrorText, so the position of a text is its meaning: a new
// code needs its text at the matching place.
const char* const kPadvaneErrorTexts[PADVANE_ERROR_COUNT] = {
    "No error",
    "Unknown error",
    "Error while starting update",
    "Error while erasing flash",
    "Error while changing baud",
    "Error while programming flash",
    "Error while verifying update",
    "CRC verification failed",
    "Product ID not supported",
    "Boot version not up to date",
    "Unexpected state transition",
    "Unexpected event occurred",
    "Unexpected substate transition",
    "Error sending flash write enable",
    "Error sending boot load command",
    "Error sending store offset block size",
    "Error sending store offset in blocks",
    "Error sending store segment",
    "Error sending segment count",
    "Error sending store segment date",
    "Timeout during erase",
    "Timeout waiting for data ack",
    "Timeout waiting for firmware request",
    "Timeout waiting for boot version",
    "Error requesting boot version",
};

// The job handles rates as indexes into this ladder. Entry 0 is the rate a ladder run starts from,
// so the first rate offered is entry 1, 38400.
const uint32_t kPadvaneBaudLadder[PADVANE_LADDER_SIZE_FIRST] = {19200, 38400, 57600, 115200};

namespace {

// ---- products ----------------------------------------------------------------

constexpr uint16_t kSeg32k = 0x8000, kSeg8k = 0x2000, kSeg16k = 0x4000;

// Three segments of 32 KiB give store 0 a capacity of 98304 bytes.
constexpr uint16_t kStore0Segments[] = {kSeg32k, kSeg32k, kSeg32k};
// 63 segments of 32 KiB, then 8, 8 and 16 KiB.
#define SEG4 kSeg32k, kSeg32k, kSeg32k, kSeg32k
// Fifteen SEG4 groups and three single entries make the 63 large segments. With the 32 KiB of
// small ones at the end the store holds 2048 KiB.
constexpr uint16_t kStore1Segments[] = {SEG4, SEG4, SEG4, SEG4, SEG4, SEG4, SEG4, SEG4, SEG4, SEG4,
                                        SEG4, SEG4, SEG4, SEG4, SEG4, kSeg32k, kSeg32k, kSeg32k,
                                        kSeg8k, kSeg8k, kSeg16k};
#undef SEG4
static_assert(sizeof kStore1Segments / sizeof kStore1Segments[0] == 66, "store 1 has 66 segments");

// The result is narrowed to uint8_t, so a segment table may hold at most 255 entries.
constexpr uint8_t count(const uint16_t* const begin, const uint16_t* const end) {
  return static_cast<uint8_t>(end - begin);
}

// Indexed by store number, not by the order in which stores are programmed; that order comes from
// the store lists below.
const PadvaneSegmentTable kTwoStoreTables[PADVANE_MAX_STORES] = {
    {kStore0Segments, count(std::begin(kStore0Segments), std::end(kStore0Segments))},
    {kStore1Segments, count(std::begin(kStore1Segments), std::end(kStore1Segments))}};
const PadvaneSegmentTable kOneStoreTables[PADVANE_MAX_STORES] = {
    {kStore0Segments, count(std::begin(kStore0Segments), std::end(kStore0Segments))}, {nullptr, 0}};

// Programming order: store 1 first, then store 0. The end mark is what stops the walk, both in
// PROGRAM and in PADVANE_StoreCapacity.
const uint8_t kTwoStoreList[] = {1, 0, PADVANE_STORE_LIST_END};
const uint8_t kOneStoreList[] = {0, PADVANE_STORE_LIST_END};

// storeCount must equal the number of storeList entries before the end mark: ERASE counts stores
// with the former, PROGRAM walks the latter, and a mismatch would leave stores erased but not
// programmed, or the reverse.
struct Product {
  uint32_t id;
  const uint8_t* storeList;
  uint8_t storeCount;
  const PadvaneSegmentTable* tables;
  uint32_t minBootVersion;  // 0: no version request
};

const Product kProducts[] = {
    {PADVANE_PRODUCT_MAIN, kTwoStoreList, 2, kTwoStoreTables, 0x20001},
    {71, kOneStoreList, 1, kOneStoreTables, 0},
    {72, kOneStoreList, 1, kOneStoreTables, 0},
    {78, kOneStoreList, 1, kOneStoreTables, 0},
};

// Returns nullptr for an unknown product, which PADVANE_SelectProduct turns into result 2 and
// PADVANE_StoreCapacity into a capacity of 0.
const Product* findProduct(uint32_t id) {
  for (const Product& product : kProducts) {
    if (product.id == id) return &product;
  }
  return nullptr;
}

// ---- job record and queue ----------------------------------------------------------

PadvaneJob gJob;
// First in, first out. Handlers post their follow-up steps here instead of calling them, so each
// step runs from a later PADVANE_Dispatch call and handlers do not nest.
std::deque<PadvaneJobEvent> gQueue;

const char* const kStateNames[] = {"NONE", "IDLE", "ERASE", "BAUD", "PROGRAM", "VERIFY", "ERROR"};
// ProcessNeedFirmwareEvent appears twice because ERASE and PROGRAM each have their own substate
// for it. Removing one would shift the names after it.
const char* const kSubstateNames[] = {"NONE",
                                      "WaitForResponse",
                                      "SkipNeedFirmwareEvent1",
                                      "SkipNeedFirmwareEvent2",
                                      "ProcessNeedFirmwareEvent",
                                      "LadderWaitForKeypad",
                                      "LadderWaitForVek",
                                      "Selected",
                                      "Starting",
                                      "SendStoreOffsetBlockSize",
                                      "SendStoreOffsetInBlocks",
                                      "SendStoreSegment",
                                      "SendSegmentCount",
                                      "SendStoreSegmentData",
                                      "NextStoreBranch",
                                      "ProcessNeedFirmwareEvent",
                                      "WaitForReboot",
                                      "WaitForNeedFirmware"};
const char* const kEventNames[] = {"NONE",          "VALIDATE", "START",   "NEED_FIRMWARE",
                                   "ACK",           "TIMEOUT",  "DATA_COMPLETE", "ERROR",
                                   "SUCCESS",       "TIMER",    "RESPONSE"};

// N comes from the array itself, so the bound follows the table. The test for a negative index
// must come before the cast, which would turn it into a huge unsigned number.
template <size_t N>
const char* nameIn(const char* const (&names)[N], int index) {
  return index >= 0 && static_cast<size_t>(index) < N ? names[index] : "--";
}

// Changes the record only. Timers keep running and queued events stay queued, and nothing happens
// in the new state until an event arrives, which is why callers often post START next.
void setState(PadvaneState state, PadvaneSubstate substate) {
  gJob.state = state;
  gJob.substate = substate;
}

// A failure found by a state handler: state ERROR, which reports the code.
void fail(PadvaneError code) {
  // Must be saved before the state is overwritten: PADVANE_ErrorStateHandler uses it to tell a
  // failure before the first erase from a later one.
  gJob.failedIn = gJob.state;
  gJob.state = PADVANE_STATE_ERROR;
  PADVANE_PostEvent(PADVANE_EV_ERROR, code);
}

// A timer is identified by handler and id together. Its expiry comes back through
// PADVANE_TimerHandler as a TIMER event whose value is this id.
void armTimer(PadvaneTimerId id, uint16_t ticks) { TIMER_SetOneShotTimer(ticks, PADVANE_TimerHandler, id); }
// Stops the timer but does not remove a TIMER event that is already in the queue, so handlers
// still have to compare the id or the substate.
void cancelTimer(PadvaneTimerId id) { TIMER_ClearTimer(PADVANE_TimerHandler, id); }

const char* eventName(const PadvaneJobEvent& event) { return PADVANE_EventName(event.id); }
const char* stateName() { return PADVANE_StateName(gJob.state); }

// The logs of unexpected events.
void logU1(const PadvaneJobEvent& event) {
  capp << "PADVANE - Unhandled event " << eventName(event) << "in state " << stateName() << std::endl;
}
void logU2(const PadvaneJobEvent& event) {
  capp << "PADVANE - Unhandled event " << eventName(event) << " in state " << stateName() << std::endl;
}
void logU3(const PadvaneJobEvent& event) {
  capp << "PADVANE - Unhandled substate " << PADVANE_SubstateName(gJob.substate) << " on event "
       << eventName(event) << " in state " << stateName() << std::endl;
}
void logIgnored(const PadvaneJobEvent& event) {
  capp << "PADVANE - Ignoring event " << eventName(event) << " in state " << stateName() << std::endl;
}

// The counter starts at PADVANE_BOOT_LOAD_FIRST and moves on after a finished erase. The
// difference is therefore both the number of stores erased and the zero-based index of the one
// being erased.
int storesErased() { return gJob.bootLoadCounter - PADVANE_BOOT_LOAD_FIRST; }

// The event carries the current counter, so the counter has to be advanced before the command for
// the next store is sent.
uint8_t sendBootLoad() {
  const QuilEvent bootLoad = {PADVANE_EVENT_BOOT_LOAD, 0, gJob.bootLoadCounter};
  return PADVANE_SendEvent(bootLoad, gJob.destination);
}

// The current store must be below PADVANE_MAX_STORES. After the last store it holds the end mark,
// which would index outside the tables; callers check first.
const PadvaneSegmentTable& currentTable() { return gJob.segmentTables[gJob.currentStore]; }

// ---- IDLE ----------------------------------------------------------------------------

void idleValidate() {
  // Reset before the request, so that a request that fails early does not leave the slot number of
  // an earlier run behind.
  gJob.bootAnswerSlot = PADVANE_NO_SLOT;
  // The version text ends at a NUL or at its maximum length; without the clearing, a short answer
  // could be followed by characters of an earlier one.
  std::memset(gJob.bootAnswer, 0, sizeof gJob.bootAnswer);
  capp << "PADVANE - checking boot version of keypad..." << std::endl;
  static const PATH kBootVersion = {3, {0, 15, 0}};
  if (PADVANE_RequestBootVersion(kBootVersion, gJob.destination, gJob.bootAnswer, sizeof gJob.bootAnswer,
                                 &gJob.bootAnswerSlot) != QUIL_OK) {
    gJob.substate = PADVANE_SUB_NONE;
    fail(PADVANE_ERR_BOOT_VERSION_REQUEST);
    return;
  }
  gJob.substate = PADVANE_SUB_WAIT_FOR_RESPONSE;
  armTimer(PADVANE_TIMER_BOOT_VERSION, PADVANE_TICKS_BOOT_VERSION);
}

void idleResponse(uint32_t version) {
  // Drops an answer that comes after the timeout or a second time, since both paths clear this
  // substate. Otherwise it could start the update again.
  if (gJob.substate != PADVANE_SUB_WAIT_FOR_RESPONSE) return;
  cancelTimer(PADVANE_TIMER_BOOT_VERSION);
  capp << "PADVANE - Boot Version " << std::hex << version << std::dec << std::endl;
  gJob.substate = PADVANE_SUB_NONE;
  // For the main product 0x20000 is refused and 0x20001 passes. A version of 0 is let through and
  // does not count as outdated.
  if (version != 0 && version < gJob.minBootVersion) {
    gJob.retryAllowance = 0;
    fail(PADVANE_ERR_BOOT_VERSION);
    return;
  }
  // Clears whatever was queued during the wait, so that START is the next event the job sees.
  PADVANE_FlushEvents();
  PADVANE_PostEvent(PADVANE_EV_START, 0);
}

// Write enable goes out before the boot load command. If it cannot be sent, the update fails
// without the keypad having been told to load.
void idleStart() {
  static const PATH kFlashWriteEnable = {3, {6, 6, 3}};
  // A local variable is enough here because a payload of up to PADVANE_INLINE_PAYLOAD bytes is
  // copied into the transfer object. A larger one would have to live until the SET is acknowledged
  // or timed out.
  const uint8_t enable = 1;
  if (PADVANE_SendSet(gJob.destination, kFlashWriteEnable, &enable, 1) != QUIL_OK) {
    fail(PADVANE_ERR_SEND_WRITE_ENABLE);
    return;
  }
  if (sendBootLoad() != QUIL_OK) {
    fail(PADVANE_ERR_SEND_BOOT_LOAD);
    return;
  }
  // The erase ends with the third firmware request: two are skipped, the next one is processed.
  setState(PADVANE_STATE_ERASE, PADVANE_SUB_SKIP_NEED_FIRMWARE_2);
  armTimer(PADVANE_TIMER_ERASE, PADVANE_TICKS_FIRST_ERASE);
  STATUS_Event(STATUS_ERASE_START, storesErased());
}

// ---- ERASE ---------------------------------------------------------------------------

void eraseNeedFirmware(const PadvaneJobEvent& event) {
  switch (gJob.substate) {
    case PADVANE_SUB_SKIP_NEED_FIRMWARE_2:
      capp << "PADVANE - ERASE: Skipping Need Firmware Request" << std::endl;
      gJob.substate = PADVANE_SUB_SKIP_NEED_FIRMWARE_1;
      return;
    case PADVANE_SUB_SKIP_NEED_FIRMWARE_1:
      capp << "PADVANE - ERASE: Skipping Need Firmware Request" << std::endl;
      gJob.substate = PADVANE_SUB_ERASE_PROCESS_NEED_FIRMWARE;
      return;
    case PADVANE_SUB_ERASE_PROCESS_NEED_FIRMWARE:
      break;
    default:
      logU3(event);
      return;
  }
  capp << "PADVANE - ERASE: Processing Need Firmware Request" << std::endl;
  cancelTimer(PADVANE_TIMER_ERASE);
  STATUS_Event(STATUS_ERASE_DONE, storesErased());
  // Advanced after ERASE_DONE is reported, so that start and end of an erase carry the same store
  // index. With two stores the first pass gives 1 < 2 and sends another boot load; the second
  // gives 2 and leaves for BAUD.
  ++gJob.bootLoadCounter;
  if (storesErased() < gJob.storeCount) {
    if (sendBootLoad() != QUIL_OK) {
      fail(PADVANE_ERR_SEND_BOOT_LOAD);
      return;
    }
    STATUS_Event(STATUS_ERASE_START, storesErased());
    gJob.substate = PADVANE_SUB_SKIP_NEED_FIRMWARE_2;
    armTimer(PADVANE_TIMER_ERASE, PADVANE_TICKS_NEXT_ERASE);
    return;
  }
  setState(PADVANE_STATE_BAUD, PADVANE_SUB_NONE);
  PADVANE_PostEvent(PADVANE_EV_START, 0);
}

// ---- PROGRAM -------------------------------------------------------------------------

void programStart() {
  const uint8_t store = gJob.currentStore;
  gJob.segmentIndex = 0;
  gJob.segmentCount = 0;
  // An end mark or other invalid store number skips this block. The segment count then stays 0 and
  // the step fails below, before the header arrays or tables are indexed.
  if (store < PADVANE_MAX_STORES) {
    gJob.data = gJob.image + gJob.header.offset[store];
    gJob.sectionSize = gJob.header.size[store];
    gJob.bytesLeft = gJob.sectionSize;
    // Needs sectionSize and currentStore, so it has to come after they are set.
    gJob.segmentCount = PADVANE_CountSegments();
  }
  // An empty section (or a store without segments) has nothing to program,
  // and its progress would divide by a zero segment count.
  if (gJob.segmentCount == 0) {
    capp << "PADVANE - PROGRAM: store " << static_cast<int>(store) << " has no segments to program"
         << std::endl;
    fail(PADVANE_ERR_PROGRAM);
    return;
  }
  // The substate names the SET in flight. When its DATA_COMPLETE arrives, programDataComplete uses
  // it to choose the next one, so both must change together.
  gJob.substate = PADVANE_SUB_SEND_STORE_OFFSET_BLOCK_SIZE;
  STATUS_Event(STATUS_PROGRAM_START, store);
  if (!PADVANE_SendStoreOffsetBlockSize()) fail(PADVANE_ERR_SEND_BLOCK_SIZE);
}

void sendSegmentHeader() {
  gJob.substate = PADVANE_SUB_SEND_STORE_SEGMENT;
  if (!PADVANE_SendStoreSegment(gJob.segmentIndex)) fail(PADVANE_ERR_SEND_STORE_SEGMENT);
}

// Only an event out of turn reaches the segment steps of a store that START
// did not count; its segment table and progress must not be used then.
bool refuseUncountedStore() {
  if (gJob.segmentCount != 0 && gJob.currentStore < PADVANE_MAX_STORES) return false;
  fail(PADVANE_ERR_PROGRAM);
  return true;
}

// Ends one segment and either starts the next or closes the store. Progress is a whole-number
// percentage: three segments report 33, 66 and 100.
void programSegmentDone() {
  if (refuseUncountedStore()) return;
  PADVANE_NextSegment();
  STATUS_Event(STATUS_PROGRAM_PERCENT, gJob.segmentIndex * 100 / gJob.segmentCount);
  if (gJob.segmentIndex < gJob.segmentCount) {
    sendSegmentHeader();
    return;
  }
  STATUS_Event(STATUS_PROGRAM_DONE, gJob.currentStore);
  // storeListPos is the index of the following entry. For the list {1, 0, end} the store goes from
  // 1 to 0, then to the end mark, which programTimer recognises as the end of the job.
  // PROGRAM_DONE has to be reported before this line replaces the store number.
  gJob.currentStore = gJob.storeList[gJob.storeListPos++];
  gJob.substate = PADVANE_SUB_NEXT_STORE_BRANCH;
  armTimer(PADVANE_TIMER_STORE, PADVANE_TICKS_AFTER_STORE);
}

// Sends one SET at a time, each released by the completion of the one before. Block size and
// offset go out once per store; segment, segment count and data repeat until programSegmentDone
// finds no segment left.
void programDataComplete(const PadvaneJobEvent& event) {
  switch (gJob.substate) {
    case PADVANE_SUB_SEND_STORE_OFFSET_BLOCK_SIZE:
      gJob.substate = PADVANE_SUB_SEND_STORE_OFFSET_IN_BLOCKS;
      if (!PADVANE_SendStoreOffsetInBlocks()) fail(PADVANE_ERR_SEND_OFFSET_IN_BLOCKS);
      return;
    case PADVANE_SUB_SEND_STORE_OFFSET_IN_BLOCKS:
      if (refuseUncountedStore()) return;
      // Sets the size for the first segment; PADVANE_NextSegment does so for the later ones.
      gJob.segmentSize = currentTable().sizes[gJob.segmentIndex];
      sendSegmentHeader();
      return;
    case PADVANE_SUB_SEND_STORE_SEGMENT:
      gJob.substate = PADVANE_SUB_SEND_SEGMENT_COUNT;
      if (!PADVANE_SendSegmentCount()) fail(PADVANE_ERR_SEND_SEGMENT_COUNT);
      return;
    case PADVANE_SUB_SEND_SEGMENT_COUNT:
      gJob.substate = PADVANE_SUB_SEND_STORE_SEGMENT_DATA;
      if (!PADVANE_SendStoreSegmentData()) fail(PADVANE_ERR_SEND_SEGMENT_DATA);
      return;
    case PADVANE_SUB_SEND_STORE_SEGMENT_DATA:
      programSegmentDone();
      return;
    // No step is waiting for a completion while the keypad's request is awaited, so it is ignored
    // here. In the substates not listed it fails the update.
    case PADVANE_SUB_PROGRAM_PROCESS_NEED_FIRMWARE:
      return;
    default:
      logU3(event);
      fail(PADVANE_ERR_SUBSTATE_TRANSITION);
      return;
  }
}

// One timer id serves two waits in a row, told apart by the substate: first the pause after a
// store, then the limit for the keypad's next firmware request.
void programTimer(const PadvaneJobEvent& event) {
  if (event.value != PADVANE_TIMER_STORE) return;
  if (gJob.substate == PADVANE_SUB_NEXT_STORE_BRANCH) {
    PADVANE_ResetBaud();
    if (gJob.currentStore == PADVANE_STORE_LIST_END) {
      // IDLE is only a stopover: PADVANE_Dispatch handles SUCCESS ahead of the state handlers and
      // sets the state to NONE.
      setState(PADVANE_STATE_IDLE, PADVANE_SUB_NONE);
      PADVANE_PostEvent(PADVANE_EV_SUCCESS, 0);
      return;
    }
    // From here on a firmware request is accepted; one that came during the pause was merely
    // logged.
    gJob.substate = PADVANE_SUB_PROGRAM_PROCESS_NEED_FIRMWARE;
    armTimer(PADVANE_TIMER_STORE, PADVANE_TICKS_NEXT_STORE_REQUEST);
  } else if (gJob.substate == PADVANE_SUB_PROGRAM_PROCESS_NEED_FIRMWARE) {
    capp << "PADVANE - PROGRAM: Timeout waiting for firmware request." << std::endl;
    fail(PADVANE_ERR_FIRMWARE_REQUEST_TIMEOUT);
  } else {
    logU3(event);
  }
}

}  // namespace

PadvaneJob& PADVANE_Job() { return gJob; }

// Sets the retry allowance to 1. Neither PADVANE_SelectProduct nor PADVANE_ResetJob touches it, so
// it carries over from an update to the verification after it. In state NONE a START would fail as
// a wrong state transition, so a product has to be selected first.
void PADVANE_Init() {
  setState(PADVANE_STATE_NONE, PADVANE_SUB_NONE);
  gJob.retryAllowance = 1;
  PADVANE_RegisterHandlers();
}

// Capacity in bytes, or 0 for an unknown product, a store number out of range or a store the
// product does not program. For the main product store 0 gives 98304 and store 1 gives 2097152.
uint32_t PADVANE_StoreCapacity(uint32_t productId, uint32_t store) {
  const Product* product = findProduct(productId);
  if (product == nullptr || store >= PADVANE_MAX_STORES) return 0;
  bool programmed = false;
  for (const uint8_t* entry = product->storeList; *entry != PADVANE_STORE_LIST_END; ++entry) {
    programmed = programmed || *entry == store;
  }
  if (!programmed) return 0;
  const PadvaneSegmentTable& table = product->tables[store];
  uint32_t capacity = 0;
  for (uint8_t i = 0; i < table.count; ++i) capacity += table.sizes[i];
  return capacity;
}

// Adds up the stores within a product and takes the largest sum among products, here 2195456 bytes
// for the main one, plus the header and a full section table.
uint32_t PADVANE_LargestImageSize() {
  uint32_t largest = 0;
  for (const Product& product : kProducts) {
    uint32_t sections = 0;
    for (uint32_t store = 0; store < PADVANE_MAX_STORES; ++store)
      sections += PADVANE_StoreCapacity(product.id, store);
    if (sections > largest) largest = sections;
  }
  return static_cast<uint32_t>(QFF_HEADER_SIZE + QFF_MAX_SECTIONS * QFF_TABLE_ENTRY_SIZE) + largest;
}

// Returns 1 when the product is known and 2 when it is not, in which case the job stays as it was.
// Only the image pointer is kept, so the caller must keep the image in place until programming has
// ended.
int PADVANE_SelectProduct(const QuilAddress& destination, const QffHeader& header, const uint8_t* image) {
  const Product* product = findProduct(header.productId);
  if (product == nullptr) return 2;
  gJob.destination = destination;
  gJob.header = header;
  gJob.image = image;
  gJob.storeList = product->storeList;
  gJob.segmentTables = product->tables;
  gJob.storeCount = product->storeCount;
  gJob.minBootVersion = product->minBootVersion;
  // Has to come after storeList is set, because the reset takes the first store from it.
  PADVANE_ResetJob();
  return 1;
}

// Rewinds progress but keeps destination, header, image, product tables and retry allowance, so
// the same update can be started again without a new selection.
int PADVANE_ResetJob() {
  setState(PADVANE_STATE_IDLE, PADVANE_SUB_NONE);
  gJob.ladderInUse = gJob.ladderCurrent = gJob.ladderNext = 0;
  gJob.ladderSize = 0;
  gJob.port = PADVANE_PORT;
  gJob.bootLoadCounter = PADVANE_BOOT_LOAD_FIRST;
  gJob.blockSize = 1;
  gJob.offsetInBlocks = 0;
  // Before a product has been selected there is no list; the end mark then makes programStart fail
  // instead of reading a table.
  gJob.currentStore = gJob.storeList != nullptr ? gJob.storeList[0] : PADVANE_STORE_LIST_END;
  gJob.storeListPos = 1;
  gJob.segmentSize = 0;
  gJob.data = nullptr;
  gJob.sectionSize = 0;
  gJob.bytesLeft = 0;
  gJob.segmentCount = 0;
  gJob.segmentIndex = 0;
  gJob.lastLength = 0;
  return 0;
}

// Expects state IDLE, as left by PADVANE_SelectProduct, PADVANE_ResetJob or the error handler, and
// does not set it. The version check runs only for the main product at a specific keypad number;
// otherwise START skips straight to the erase.
void PADVANE_StartUpdate() {
  PADVANE_ResetBaud();
  PADVANE_FlushEvents();
  const bool validate =
      gJob.header.productId == PADVANE_PRODUCT_MAIN && gJob.destination.keypad != PADVANE_KEYPAD_ANY;
  PADVANE_PostEvent(validate ? PADVANE_EV_VALIDATE : PADVANE_EV_START, 0);
}

void PADVANE_StartVerify() {
  setState(PADVANE_STATE_VERIFY, PADVANE_SUB_NONE);
  // Overwrites the keypad number in the job itself, and PADVANE_ResetJob does not bring it back.
  // An update restarted with this destination therefore skips the version check.
  gJob.destination.keypad = PADVANE_KEYPAD_ANY;
  PADVANE_ResetBaud();
  PADVANE_FlushEvents();
  PADVANE_PostEvent(PADVANE_EV_START, 0);
}

// The meaning of value depends on the event: an error code for ERROR, a timer id for TIMER, the
// version for RESPONSE. Equal events are not merged.
void PADVANE_PostEvent(uint8_t id, int value) { gQueue.push_back(PadvaneJobEvent{id, value}); }

bool PADVANE_GetEvent(PadvaneJobEvent* out) {
  if (gQueue.empty()) return false;
  *out = gQueue.front();
  gQueue.pop_front();
  return true;
}

void PADVANE_FlushEvents() { gQueue.clear(); }

// Expiries in NONE, BAUD and ERROR are dropped, as no step there waits for a job timer.
void PADVANE_TimerHandler(uint16_t timerId) {
  switch (gJob.state) {
    case PADVANE_STATE_IDLE:
    case PADVANE_STATE_ERASE:
    case PADVANE_STATE_PROGRAM:
    case PADVANE_STATE_VERIFY:
      PADVANE_PostEvent(PADVANE_EV_TIMER, timerId);
      break;
    default:
      break;
  }
}

// Handles at most one event and returns 1, or 0 when the queue was empty, so the caller has to
// call it repeatedly to keep the job moving.
int PADVANE_Dispatch() {
  PadvaneJobEvent event;
  if (!PADVANE_GetEvent(&event)) return 0;
  capp << "PADVANE > Event " << eventName(event) << " in state " << stateName() << ", substate "
       << PADVANE_SubstateName(gJob.substate) << std::endl;
  // Taken before the state switch because the posting steps have already set IDLE, whose handler
  // would just log this event.
  if (event.id == PADVANE_EV_SUCCESS) {
    setState(PADVANE_STATE_NONE, PADVANE_SUB_NONE);
    // Passes the allowance as it was before the decrement: 1 for the first run after PADVANE_Init,
    // 0 for the one after it.
    PADVANE_PostLoaded(gJob.retryAllowance--);
    return 1;
  }
  switch (gJob.state) {
    case PADVANE_STATE_IDLE: PADVANE_IdleStateHandler(event); break;
    case PADVANE_STATE_ERASE: PADVANE_EraseStateHandler(event); break;
    case PADVANE_STATE_BAUD: PADVANE_BaudStateHandler(event); break;
    case PADVANE_STATE_PROGRAM: PADVANE_ProgramStateHandler(event); break;
    case PADVANE_STATE_VERIFY: PADVANE_VerifyStateHandler(event); break;
    case PADVANE_STATE_ERROR: PADVANE_ErrorStateHandler(event); break;
    default:
      capp << "PADVANE - Unhandled state " << stateName() << std::endl;
      fail(PADVANE_ERR_STATE_TRANSITION);
      break;
  }
  capp << "PADVANE - State transition to " << stateName() << ", substate "
       << PADVANE_SubstateName(gJob.substate) << std::endl;
  return 1;
}

void PADVANE_IdleStateHandler(const PadvaneJobEvent& event) {
  switch (event.id) {
    case PADVANE_EV_VALIDATE: idleValidate(); return;
    case PADVANE_EV_RESPONSE: idleResponse(static_cast<uint32_t>(event.value)); return;
    case PADVANE_EV_TIMER:
      // The substate check discards an expiry that was queued just before the answer was handled.
      if (event.value == PADVANE_TIMER_BOOT_VERSION && gJob.substate == PADVANE_SUB_WAIT_FOR_RESPONSE) {
        capp << "PADVANE - Boot version command - no response" << std::endl;
        // No answer came, so the slot that still refers to bootAnswer is given back here.
        PADVANE_FreeTransferSlot(gJob.bootAnswerSlot);
        gJob.substate = PADVANE_SUB_NONE;
        fail(PADVANE_ERR_BOOT_VERSION_TIMEOUT);
      }
      return;
    case PADVANE_EV_START: idleStart(); return;
    case PADVANE_EV_ERROR:
      if (gJob.substate == PADVANE_SUB_WAIT_FOR_RESPONSE) cancelTimer(PADVANE_TIMER_BOOT_VERSION);
      capp << "PADVANE - Error during IDLE state - " << PADVANE_ErrorText(event.value) << std::endl;
      // The job reports the general start error; the specific code from the event appears only in
      // the log line above. The other state handlers treat ERROR events the same way.
      fail(PADVANE_ERR_START);
      return;
    case PADVANE_EV_NEED_FIRMWARE:
    case PADVANE_EV_ACK:
    case PADVANE_EV_TIMEOUT: logU1(event); return;
    default: logU2(event); return;
  }
}

void PADVANE_EraseStateHandler(const PadvaneJobEvent& event) {
  switch (event.id) {
    case PADVANE_EV_NEED_FIRMWARE: eraseNeedFirmware(event); return;
    case PADVANE_EV_START: logU1(event); return;
    case PADVANE_EV_ACK:
    case PADVANE_EV_DATA_COMPLETE: logIgnored(event); return;
    // TIMEOUT comes from the bus side, TIMER from the job's own erase timer. Both end the erase
    // with the same error code.
    case PADVANE_EV_TIMEOUT: fail(PADVANE_ERR_ERASE_TIMEOUT); return;
    case PADVANE_EV_TIMER:
      if (event.value == PADVANE_TIMER_ERASE) fail(PADVANE_ERR_ERASE_TIMEOUT);
      return;
    case PADVANE_EV_ERROR:
      capp << "PADVANE - Error during ERASE state " << PADVANE_ErrorText(event.value) << std::endl;
      fail(PADVANE_ERR_ERASE);
      return;
    default:
      logU1(event);
      fail(PADVANE_ERR_UNEXPECTED_EVENT);
      return;
  }
}

void PADVANE_BaudStateHandler(const PadvaneJobEvent& event) {
  switch (event.id) {
    case PADVANE_EV_START:
      capp << "PADVANE - BAUD: Starting Baud Ladder." << std::endl;
      gJob.substate = PADVANE_SUB_LADDER_WAIT_FOR_KEYPAD;
      gJob.ladderSize = PADVANE_LADDER_SIZE_FIRST;
      PADVANE_LadderStart();
      return;
    // The substate decides what an acknowledgement means: a step up the ladder after an offer, or
    // the move to PROGRAM after the selection. While waiting for VEK it is ignored, since
    // DATA_COMPLETE ends that wait.
    case PADVANE_EV_ACK:
      if (gJob.substate == PADVANE_SUB_LADDER_WAIT_FOR_KEYPAD) {
        PADVANE_LadderStep();
      } else if (gJob.substate == PADVANE_SUB_SELECTED) {
        setState(PADVANE_STATE_PROGRAM, PADVANE_SUB_STARTING);
        PADVANE_PostEvent(PADVANE_EV_START, 0);
      } else if (gJob.substate != PADVANE_SUB_LADDER_WAIT_FOR_VEK) {
        logU3(event);
        fail(PADVANE_ERR_SUBSTATE_TRANSITION);
      }
      return;
    case PADVANE_EV_DATA_COMPLETE:
      if (gJob.substate == PADVANE_SUB_LADDER_WAIT_FOR_VEK) PADVANE_LadderNext();
      return;
    // Goes back to the reset rate and climbs again with the retry ladder size. The next START
    // restores the full size, so the limit holds only for the store at hand.
    case PADVANE_EV_TIMEOUT:
      PADVANE_ResetBaud();
      gJob.ladderSize = PADVANE_LADDER_SIZE_RETRY;
      PADVANE_LadderStart();
      return;
    case PADVANE_EV_NEED_FIRMWARE: logU1(event); return;
    case PADVANE_EV_TIMER: return;
    case PADVANE_EV_ERROR:
      capp << "PADVANE - Error during BAUD state: " << PADVANE_ErrorText(event.value) << std::endl;
      fail(PADVANE_ERR_BAUD);
      return;
    default:
      logU1(event);
      fail(PADVANE_ERR_UNEXPECTED_EVENT);
      return;
  }
}

void PADVANE_ProgramStateHandler(const PadvaneJobEvent& event) {
  switch (event.id) {
    case PADVANE_EV_START: programStart(); return;
    case PADVANE_EV_DATA_COMPLETE: programDataComplete(event); return;
    case PADVANE_EV_TIMER: programTimer(event); return;
    case PADVANE_EV_NEED_FIRMWARE:
      if (gJob.substate != PADVANE_SUB_PROGRAM_PROCESS_NEED_FIRMWARE) {
        logU3(event);
        return;
      }
      capp << "PADVANE - PROGRAM: Processing Need Firmware Request" << std::endl;
      cancelTimer(PADVANE_TIMER_STORE);
      // programTimer has reset the baud rate, so the ladder must be climbed again before the next
      // store is sent.
      setState(PADVANE_STATE_BAUD, PADVANE_SUB_NONE);
      PADVANE_PostEvent(PADVANE_EV_START, 0);
      return;
    // Programming advances on DATA_COMPLETE, so these two are logged without changing the step.
    case PADVANE_EV_ACK:
    case PADVANE_EV_TIMEOUT: logU1(event); return;
    case PADVANE_EV_ERROR:
      capp << "PADVANE - Error during PROGRAM state " << PADVANE_ErrorText(event.value) << std::endl;
      fail(PADVANE_ERR_PROGRAM);
      return;
    default:
      logU2(event);
      fail(PADVANE_ERR_UNEXPECTED_EVENT);
      return;
  }
}

// Success here is silence. After the reboot wait a second timer runs, and if it expires without a
// firmware request the update counts as good; a request in that time means the keypad still wants
// firmware and leads to a restart.
void PADVANE_VerifyStateHandler(const PadvaneJobEvent& event) {
  switch (event.id) {
    case PADVANE_EV_START:
      capp << "PADVANE - VERIFY: Wait for reboot" << std::endl;
      gJob.substate = PADVANE_SUB_WAIT_FOR_REBOOT;
      armTimer(PADVANE_TIMER_VERIFY, PADVANE_TICKS_VERIFY);
      return;
    case PADVANE_EV_TIMER:
      if (event.value != PADVANE_TIMER_VERIFY) return;
      if (gJob.substate == PADVANE_SUB_WAIT_FOR_REBOOT) {
        capp << "PADVANE - VERIFY: wait for firmware request." << std::endl;
        PADVANE_SendAssignAddress(&gJob.destination);
        gJob.substate = PADVANE_SUB_WAIT_FOR_NEED_FIRMWARE;
        armTimer(PADVANE_TIMER_VERIFY, PADVANE_TICKS_VERIFY);
      } else if (gJob.substate == PADVANE_SUB_WAIT_FOR_NEED_FIRMWARE) {
        capp << "PADVANE - VERIFY: Success" << std::endl;
        setState(PADVANE_STATE_IDLE, PADVANE_SUB_NONE);
        PADVANE_PostEvent(PADVANE_EV_SUCCESS, 0);
      } else {
        logU3(event);
        fail(PADVANE_ERR_SUBSTATE_TRANSITION);
      }
      return;
    case PADVANE_EV_NEED_FIRMWARE:
      if (gJob.substate == PADVANE_SUB_WAIT_FOR_NEED_FIRMWARE) {
        cancelTimer(PADVANE_TIMER_VERIFY);
        // Puts the job back to IDLE and the first store before the restart is announced, as
        // PADVANE_StartUpdate relies on that state.
        PADVANE_ResetJob();
        PADVANE_PostRestart();
      } else if (gJob.substate != PADVANE_SUB_WAIT_FOR_REBOOT) {
        logU3(event);
      }
      return;
    case PADVANE_EV_ACK:
    case PADVANE_EV_TIMEOUT:
    case PADVANE_EV_DATA_COMPLETE: logU1(event); return;
    case PADVANE_EV_ERROR:
      capp << "PADVANE - Error during VERIFY state " << PADVANE_ErrorText(event.value) << std::endl;
      fail(PADVANE_ERR_VERIFY);
      return;
    default:
      logU2(event);
      fail(PADVANE_ERR_UNEXPECTED_EVENT);
      return;
  }
}

void PADVANE_ErrorStateHandler(const PadvaneJobEvent& event) {
  // A run that failed before its first erase never reached the keypad's
  // boot loader: a verification would only find it quiet and call that a
  // success, so the update ends failed.
  if (gJob.failedIn == PADVANE_STATE_IDLE) gJob.retryAllowance = 0;
  PADVANE_PostFailed(gJob.retryAllowance--);
  STATUS_Event(STATUS_ERROR, event.value);
  PADVANE_ResetBaud();
  // Removes leftovers of the failed run, so that they cannot drive the next one.
  PADVANE_FlushEvents();
  setState(PADVANE_STATE_IDLE, PADVANE_SUB_NONE);
}

// Counts how many segments from the start of the table the section touches; a partly filled one
// counts in full. A section of 40000 bytes leaves 7232 after the first 32768 and goes below zero
// after the second, giving 2. The remainder is signed for that reason. An empty section gives 0.
uint8_t PADVANE_CountSegments() {
  const PadvaneSegmentTable& table = currentTable();
  int64_t remainder = gJob.sectionSize;
  uint8_t used = 0;
  while (remainder > 0 && used < table.count) remainder -= table.sizes[used++];
  return used;
}

void PADVANE_NextSegment() {
  // A job without an image (a step reached out of turn) has nothing to advance.
  if (gJob.data != nullptr) gJob.data += gJob.lastLength;
  // Subtracts the smaller of the two, so the unfilled end of a last segment cannot take the count
  // below zero: 40000 becomes 7232, then 0.
  gJob.bytesLeft -= gJob.bytesLeft < gJob.segmentSize ? gJob.bytesLeft : gJob.segmentSize;
  ++gJob.segmentIndex;
  // After the last segment the size keeps its old value, because the table may have no further
  // entry.
  if (gJob.segmentIndex < gJob.segmentCount) gJob.segmentSize = currentTable().sizes[gJob.segmentIndex];
}

void PADVANE_LadderStart() {
  gJob.ladderInUse = 0;
  gJob.ladderCurrent = 0;
  gJob.ladderNext = 1;
  PADVANE_SendBaudNext(gJob.ladderNext);
}

// Called when the keypad has acknowledged an offer. With a ladder of 4 it switches to entries 1, 2
// and 3 in turn. Entry 3 is then offered once more at its own rate; on that acknowledgement
// current equals next, both conditions fail and entry 3 is selected.
void PADVANE_LadderStep() {
  gJob.ladderInUse = gJob.ladderCurrent;
  if (gJob.ladderNext + 1 < gJob.ladderSize || gJob.ladderCurrent < gJob.ladderNext) {
    PADVANE_SetBaud(kPadvaneBaudLadder[gJob.ladderNext]);
    gJob.substate = PADVANE_SUB_LADDER_WAIT_FOR_VEK;
    gJob.ladderCurrent = gJob.ladderNext;
  } else {
    PADVANE_SendBaudSelect(gJob.ladderInUse);
    gJob.substate = PADVANE_SUB_SELECTED;
  }
}

void PADVANE_LadderNext() {
  gJob.substate = PADVANE_SUB_LADDER_WAIT_FOR_KEYPAD;
  // Stops at the top entry, so the last rate is offered a second time, which is what lets
  // PADVANE_LadderStep reach the selection.
  if (gJob.ladderNext + 1 < gJob.ladderSize) ++gJob.ladderNext;
  PADVANE_SendBaudNext(gJob.ladderNext);
}

const char* PADVANE_StateName(int state) { return nameIn(kStateNames, state); }
const char* PADVANE_SubstateName(int substate) { return nameIn(kSubstateNames, substate); }
const char* PADVANE_EventName(int event) { return nameIn(kEventNames, event); }
const char* PADVANE_ErrorText(int code) { return nameIn(kPadvaneErrorTexts, code); }
