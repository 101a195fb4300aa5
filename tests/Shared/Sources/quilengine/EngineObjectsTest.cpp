// Objects the engine serves itself: index allocation, the execute filter,
// the presence and test flags, the notification object and the display text.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "EngineTestSupport.h"
#include "QuilDisplay.h"
#include "QuilEngineObjects.h"
#include "Timer.h"

namespace {

// Runs engine descriptors through the object layer's open, get, set, size and event calls,
// starting each test from resetEngine. The helpers open a new cursor per access, so what lasts
// from one call to the next is held by the engine and not by the cursor. The target address
// decides which answer the index object gives, and simulated ticks let the two flags expire. The
// display tests also call the block builder directly.
uint8_t indexByte;
// No read hook is attached, so the free index has to be in place once the open hook has run.
const QuilSetFunct kIndex = {{QUILTYPE_SetFunct, 0x00, 1}, 27, 1, &indexByte,
                             QUILENGINE_IndexOpen, QUILENGINE_IndexSet, nullptr, nullptr};
const QuilUInt8Param kExecute = {{QUILTYPE_UInt8Param, 0x40, 16}, 0, 0, 323, nullptr, nullptr, nullptr,
                                 QUILENGINE_ExecuteFilter};
const QuilUInt8Param kPresence = {{QUILTYPE_UInt8Param, 0x40, 1}, 1, 0, 573, nullptr,
                                  QUILENGINE_PresenceGet, QUILENGINE_PresenceSet, nullptr};
const QuilUInt8Param kTestFlag = {{QUILTYPE_UInt8Param, 0x40, 1}, 1, 0, 0, nullptr,
                                  QUILENGINE_TestFlagGet, QUILENGINE_TestFlagSet, nullptr};
const QuilUInt8Param kNotify = {{QUILTYPE_UInt8Param, 0x40, 1}, 1, 0, 0, nullptr,
                                QUILENGINE_NotifyGet, QUILENGINE_NotifySet, nullptr};
// The descriptor points at the engine's own text buffer, and its length comes from the size hook,
// since it changes with the text.
const QuilSetFunctVariableSize kDisplay = {{QUILTYPE_SetFunctVariableSize, 0x20, 3}, 106, 255,
                                           QUILDISPLAY_TextBuffer(), nullptr, QUILDISPLAY_TextSet,
                                           nullptr, QUILDISPLAY_TextSize};

class EngineObjectsTest : public ::testing::Test {
 protected:
  void SetUp() override { resetEngine(); }

  uint8_t read(const QuilObject* object) {
    QuilHandler cursor{};
    EXPECT_EQ(QUILOBJ_OpenObject(&cursor, object), 0);
    // No test expects 0xEE, so a get that reports success without storing a byte shows up.
    uint8_t value = 0xEE;
    EXPECT_EQ(QUILOBJ_Get(&cursor, &value), 0);
    return value;
  }

  // Returns the set result unchecked because callers also test refusals.
  uint8_t write(const QuilObject* object, uint8_t value) {
    QuilHandler cursor{};
    EXPECT_EQ(QUILOBJ_OpenObject(&cursor, object), 0);
    cursor.segmentLength = 1;
    return QUILOBJ_Set(&cursor, &value);
  }

  // The tests put four seconds between 398 and 401 ticks, so one tick stands for 10 ms. The single
  // update comes after the whole batch.
  static void ticks(int count) {
    for (int i = 0; i < count; ++i) TIMER_Tick();
    TIMER_MainTimerUpdate();
  }
};

TEST_F(EngineObjectsTest, IndexAllocationHandsOutTheLowestFreeIndexOfZoneZero) {
  const QuilAddress zone0 = {0, 0, 5};
  QUILADDR_SetTarget(&zone0);
  EXPECT_EQ(read(&kIndex), 0);
  // Leaves a gap at 2: a count of used indexes would give 3 and the highest plus one would give 4.
  for (uint8_t index : {0, 1, 3}) EXPECT_EQ(write(&kIndex, index), 0);
  EXPECT_EQ(read(&kIndex), 2);
  EXPECT_EQ(write(&kIndex, 16), 0);  // not an index: nothing changes
  EXPECT_EQ(read(&kIndex), 2);

  const QuilAddress zone1 = {0, 1, 5};
  QUILADDR_SetTarget(&zone1);
  // 255 means no index is available, here because of the zone and below because all sixteen are
  // taken.
  EXPECT_EQ(read(&kIndex), 255);
  EXPECT_EQ(write(&kIndex, 2), 0);  // no mask in other zones
  QUILADDR_SetTarget(&zone0);
  EXPECT_EQ(read(&kIndex), 2);

  // Indexes 0, 1 and 3 are written a second time; marking a taken index again leaves it taken.
  for (uint8_t index = 0; index < 16; ++index) write(&kIndex, index);
  EXPECT_EQ(read(&kIndex), 255);
}

TEST_F(EngineObjectsTest, ExecuteFilterConsumesOnlyExecuteObject) {
  QuilHandler cursor{};
  ASSERT_EQ(QUILOBJ_OpenObject(&cursor, &kExecute), 0);
  QuilEvent execute = {QUIL_EVENT_EXECUTE_OBJECT, 0, 0};
  QuilEvent other = {100, 0, 0};
  // An event result of 0 means consumed, while 1 lets the event go on.
  EXPECT_EQ(QUILOBJ_Event(&cursor, &execute), 0);
  EXPECT_EQ(QUILOBJ_Event(&cursor, &other), 1);
}

TEST_F(EngineObjectsTest, PresenceFlagIsSetByAReadForFourSeconds) {
  // A read that finds the flag clear returns 0, then sets it and starts the timer, hence 1 on the
  // next read.
  EXPECT_EQ(read(&kPresence), 0);
  EXPECT_EQ(read(&kPresence), 1);
  ticks(398);
  EXPECT_EQ(read(&kPresence), 1);  // the second read did not restart the timer
  // 398 + 3 = 401 ticks since the first read, just past the 400 of four seconds.
  ticks(3);
  EXPECT_EQ(read(&kPresence), 0);
  EXPECT_EQ(read(&kPresence), 1);

  // Writing 0 cancels the timer; writing 1 restarts it.
  EXPECT_EQ(write(&kPresence, 0), 0);
  // This read returns 0 but sets the flag again as a side effect.
  EXPECT_EQ(read(&kPresence), 0);
  EXPECT_EQ(write(&kPresence, 1), 0);
  ticks(300);
  EXPECT_EQ(write(&kPresence, 1), 0);
  // 600 ticks have passed since the first write of 1, so the flag survives only because the second
  // write restarted the timer.
  ticks(300);
  EXPECT_EQ(read(&kPresence), 1);
  // 300 + 110 = 410 ticks after that restart.
  ticks(110);
  EXPECT_EQ(read(&kPresence), 0);
  EXPECT_EQ(write(&kPresence, 2), 255);  // outside 0..1
}

TEST_F(EngineObjectsTest, TestFlagClearsItselfAfterTenSeconds) {
  EXPECT_EQ(read(&kTestFlag), 0);
  EXPECT_EQ(write(&kTestFlag, 1), 0);
  EXPECT_EQ(read(&kTestFlag), 1);
  ticks(990);
  EXPECT_EQ(read(&kTestFlag), 1);
  // 990 + 20 = 1010 ticks, so the two reads lie on either side of the 1000-tick limit.
  ticks(20);
  EXPECT_EQ(read(&kTestFlag), 0);
}

TEST_F(EngineObjectsTest, NotificationObjectReadsZeroAndRefusesWrites) {
  EXPECT_EQ(read(&kNotify), 0);
  // The value 1 is within the descriptor's range, so the refusal comes from the set hook.
  EXPECT_EQ(write(&kNotify, 1), 255);
}

TEST_F(EngineObjectsTest, DisplayTextObjectStaysInsideItsBuffer) {
  QuilHandler cursor{};
  ASSERT_EQ(QUILOBJ_OpenObject(&cursor, &kDisplay), 0);
  EXPECT_EQ(QUILOBJ_Size(&cursor), 0);
  Bytes text(QUIL_DISPLAY_BUFFER_SIZE, 'x');
  cursor.segmentLength = QUIL_DISPLAY_BUFFER_SIZE;
  EXPECT_EQ(QUILOBJ_Set(&cursor, text.data()), 0);
  EXPECT_EQ(QUILOBJ_Size(&cursor), QUIL_DISPLAY_BUFFER_SIZE);

  // Keeps the source as long as the claimed length, so the test itself never offers bytes it does
  // not own.
  text.push_back('y');
  cursor.segmentLength = QUIL_DISPLAY_BUFFER_SIZE + 1;
  EXPECT_EQ(QUILOBJ_Set(&cursor, text.data()), 255);
  // A second segment that ends on the last byte fits; one byte further does not.
  cursor.DataOffset = 256;
  cursor.segmentLength = 5;
  EXPECT_EQ(QUILOBJ_Set(&cursor, text.data()), 0);
  // The size is the end of the last segment: 256 + 5 = 261.
  EXPECT_EQ(QUILOBJ_Size(&cursor), 261);
  cursor.DataOffset = 257;
  EXPECT_EQ(QUILOBJ_Set(&cursor, text.data()), 255);
  cursor.DataOffset = 400;
  // An empty segment copies nothing, yet offset 400 is past the buffer and is still refused.
  cursor.segmentLength = 0;
  EXPECT_EQ(QUILOBJ_Set(&cursor, text.data()), 255);

  // Reads see exactly the text written.
  cursor.DataOffset = 0;
  cursor.segmentLength = 3;
  ASSERT_EQ(QUILOBJ_Set(&cursor, reinterpret_cast<const uint8_t*>("abc")), 0);
  // A segment at offset 0 starts a new text, so the size falls from 261 to 3.
  EXPECT_EQ(QUILOBJ_Size(&cursor), 3);
  uint8_t out[4] = {};
  cursor.length = 3;
  EXPECT_EQ(QUILOBJ_Get(&cursor, out), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 3), "abc");
  // Reads are limited by the current text and not by the buffer: 4 bytes of a 3-byte text are
  // refused.
  cursor.length = 4;
  EXPECT_EQ(QUILOBJ_Get(&cursor, out), 255);
}

TEST_F(EngineObjectsTest, DisplayBlockLayout) {
  struct Case {
    std::string text;
    uint8_t kind;
    // Three header bytes, the text and its NUL: 3 + 2 + 1 = 6 for "ab". Kinds 0x5x raise this to
    // at least 10, so twelve letters still give 16, and 255 is the ceiling.
    uint16_t length;
  } cases[] = {
      {"ab", 0x10, 6},   // ends with the text's NUL at byte 5
      {"ab", 0x51, 10},  // kinds 0x5x always carry bytes 3..9
      {"", 0x10, 4},
      {"", 0x5F, 10},
      {"abcdefghijkl", 0x55, 16},
      {std::string(250, 'a'), 0x10, 254},
      {std::string(251, 'a'), 0x10, 255},  // the NUL lands on byte 254
      {std::string(400, 'a'), 0x10, 255},  // cut: byte 254 is forced to 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.size());
    // The text on the heap at its exact size: reading past its NUL would be caught.
    std::unique_ptr<char[]> heapText(new char[c.text.size() + 1]);
    std::memcpy(heapText.get(), c.text.c_str(), c.text.size() + 1);
    uint8_t block[QUIL_DISPLAY_BLOCK_SIZE + 1];
    // A guard byte just past the block reveals a write beyond its end.
    block[QUIL_DISPLAY_BLOCK_SIZE] = 0xEE;
    uint16_t length = QUILDISPLAY_BuildBlock(block, heapText.get(), c.kind, 0x1234);
    EXPECT_EQ(length, c.length);
    EXPECT_EQ(block[0], c.kind);
    EXPECT_EQ(block[1], 0x34);
    EXPECT_EQ(block[2], 0x12);
    // 255 bytes less the 3-byte header and the final NUL leave 251 for text.
    size_t copied = std::min<size_t>(c.text.size(), 251);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(block + 3), copied), c.text.substr(0, copied));
    // The rest of the block is zero even beyond the returned length.
    for (uint16_t i = static_cast<uint16_t>(3 + copied); i < QUIL_DISPLAY_BLOCK_SIZE; ++i) EXPECT_EQ(block[i], 0) << i;
    EXPECT_EQ(block[QUIL_DISPLAY_BLOCK_SIZE], 0xEE);
  }
  uint8_t block[QUIL_DISPLAY_BLOCK_SIZE];
  // A null text counts as empty, and kind 0x51 still gives the 10-byte minimum.
  EXPECT_EQ(QUILDISPLAY_BuildBlock(block, nullptr, 0x51, 0), 10);
}

}  // namespace
