// The keypad update job: puts one keypad into its boot loader, erases its
// flash stores, climbs the bus speed ladder, programs every store segment by
// segment and watches the keypad restart. One static job record, driven by
// job events from a FIFO queue, one event per main-loop pass.
#pragma once

#include <cstdint>

#include "QffImage.h"
#include "QuilAddress.h"

enum PadvaneState : uint8_t {
  PADVANE_STATE_NONE = 0,
  PADVANE_STATE_IDLE = 1,
  PADVANE_STATE_ERASE = 2,
  PADVANE_STATE_BAUD = 3,
  PADVANE_STATE_PROGRAM = 4,
  PADVANE_STATE_VERIFY = 5,
  PADVANE_STATE_ERROR = 6,
};

enum PadvaneSubstate : uint8_t {
  PADVANE_SUB_NONE = 0,
  PADVANE_SUB_WAIT_FOR_RESPONSE = 1,             // IDLE
  PADVANE_SUB_SKIP_NEED_FIRMWARE_1 = 2,          // ERASE
  PADVANE_SUB_SKIP_NEED_FIRMWARE_2 = 3,          // ERASE
  PADVANE_SUB_ERASE_PROCESS_NEED_FIRMWARE = 4,   // ERASE
  PADVANE_SUB_LADDER_WAIT_FOR_KEYPAD = 5,        // BAUD
  PADVANE_SUB_LADDER_WAIT_FOR_VEK = 6,           // BAUD
  PADVANE_SUB_SELECTED = 7,                      // BAUD
  PADVANE_SUB_STARTING = 8,                      // PROGRAM
  PADVANE_SUB_SEND_STORE_OFFSET_BLOCK_SIZE = 9,  // PROGRAM
  PADVANE_SUB_SEND_STORE_OFFSET_IN_BLOCKS = 10,  // PROGRAM
  PADVANE_SUB_SEND_STORE_SEGMENT = 11,           // PROGRAM
  PADVANE_SUB_SEND_SEGMENT_COUNT = 12,           // PROGRAM
  PADVANE_SUB_SEND_STORE_SEGMENT_DATA = 13,      // PROGRAM
  PADVANE_SUB_NEXT_STORE_BRANCH = 14,            // PROGRAM
  PADVANE_SUB_PROGRAM_PROCESS_NEED_FIRMWARE = 15,  // PROGRAM
  PADVANE_SUB_WAIT_FOR_REBOOT = 16,              // VERIFY
  PADVANE_SUB_WAIT_FOR_NEED_FIRMWARE = 17,       // VERIFY
};

enum PadvaneEventId : uint8_t {
  PADVANE_EV_NONE = 0,
  PADVANE_EV_VALIDATE = 1,
  PADVANE_EV_START = 2,
  PADVANE_EV_NEED_FIRMWARE = 3,
  PADVANE_EV_ACK = 4,
  PADVANE_EV_TIMEOUT = 5,
  PADVANE_EV_DATA_COMPLETE = 6,
  PADVANE_EV_ERROR = 7,     // value: error code
  PADVANE_EV_SUCCESS = 8,
  PADVANE_EV_TIMER = 9,     // value: timer id
  PADVANE_EV_RESPONSE = 10, // value: boot version
};

enum PadvaneError : uint8_t {
  PADVANE_ERR_NONE = 0,
  PADVANE_ERR_UNKNOWN = 1,
  PADVANE_ERR_START = 2,
  PADVANE_ERR_ERASE = 3,
  PADVANE_ERR_BAUD = 4,
  PADVANE_ERR_PROGRAM = 5,
  PADVANE_ERR_VERIFY = 6,
  PADVANE_ERR_CRC = 7,
  PADVANE_ERR_PRODUCT = 8,
  PADVANE_ERR_BOOT_VERSION = 9,
  PADVANE_ERR_STATE_TRANSITION = 10,
  PADVANE_ERR_UNEXPECTED_EVENT = 11,
  PADVANE_ERR_SUBSTATE_TRANSITION = 12,
  PADVANE_ERR_SEND_WRITE_ENABLE = 13,
  PADVANE_ERR_SEND_BOOT_LOAD = 14,
  PADVANE_ERR_SEND_BLOCK_SIZE = 15,
  PADVANE_ERR_SEND_OFFSET_IN_BLOCKS = 16,
  PADVANE_ERR_SEND_STORE_SEGMENT = 17,
  PADVANE_ERR_SEND_SEGMENT_COUNT = 18,
  PADVANE_ERR_SEND_SEGMENT_DATA = 19,
  PADVANE_ERR_ERASE_TIMEOUT = 20,
  PADVANE_ERR_DATA_ACK_TIMEOUT = 21,
  PADVANE_ERR_FIRMWARE_REQUEST_TIMEOUT = 22,
  PADVANE_ERR_BOOT_VERSION_TIMEOUT = 23,
  PADVANE_ERR_BOOT_VERSION_REQUEST = 24,
};
constexpr int PADVANE_ERROR_COUNT = 25;

// The texts of the error codes, index = code; the status report prints them.
extern const char* const kPadvaneErrorTexts[PADVANE_ERROR_COUNT];

// The job's timers (one-shot, 10 ms ticks), each calling PADVANE_TimerHandler
// with its id.
enum PadvaneTimerId : uint16_t {
  PADVANE_TIMER_ERASE = 1,
  PADVANE_TIMER_STORE = 2,
  PADVANE_TIMER_BOOT_VERSION = 3,
  PADVANE_TIMER_VERIFY = 4,
};
constexpr uint16_t PADVANE_TICKS_FIRST_ERASE = 3000;
constexpr uint16_t PADVANE_TICKS_NEXT_ERASE = 6000;
constexpr uint16_t PADVANE_TICKS_AFTER_STORE = 100;
constexpr uint16_t PADVANE_TICKS_NEXT_STORE_REQUEST = 1000;
constexpr uint16_t PADVANE_TICKS_BOOT_VERSION = 500;
constexpr uint16_t PADVANE_TICKS_VERIFY = 800;

constexpr uint8_t PADVANE_STORE_LIST_END = 255;
constexpr uint8_t PADVANE_BOOT_LOAD_FIRST = 0xE0;
constexpr uint8_t PADVANE_KEYPAD_ANY = 255;  // destination keypad byte during verification
constexpr uint32_t PADVANE_PRODUCT_MAIN = 55;
constexpr uint16_t PADVANE_BOOT_ANSWER_SIZE = 64;

// Baud ladder.
constexpr uint32_t PADVANE_LADDER_SIZE_FIRST = 4;
constexpr uint32_t PADVANE_LADDER_SIZE_RETRY = 3;
extern const uint32_t kPadvaneBaudLadder[PADVANE_LADDER_SIZE_FIRST];

// The segment sizes of one flash store.
struct PadvaneSegmentTable {
  const uint16_t* sizes;
  uint8_t count;
};
constexpr uint8_t PADVANE_MAX_STORES = 2;  // stores 0 and 1

struct PadvaneJobEvent {
  uint8_t id;
  int value;
};

struct PadvaneJob {
  PadvaneState state;
  PadvaneSubstate substate;
  QuilAddress destination;
  QffHeader header;
  const uint8_t* image;
  uint8_t port;
  uint32_t ladderInUse, ladderCurrent, ladderNext;
  uint32_t ladderSize;
  uint8_t bootLoadCounter;
  uint8_t storeCount;
  uint8_t storeListPos;
  uint8_t blockSize;
  uint8_t offsetInBlocks;
  uint8_t currentStore;
  uint16_t segmentSize;
  const uint8_t* storeList;
  const PadvaneSegmentTable* segmentTables;  // index = store number
  const uint8_t* data;
  uint32_t sectionSize;
  uint32_t bytesLeft;
  uint8_t segmentCount;
  uint8_t segmentIndex;
  uint32_t lastLength;
  uint32_t minBootVersion;
  uint8_t bootAnswer[PADVANE_BOOT_ANSWER_SIZE];
  uint8_t bootAnswerSlot;
  int retryAllowance;
  PadvaneState failedIn;  // the state the last failure stopped
};

// The one job record.
PadvaneJob& PADVANE_Job();

// State NONE, substate 0, retry allowance 1, then the bus registration.
void PADVANE_Init();
// Takes the image for the destination: 1 for a known product, 2 (and nothing
// changed) for any other.
int PADVANE_SelectProduct(const QuilAddress& destination, const QffHeader& header,
                          const uint8_t* image);
// The largest section a store of the product can take: the sum of its
// segment sizes; 0 for a store the product does not program (or an unknown
// product).
uint32_t PADVANE_StoreCapacity(uint32_t productId, uint32_t store);
// The largest image file any product of the table can take: the header, a
// full section table and every store it programs filled to its capacity.
uint32_t PADVANE_LargestImageSize();
// Back to IDLE for a fresh run over the selected image.
int PADVANE_ResetJob();
void PADVANE_StartUpdate();
void PADVANE_StartVerify();

void PADVANE_PostEvent(uint8_t id, int value);
bool PADVANE_GetEvent(PadvaneJobEvent* out);
void PADVANE_FlushEvents();

void PADVANE_TimerHandler(uint16_t timerId);
// Handles at most one queued job event.
int PADVANE_Dispatch();

// State handlers, one job event each.
void PADVANE_IdleStateHandler(const PadvaneJobEvent& event);
void PADVANE_EraseStateHandler(const PadvaneJobEvent& event);
void PADVANE_BaudStateHandler(const PadvaneJobEvent& event);
void PADVANE_ProgramStateHandler(const PadvaneJobEvent& event);
void PADVANE_VerifyStateHandler(const PadvaneJobEvent& event);
void PADVANE_ErrorStateHandler(const PadvaneJobEvent& event);

// Internal steps, open for tests.
uint8_t PADVANE_CountSegments();
void PADVANE_NextSegment();
void PADVANE_LadderStart();
void PADVANE_LadderStep();
void PADVANE_LadderNext();

// Names for the logs; "--" beyond a table.
const char* PADVANE_StateName(int state);
const char* PADVANE_SubstateName(int substate);
const char* PADVANE_EventName(int event);
const char* PADVANE_ErrorText(int code);

// Results to the updater state machine (defined by the program).
void PADVANE_PostLoaded(int retryAllowance);
void PADVANE_PostFailed(int retryAllowance);
void PADVANE_PostRestart();
