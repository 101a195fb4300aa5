// The update job and its bus operations in the process: frames padvane sends
// are captured from engine port 0, frames of peers are fed to it, and the
// software clock stands still unless a test moves it.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "PadvaneBus.h"
#include "PadvaneJob.h"
#include "PadvaneProgram.h"
#include "QffHeaderKit.h"
#include "QuilAck.h"
#include "QuilPort.h"
#include "Timer.h"
#include "UpdateStatus.h"
#include "WireTestKit.h"

namespace {

// Frames sent on PADVANE_PORT, decoded and in the order of sending. captureSend and pollHook are
// free functions without a context argument, so what they share with the tests lives at file
// scope, and SetUp must clear it for each test.
std::vector<WireFrame> gSent;
// Lets a test act as a peer while the code under test is still waiting inside a call; when empty,
// a poll does nothing.
std::function<void()> gOnPoll;

uint8_t captureSend(uint8_t, const uint8_t* bytes, uint16_t length) {
  gSent.push_back(decodeFrame(bytes, length));
  return 1;
}

void pollHook(uint8_t) {
  if (gOnPoll) gOnPoll();
}

// Hands a frame to the receiver byte by byte. The tests look at the results right after this
// returns, so a complete frame has to be handled within these calls, without a separate poll.
void feed(const Bytes& frame) {
  for (uint8_t byte : frame) QUILPORT_RxByte(PADVANE_PORT, byte);
}

// Addresses read controller, zone, keypad: this is keypad 1 of zone 4 on controller 0.
const QuilAddress kKeypad = {0, 4, 1};
const QuilAddress kController = {0, 0, 116};

// Empties the job's queue, so a call returns just what was posted since the last one. Tests also
// call it for that effect alone, to drop events of their preparation.
std::vector<PadvaneJobEvent> drainEvents() {
  std::vector<PadvaneJobEvent> events;
  PadvaneJobEvent event;
  while (PADVANE_GetEvent(&event)) events.push_back(event);
  return events;
}

// Order and count matter as well as id and value: an extra event makes the lists differ.
bool sameEvents(const std::vector<PadvaneJobEvent>& a, const std::vector<PadvaneJobEvent>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].id != b[i].id || a[i].value != b[i].value) return false;
  }
  return true;
}

// The one-byte value of a captured SET.
int setValue(const WireFrame& frame) {
  // A SET with no data or several bytes gives -1, which no byte value can equal, so a comparison
  // with an expected code fails.
  SetFields fields = parseSetBody(frame.body);
  return fields.data.size() == 1 ? fields.data[0] : -1;
}

class PadvaneJobTest : public ::testing::Test {
 protected:
  // The engine, the status and the job keep their state between tests in one process, so it is set
  // up anew here for keypad 0:4:1 and product 55. The flush comes last so that a test starts with
  // an empty queue.
  void SetUp() override {
    TIMER_Init();
    STATUS_Reset();
    STATUS_Init(false, kKeypad.controller, kKeypad.zone, kKeypad.keypad, 55, kPadvaneErrorTexts);
    PADVANE_Init();
    QUILPORT_SetSendFn(PADVANE_PORT, captureSend);
    QUILPORT_SetPollFn(PADVANE_PORT, pollHook);
    gSent.clear();
    gOnPoll = nullptr;
    QUILXACT_SetSegmentSize(QUIL_SEGMENT_SIZE_DEFAULT);
    PADVANE_FlushEvents();
  }
  void TearDown() override {
    // A hook may hold references to locals of the test body, which are gone by now, so it must not
    // be left for a later poll.
    gOnPoll = nullptr;
    // Several tests set the retries to 0 and SetUp does not touch them, so the count is put back
    // here.
    QUILXACT_SetRetries(5);
  }

  // A product 55 image in memory: section 0 then section 1.
  void selectProduct55(uint32_t size0, uint32_t size1) {
    image_.assign(size0 + size1, 0x5A);
    // A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_EQ(
        1, PADVANE_SelectProduct(kKeypad, qff::twoSectionHeader(55, size0, size1), image_.data()));
  }

  // Held by the fixture so that the pointer given to PADVANE_SelectProduct stays valid after
  // selectProduct55 returns.
  std::vector<uint8_t> image_;
};

// Dots are skipped and the digits are run together, without padding the parts: "02.00.01" gives
// 0x20001 but "2.0.1" only 0x201. Of more than eight digits the first eight count, and an empty
// text gives 0. The length passed includes the closing zero byte.
TEST_F(PadvaneJobTest, BootVersionTextIsReadAsHexDigits) {
  struct Case {
    const char* text;
    uint32_t version;
  } cases[] = {{"02.00.01", 0x20001}, {"2.0.1", 0x201}, {"2.10", 0x210}, {"", 0}, {"12345678901", 0x12345678}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.version, PADVANE_ParseBootVersion(reinterpret_cast<const uint8_t*>(c.text), strlen(c.text) + 1));
  }
}

TEST_F(PadvaneJobTest, NeedFirmwareIsTakenOnlyFromTheKeypadForItsProduct) {
  selectProduct55(0x100, 0x100);
  struct Case {
    const char* name;
    PadvaneState state;
    PadvaneSubstate substate;
    QuilAddress sender;
    // The event carries the segment size in data1 and the product in data2. While erasing or
    // programming, a larger size is cut to 256; the verification wants exactly 256 but takes
    // another product, such as 71.
    uint16_t data1, data2;
    bool accepted;
    uint16_t segmentSize;
  } cases[] = {
      {"keypad, product", PADVANE_STATE_ERASE, PADVANE_SUB_NONE, kKeypad, 64, 55, true, 64},
      {"segment size capped", PADVANE_STATE_PROGRAM, PADVANE_SUB_NONE, kKeypad, 1000, 55, true, 256},
      {"other keypad", PADVANE_STATE_ERASE, PADVANE_SUB_NONE, {0, 4, 2}, 64, 55, false, 0},
      {"other product", PADVANE_STATE_ERASE, PADVANE_SUB_NONE, kKeypad, 64, 56, false, 0},
      {"idle", PADVANE_STATE_IDLE, PADVANE_SUB_NONE, kKeypad, 64, 55, false, 0},
      {"verify, any keypad of the zone", PADVANE_STATE_VERIFY, PADVANE_SUB_WAIT_FOR_NEED_FIRMWARE,
       {0, 4, 9}, 256, 71, true, 256},
      {"verify, not 256", PADVANE_STATE_VERIFY, PADVANE_SUB_WAIT_FOR_NEED_FIRMWARE, {0, 4, 9}, 64, 71, false, 0},
      {"verify, other zone", PADVANE_STATE_VERIFY, PADVANE_SUB_WAIT_FOR_NEED_FIRMWARE, {0, 5, 1}, 256, 55, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PADVANE_Job().state = c.state;
    PADVANE_Job().substate = c.substate;
    // No accepted case ends with 100, so finding it afterwards shows that a refused event left the
    // segment size alone.
    QUILXACT_SetSegmentSize(100);
    const QuilEvent event = {PADVANE_EVENT_NEED_FIRMWARE, c.data1, c.data2};
    QuilFrameContext frame;
    frame.source = c.sender;
    PADVANE_ProcessEventHandler(nullptr, nullptr, &event, &frame);
    std::vector<PadvaneJobEvent> posted = drainEvents();
    EXPECT_EQ(c.accepted ? 1u : 0u, posted.size());
    EXPECT_EQ(c.accepted ? c.segmentSize : 100, QUILXACT_GetSegmentSize());
  }
}

// The job's writes go to its keypad, whatever device the engine last heard
// from (here the controller, whose frame named where a reply would go).
TEST_F(PadvaneJobTest, StoreWritesGoToTheJobsKeypadWhateverCameInBefore) {
  PADVANE_Job().destination = kKeypad;
  feed(encodeFrame(PADVANE_OWN_ADDRESS, kController, QUILMSG_ACK, ackBody(QUILACK_DONE_3)));
  ASSERT_EQ(1, PADVANE_SendSegmentCount());
  // back() on an empty vector is undefined, so the test stops here if nothing was sent.
  ASSERT_FALSE(gSent.empty());
  EXPECT_EQ(kKeypad, gSent.back().target);
}

// A SET's transfer object stays taken until the SET is acknowledged: with
// every object taken, a send waits for an acknowledgement and then takes
// the object it freed.
TEST_F(PadvaneJobTest, ASendWaitsForATransferObjectInsteadOfTakingOneInUse) {
  for (uint8_t i = 0; i < PADVANE_TRANSFER_SLOTS; ++i) {
    // Each SET goes to a keypad of its own, so that an acknowledgement can be matched to one
    // object: keypad 4 holds object 3, as the objects are handed out from 0.
    const QuilAddress target = {0, 9, static_cast<uint8_t>(i + 1)};
    const uint8_t value = i;
    // Here 0 means the SET was sent, while PADVANE_SendSegmentCount and PADVANE_SelectProduct
    // report success with 1.
    ASSERT_EQ(0, PADVANE_SendSet(target, pathOf({6, 6, 3}), &value, 1));
  }
  ASSERT_EQ(PADVANE_TRANSFER_SLOTS, PADVANE_TransferSlotsInUse());
  drainEvents();

  // The fourth device acknowledges while the next send waits.
  bool acked = false;
  // Runs from inside the PADVANE_SendSet call below. The flag is set before the frame is fed, so
  // that no further poll acknowledges a second time.
  gOnPoll = [&] {
    if (acked) return;
    acked = true;
    feed(encodeFrame(PADVANE_OWN_ADDRESS, {0, 9, 4}, QUILMSG_ACK, ackBody(QUILACK_SEGMENT)));
  };
  const QuilAddress next = {0, 9, 20};
  const uint8_t value = 0x42;
  ASSERT_EQ(0, PADVANE_SendSet(next, pathOf({6, 6, 3}), &value, 1));
  EXPECT_TRUE(acked);
  EXPECT_TRUE(sameEvents({{PADVANE_EV_DATA_COMPLETE, 0}}, drainEvents()));
  const SetFields sent = parseSetBody(gSent.back().body);
  EXPECT_EQ(next, gSent.back().target);
  EXPECT_EQ(pathOf({1, 7, 3}).NumLevels, sent.source.NumLevels);
  // Object 3 is the one keypad 4 freed, so the new SET names 1.7.3 as its source; one freed and
  // one taken leaves the count full again.
  EXPECT_EQ(3, sent.source.levels[2]);
  EXPECT_EQ(Bytes{0x42}, sent.data);
  EXPECT_EQ(PADVANE_TRANSFER_SLOTS, PADVANE_TransferSlotsInUse());
}

// These objects are taken without sending a SET, so no acknowledgement is pending for them. The
// allocation that finds them all taken reclaims the whole set instead of waiting: it returns
// object 0 and only that one counts as in use.
TEST_F(PadvaneJobTest, TransferObjectsTheEngineNoLongerFollowsAreTakenBack) {
  const uint8_t value = 1;
  for (uint8_t i = 0; i < PADVANE_TRANSFER_SLOTS; ++i) ASSERT_EQ(i, PADVANE_AllocTransferSlot(&value, 1));
  EXPECT_EQ(0, PADVANE_AllocTransferSlot(&value, 1));
  EXPECT_EQ(1, PADVANE_TransferSlotsInUse());
}

TEST_F(PadvaneJobTest, CompletionsAndTimeOutsFreeOnlyTransferObjects) {
  const uint8_t value = 1;
  const uint8_t slot = PADVANE_AllocTransferSlot(&value, 1);
  QuilHandler other{};
  // A path that is not of the form 1.7.slot frees nothing, yet the completion is still posted as
  // an event.
  other.path = pathOf({1, 1});
  PADVANE_SendDataCompleteHandler(&other);
  EXPECT_EQ(1, PADVANE_TransferSlotsInUse());
  QuilHandler transfer{};
  // The last level of the path tells the handler which object to free, after a time-out just as
  // after a completion.
  transfer.path = pathOf({1, 7, slot});
  PADVANE_SendDataTimeoutHandler(&transfer);
  EXPECT_EQ(0, PADVANE_TransferSlotsInUse());
  EXPECT_TRUE(sameEvents({{PADVANE_EV_DATA_COMPLETE, 0}, {PADVANE_EV_ERROR, PADVANE_ERR_DATA_ACK_TIMEOUT}},
                         drainEvents()));
}

// Peers write only into the object that waits for a GET's answer.
TEST_F(PadvaneJobTest, OnlyTheBootVersionAnswerIsWritableFromTheBus) {
  selectProduct55(0x100, 0x100);
  const uint8_t payload = 7;
  // Taken before the boot version is asked for, so this object and the answer's object are
  // different ones.
  const uint8_t setSlot = PADVANE_AllocTransferSlot(&payload, 1);
  PADVANE_Job().state = PADVANE_STATE_IDLE;
  PADVANE_IdleStateHandler({PADVANE_EV_VALIDATE, 0});
  const uint8_t answerSlot = PADVANE_Job().bootAnswerSlot;
  ASSERT_NE(PADVANE_NO_SLOT, answerSlot);
  ASSERT_EQ(PADVANE_SUB_WAIT_FOR_RESPONSE, PADVANE_Job().substate);
  drainEvents();

  const Bytes hostile = {0x99};
  // The sender is the job's own keypad, so it is the target object, not the source address, that
  // gets this write refused.
  feed(encodeFrame(PADVANE_OWN_ADDRESS, kKeypad, QUILMSG_SET,
                   setBody(pathOf({1, 7, setSlot}), pathOf({}), 0, 1, hostile)));
  EXPECT_EQ(7, payload);
  EXPECT_TRUE(drainEvents().empty());

  const Bytes text = {'0', '2', '.', '0', '0', '.', '0', '1', 0};
  feed(encodeFrame(PADVANE_OWN_ADDRESS, kKeypad, QUILMSG_SET,
                   setBody(pathOf({1, 7, answerSlot}), pathOf({0, 15, 0}), 0, 1, text)));
  // The text is parsed before it is posted, so the event's value is already the number 0x20001.
  EXPECT_TRUE(sameEvents({{PADVANE_EV_RESPONSE, 0x20001}}, drainEvents()));
}

TEST_F(PadvaneJobTest, BootVersionBelowTheMinimumFailsWithoutRetry) {
  selectProduct55(0x100, 0x100);
  struct Case {
    uint32_t version;
    // The lowest version that passes is 0x20001. A version of 0, which an empty text parses to,
    // passes too.
    bool passes;
  } cases[] = {{0x20000, false}, {0x20001, true}, {0x30000, true}, {0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    // The failing case leaves the job in the ERROR state, so each case starts from a reset job;
    // the allowance is then set to 1 to make its drop to 0 visible.
    PADVANE_ResetJob();
    PADVANE_Job().retryAllowance = 1;
    PADVANE_Job().substate = PADVANE_SUB_WAIT_FOR_RESPONSE;
    PADVANE_IdleStateHandler({PADVANE_EV_RESPONSE, static_cast<int>(c.version)});
    std::vector<PadvaneJobEvent> posted = drainEvents();
    if (c.passes) {
      EXPECT_TRUE(sameEvents({{PADVANE_EV_START, 0}}, posted));
      EXPECT_EQ(1, PADVANE_Job().retryAllowance);
    } else {
      EXPECT_TRUE(sameEvents({{PADVANE_EV_ERROR, PADVANE_ERR_BOOT_VERSION}}, posted));
      EXPECT_EQ(PADVANE_STATE_ERROR, PADVANE_Job().state);
      EXPECT_EQ(0, PADVANE_Job().retryAllowance);
    }
  }
}

// An ERROR from outside a working state is reported as that state's code.
TEST_F(PadvaneJobTest, ErrorsAreReportedWithTheCodeOfTheStateTheyStopped) {
  selectProduct55(0x100, 0x100);
  QUILXACT_SetRetries(0);  // nothing waits for acknowledgements here
  PADVANE_Job().state = PADVANE_STATE_PROGRAM;
  PADVANE_Job().substate = PADVANE_SUB_SEND_STORE_SEGMENT_DATA;
  PADVANE_PostEvent(PADVANE_EV_ERROR, PADVANE_ERR_DATA_ACK_TIMEOUT);
  // The first dispatch stops the PROGRAM state and enters ERROR. The second runs the ERROR state,
  // which records the code and returns the job to idle.
  PADVANE_Dispatch();
  EXPECT_EQ(PADVANE_STATE_ERROR, PADVANE_Job().state);
  PADVANE_Dispatch();
  EXPECT_EQ(PADVANE_ERR_PROGRAM, STATUS_Get().error);
  EXPECT_EQ(PADVANE_STATE_IDLE, PADVANE_Job().state);
  EXPECT_EQ(0, PADVANE_Job().retryAllowance);
}

TEST_F(PadvaneJobTest, SectionsAreCutIntoTheStoresSegments) {
  selectProduct55(0x100, 0x100);
  PadvaneJob& job = PADVANE_Job();
  job.currentStore = 0;
  struct Case {
    // The count rounds up: 0x8001 bytes make a full segment and one of a single byte, while
    // exactly 0x8000 bytes make one segment and no empty one after it.
    uint32_t size;
    uint8_t segments;
    uint32_t lastLength;
  } cases[] = {{0x18000, 3, 0x8000}, {0x8001, 2, 1}, {0x8000, 1, 0x8000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    job.sectionSize = job.bytesLeft = c.size;
    job.segmentCount = PADVANE_CountSegments();
    EXPECT_EQ(c.segments, job.segmentCount);
    job.segmentIndex = 0;
    job.segmentSize = 0x8000;
    uint32_t length = 0;
    // Walks the section as the job would, recording each length before moving on. For 0x8001 the
    // lengths are 0x8000 and 1, and the bytes left must then be exactly 0.
    for (; job.segmentIndex < job.segmentCount; PADVANE_NextSegment()) {
      length = job.bytesLeft < job.segmentSize ? job.bytesLeft : job.segmentSize;
      job.lastLength = length;
    }
    EXPECT_EQ(c.lastLength, length);
    EXPECT_EQ(0u, job.bytesLeft);
  }
}

// A store with nothing to program ends the run with the PROGRAM code instead
// of dividing its progress by a zero segment count: an empty section at
// START, and segment steps reached out of turn before any START.
TEST_F(PadvaneJobTest, AStoreWithoutSegmentsFailsTheProgramStep) {
  struct Case {
    const char* name;
    uint32_t size1;
    PadvaneSubstate substate;
    uint8_t event;
  } cases[] = {
      {"empty section at START", 0, PADVANE_SUB_STARTING, PADVANE_EV_START},
      {"data done before START", 0x100, PADVANE_SUB_SEND_STORE_SEGMENT_DATA, PADVANE_EV_DATA_COMPLETE},
      {"offsets done before START", 0x100, PADVANE_SUB_SEND_STORE_OFFSET_IN_BLOCKS,
       PADVANE_EV_DATA_COMPLETE},
  };
  QUILXACT_SetRetries(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only section 1 varies, because the run programs store 1 first: an empty section 1 fails
    // START although section 0 has 0x100 bytes. Selecting again also replaces the ERROR state of
    // the case before.
    selectProduct55(0x100, c.size1);
    drainEvents();
    gSent.clear();
    PADVANE_Job().state = PADVANE_STATE_PROGRAM;
    PADVANE_Job().substate = c.substate;
    PADVANE_ProgramStateHandler({c.event, 0});
    EXPECT_TRUE(gSent.empty());
    EXPECT_EQ(PADVANE_STATE_ERROR, PADVANE_Job().state);
    EXPECT_TRUE(sameEvents({{PADVANE_EV_ERROR, PADVANE_ERR_PROGRAM}}, drainEvents()));
  }
}

TEST_F(PadvaneJobTest, SpeedChangesGoToTheControllerAsCodes) {
  struct Case {
    uint32_t rate;
    int code;
  } cases[] = {{19200, 0}, {38400, 1}, {57600, 2}, {115200, 3}, {230400, 4}, {9600, 0}};
  QUILXACT_SetRetries(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    gSent.clear();
    ASSERT_EQ(0, PADVANE_SetBaud(c.rate));
    ASSERT_EQ(1u, gSent.size());
    EXPECT_EQ(kController, gSent[0].target);
    EXPECT_EQ(c.code, setValue(gSent[0]));
  }
}

// The climb with a keypad that never acknowledges: each time-out resets the
// bus to 19200 and climbs again, with 57600 at the top.
TEST_F(PadvaneJobTest, AfterAnOfferTimeOutTheLadderTopsAt57600) {
  selectProduct55(0x100, 0x100);
  QUILXACT_SetRetries(0);
  PadvaneJob& job = PADVANE_Job();
  job.state = PADVANE_STATE_BAUD;
  // The keypad acknowledges each offer at once (CHANGE_BAUD always asks for it).
  const Bytes eventAck = encodeFrame(PADVANE_OWN_ADDRESS, kKeypad, QUILMSG_ACK, ackBody(QUILACK_EVENT));
  job.substate = PADVANE_SUB_LADDER_WAIT_FOR_KEYPAD;
  // The time-out shortens the ladder and starts it again with offer 1; what was sent up to then is
  // cleared below, so the list begins with the answer to that offer.
  PADVANE_BaudStateHandler({PADVANE_EV_TIMEOUT, 0});
  feed(eventAck);
  EXPECT_EQ(PADVANE_LADDER_SIZE_RETRY, job.ladderSize);
  gSent.clear();
  // The offers' and the speed changes' acknowledgements, in turn.
  for (int step = 0; step < 5; ++step) {
    // The handler is called directly with the event its substate waits for: a completed SET after
    // a speed change, an acknowledgement after an offer. Events the engine posts meanwhile are
    // therefore drained unused.
    PADVANE_BaudStateHandler({job.substate == PADVANE_SUB_LADDER_WAIT_FOR_VEK ? PADVANE_EV_DATA_COMPLETE
                                                                                : PADVANE_EV_ACK,
                              0});
    feed(eventAck);
    drainEvents();
  }
  std::vector<std::vector<int>> seen;
  for (const WireFrame& frame : gSent) {
    if (frame.type == QUILMSG_EVENT) {
      // Both values are 16 bits with the low byte first, so bytes 2 and 0 at offset 10 read as 2.
      const Bytes& b = frame.body;
      // After both PATHs (1.0 each): id, data 1, data 2.
      seen.push_back({b[8] | b[9] << 8, b[10] | b[11] << 8});
    } else {
      seen.push_back({setValue(frame)});
    }
  }
  // After offer 1: speed 1, offer 2, speed 2 (57600), offer 2 again, select 2.
  const std::vector<std::vector<int>> expected = {{1}, {0, 2}, {2}, {0, 2}, {1, 2}};
  EXPECT_EQ(expected, seen);
  EXPECT_EQ(PADVANE_SUB_SELECTED, job.substate);
}

}  // namespace
