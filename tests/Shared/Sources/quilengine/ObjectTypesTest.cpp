// Set, get, adjust and range rules of every object type, with the bounds
// that a peer's lengths and offsets must never cross.
#include <gtest/gtest.h>

#include <cstring>

#include "EngineTestSupport.h"
#include "QuilErrors.h"
#include "RecordingErrorLog.h"
#include "TestTree.h"

namespace {

using testtree::values;

// Runs the object operations on a shared test tree, which is reset and made the root before each
// test. A test opens an object with at(), works on it through set(), get() or the QUILOBJ calls,
// and then checks testtree::values() for what was stored and testtree::setCalls() for what the set
// functions received. There is a single cursor_, and at() returns a reference to it, so a second
// at() also moves every reference taken earlier: finish with one object before opening the next.
class ObjectTypesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetEngine();
    testtree::reset();
    QUILOBJ_SetRoot(testtree::root());
  }

  // Resolves and opens the object at ids.
  QuilHandler& at(std::initializer_list<uint8_t> ids) {
    const PATH path = pathOf(ids);
    // Starts from an empty cursor, so no window of the previous object is left in it.
    cursor_ = QuilHandler{};
    QUILOBJ_ParsePath(&cursor_, &path);
    // EXPECT and not ASSERT, since ASSERT can only be used in functions that return void.
    EXPECT_EQ(QUILOBJ_Resolve(&cursor_), 0);
    return cursor_;
  }

  uint8_t set(QuilHandler& c, const Bytes& data, uint16_t offset = 0) {
    // The window is written anew for each call, so a test that sets DataOffset by hand must do so
    // after its last set() or get(). Empty data gives a segment length of 0, and then no byte may
    // be read through the pointer.
    c.segmentLength = static_cast<uint16_t>(data.size());
    c.DataOffset = offset;
    return QUILOBJ_Set(&c, data.data());
  }

  // Reads length bytes at offset; the byte after them must stay untouched.
  uint8_t get(QuilHandler& c, Bytes* out, uint16_t length, uint16_t offset = 0) {
    c.length = length;
    c.DataOffset = offset;
    // Bytes that the read leaves alone keep 0xEE, inside the window as well as after it. The
    // output is handed over even when the read is refused.
    Bytes buffer(length + 1, 0xEE);
    uint8_t result = QUILOBJ_Get(&c, buffer.data());
    EXPECT_EQ(buffer[length], 0xEE) << "read wrote past its output";
    buffer.resize(length);
    *out = buffer;
    return result;
  }

  QuilHandler cursor_{};
};

TEST_F(ObjectTypesTest, UInt8ParamRangeStoreAndSetFunction) {
  QuilHandler& c = at({1});  // 10..200, holds 50
  Bytes out;
  ASSERT_EQ(get(c, &out, 1), 0);
  EXPECT_EQ(out, Bytes{50});

  // The range is checked before anything is stored, so a refused value leaves 50 in place and does
  // not reach the set function. Both bounds are themselves allowed, as 200 shows below.
  EXPECT_EQ(set(c, {201}), 255);
  EXPECT_EQ(set(c, {9}), 255);
  EXPECT_EQ(values().u8, 50);
  EXPECT_TRUE(testtree::setCalls().empty());

  EXPECT_EQ(set(c, {200}), 0);
  EXPECT_EQ(values().u8, 200);
  ASSERT_EQ(testtree::setCalls().size(), 1u);
  EXPECT_EQ(testtree::setCalls()[0].firstByte, 200);

  // The same value still runs the set function.
  EXPECT_EQ(set(c, {200}), 0);
  EXPECT_EQ(testtree::setCalls().size(), 2u);

  // A refusing set function refuses the set; the value was stored first.
  testtree::setResult() = 255;
  EXPECT_EQ(set(c, {60}), 255);
  EXPECT_EQ(values().u8, 60);
}

TEST_F(ObjectTypesTest, UInt8ParamAdjustClampsWithoutWrapping) {
  struct Case {
    uint8_t start;
    int16_t delta;
    uint8_t result;
  } cases[] = {{50, 5, 55}, {50, -45, 10}, {50, -100, 10}, {195, 10, 200}, {12, -300, 10}, {20, 32767, 200}};
  // The sum needs more than 16 bits before it is clamped: 20 + 32767 = 32787 would turn negative
  // in an int16_t and end at 10 instead of 200. Likewise 12 - 300 = -288, cut to 8 bits, would be
  // 224 and end at 200 instead of 10.
  for (const Case& c : cases) {
    values().u8 = c.start;
    QuilHandler& cursor = at({1});
    EXPECT_EQ(QUILOBJ_Adjust(&cursor, c.delta), 0) << int(c.start) << " " << c.delta;
    EXPECT_EQ(values().u8, c.result) << int(c.start) << " " << c.delta;
  }
  // The full 0..255 range: +10 on 250 gives 255, -5 on 3 gives 0.
  QuilHandler& params = at({6});
  // Object 6 works on the same values().u8 as object 1, but with the full range. 250 + 10 = 260
  // would wrap to 4 in 8 bits.
  values().u8 = 250;
  EXPECT_EQ(QUILOBJ_Adjust(&params, 10), 0);
  EXPECT_EQ(values().u8, 255);
  values().u8 = 3;
  EXPECT_EQ(QUILOBJ_Adjust(&params, -5), 0);
  EXPECT_EQ(values().u8, 0);
}

TEST_F(ObjectTypesTest, NumbersRefuseWindowsOutsideTheValue) {
  QuilHandler& c = at({1});
  Bytes out;
  // Offset 1 is already past a one-byte value, and a window of no bytes is refused as well.
  EXPECT_EQ(get(c, &out, 1, 1), 255);
  EXPECT_EQ(get(c, &out, 0), 255);
  EXPECT_EQ(set(c, {}), 255);          // no byte to take
  EXPECT_EQ(set(c, {20}, 1), 255);     // beyond the value
  EXPECT_EQ(values().u8, 50);

  QuilHandler& word = at({3});
  EXPECT_EQ(set(word, {0x10}), 255);   // half a u16
  EXPECT_EQ(get(word, &out, 1, 2), 255);
  // 1 + 2 = 3 bytes reach past the two-byte value.
  EXPECT_EQ(get(word, &out, 2, 1), 255);
  QuilHandler& wide = at({4});
  // A number is read from the offset to its last byte, and the window must have room for all of
  // that. At offset 0 this takes 4 bytes; at offset 3 a single byte is enough, as
  // UInt32ParamStoresAndClamps shows.
  EXPECT_EQ(get(wide, &out, 2), 255);  // would need 4 bytes of room
  EXPECT_EQ(set(wide, {1, 2, 3}), 255);
  EXPECT_EQ(values().u16, 1000);
  EXPECT_EQ(values().u32, 70000u);
}

TEST_F(ObjectTypesTest, GetFunctionRefusalRefusesReadAndSet) {
  QuilHandler& c = at({0, 2});
  Bytes out;
  EXPECT_EQ(get(c, &out, 1), 255);
  // A refused get also stops set and adjust, before the set function is called.
  EXPECT_EQ(set(c, {1}), 255);
  EXPECT_EQ(QUILOBJ_Adjust(&c, 1), 255);
  EXPECT_TRUE(testtree::setCalls().empty());
}

TEST_F(ObjectTypesTest, CachedColumnSkipsUnchangedValuesAndKeepsRowsApart) {
  // The middle id picks the row and the last one the column, so this is row 1 of column 0.
  QuilHandler& row1 = at({2, 1, 0});
  EXPECT_EQ(set(row1, {20}), 0);
  EXPECT_EQ(set(row1, {20}), 0);  // unchanged: no set function call
  EXPECT_EQ(set(row1, {51}), 255);
  // From here on row1 refers to row 2 as well, because both names stand for cursor_.
  QuilHandler& row2 = at({2, 2, 0});
  EXPECT_EQ(set(row2, {7}), 0);
  EXPECT_EQ(values().column8[0], 0);
  EXPECT_EQ(values().column8[1], 20);
  EXPECT_EQ(values().column8[2], 7);
  // One call for each row: neither the repeated 20 nor the refused 51 made one. Object 1, by
  // contrast, runs its set function even for an unchanged value.
  ASSERT_EQ(testtree::setCalls().size(), 2u);
  EXPECT_EQ(testtree::setCalls()[0].row, 1);
  EXPECT_EQ(testtree::setCalls()[1].row, 2);
  // 7 + 100 = 107 is clamped to the column's maximum of 50.
  EXPECT_EQ(QUILOBJ_Adjust(&row2, 100), 0);
  EXPECT_EQ(values().column8[2], 50);
}

TEST_F(ObjectTypesTest, UInt16ParamAnswersOneForOutOfRangeAndUnchanged) {
  QuilHandler& c = at({3});  // 100..60000, holds 1000
  Bytes out;
  ASSERT_EQ(get(c, &out, 2), 0);
  // The low byte comes first: 0x03E8 is 1000.
  EXPECT_EQ(out, (Bytes{0xE8, 0x03}));
  ASSERT_EQ(get(c, &out, 1, 1), 0);
  EXPECT_EQ(out, Bytes{0x03});

  // An answer of 1 does not tell a refused value from an unchanged one, so the tests also look at
  // the stored value and the recorded calls.
  EXPECT_EQ(set(c, {0x61, 0xEA}), 1);  // 60001
  EXPECT_EQ(set(c, {99, 0}), 1);
  EXPECT_EQ(values().u16, 1000);
  EXPECT_TRUE(testtree::setCalls().empty());

  EXPECT_EQ(set(c, {0x34, 0x12}), 0);  // the set function's answer
  EXPECT_EQ(values().u16, 0x1234);
  EXPECT_EQ(set(c, {0x34, 0x12}), 1);  // unchanged: set function runs, answer 1
  EXPECT_EQ(testtree::setCalls().size(), 2u);

  // 4660 + 32767 = 37427 is within the range. The same step again gives 70194, which would wrap to
  // 4658 in 16 bits but has to stop at 60000.
  EXPECT_EQ(QUILOBJ_Adjust(&c, 32767), 0);
  EXPECT_EQ(values().u16, 0x1234 + 32767);
  EXPECT_EQ(QUILOBJ_Adjust(&c, 32767), 0);
  EXPECT_EQ(values().u16, 60000);
  values().u16 = 150;
  // 150 - 32768 is far below zero and stops at the minimum of 100.
  EXPECT_EQ(QUILOBJ_Adjust(&c, -32768), 0);
  EXPECT_EQ(values().u16, 100);
}

TEST_F(ObjectTypesTest, UInt16TableRowsEachHaveAWholeWord) {
  QuilHandler& row0 = at({2, 0, 1});
  EXPECT_EQ(set(row0, {0xE8, 0x03}), 1);  // no set function: 1 after storing
  QuilHandler& row1 = at({2, 1, 1});
  EXPECT_EQ(set(row1, {0xF4, 0x01}), 1);
  // Rows are whole words apart: had row 1 been stored one byte further on instead of two, it would
  // have damaged row 0's 1000.
  EXPECT_EQ(values().column16[0], 1000);
  EXPECT_EQ(values().column16[1], 500);
  EXPECT_EQ(set(row1, {0xE9, 0x03}), 1);  // 1001: out of range
  EXPECT_EQ(values().column16[1], 500);
  // Starts at 99, so that the 0 is known to have been written and not left over.
  uint16_t nameId = 99;
  EXPECT_EQ(QUILOBJ_NameId(&row1, &nameId), 0);
  EXPECT_EQ(nameId, 0);
}

TEST_F(ObjectTypesTest, UInt32ParamStoresAndClamps) {
  QuilHandler& c = at({4});
  // The bytes are 0xEE6B2800, low byte first. Without a set function the answer is 1 whether or
  // not the value was stored, so only values().u32 tells the two sets apart.
  EXPECT_EQ(set(c, {0x00, 0x28, 0x6B, 0xEE}), 1);  // 4000000000 exactly: stored, no set function
  EXPECT_EQ(values().u32, 4000000000u);
  EXPECT_EQ(set(c, {0x01, 0x28, 0x6B, 0xEE}), 1);  // one above
  EXPECT_EQ(values().u32, 4000000000u);
  EXPECT_EQ(QUILOBJ_Adjust(&c, 100), 1);
  EXPECT_EQ(values().u32, 4000000000u);
  values().u32 = 5;
  // 5 - 10 in unsigned arithmetic would be 4294967291 and clamp to the maximum instead of 0.
  EXPECT_EQ(QUILOBJ_Adjust(&c, -10), 1);
  EXPECT_EQ(values().u32, 0u);
  Bytes out;
  values().u32 = 0x11223344;
  ASSERT_EQ(get(c, &out, 4), 0);
  EXPECT_EQ(out, (Bytes{0x44, 0x33, 0x22, 0x11}));
  // Offset 3 is the highest byte, 0x11 of 0x11223344.
  ASSERT_EQ(get(c, &out, 1, 3), 0);
  EXPECT_EQ(out, Bytes{0x11});
  EXPECT_EQ(QUILOBJ_Size(&c), 4);
  EXPECT_EQ(*static_cast<const uint32_t*>(QUILOBJ_Max(&c)), 4000000000u);
}

TEST_F(ObjectTypesTest, ConstantsReadAndIgnoreWrites) {
  QuilHandler& c = at({0, 1});
  Bytes out;
  ASSERT_EQ(get(c, &out, 1), 0);
  EXPECT_EQ(out, Bytes{20});
  EXPECT_EQ(set(c, {3}), 255);  // read-only
  EXPECT_EQ(QUILOBJ_Adjust(&c, 1), 255);
  // A constant has no range, so both bounds are null and a caller must check them before reading
  // through them.
  EXPECT_EQ(QUILOBJ_Min(&c), nullptr);
  EXPECT_EQ(QUILOBJ_Max(&c), nullptr);
  int16_t number = 0;
  EXPECT_EQ(QUILOBJ_GetNumber(&c, &number), 0);
  EXPECT_EQ(number, 20);

  // A two-byte constant, read low byte first. Its windows must end within two bytes: 1 + 2, 2 + 1
  // and 0 + 3 all come to 3 and are refused.
  QuilHandler& pair = at({9});
  ASSERT_EQ(get(pair, &out, 2), 0);
  EXPECT_EQ(out, (Bytes{0x34, 0x12}));
  ASSERT_EQ(get(pair, &out, 1, 1), 0);
  EXPECT_EQ(out, Bytes{0x12});
  EXPECT_EQ(get(pair, &out, 2, 1), 255);
  EXPECT_EQ(get(pair, &out, 1, 2), 255);
  EXPECT_EQ(get(pair, &out, 3), 255);
  EXPECT_EQ(QUILOBJ_GetNumber(&pair, &number), 0);
  EXPECT_EQ(number, 0x1234);
  uint16_t nameId;
  EXPECT_EQ(QUILOBJ_NameId(&pair, &nameId), 255);  // no name id entry
}

TEST_F(ObjectTypesTest, StringReadsAsTextAndTrailingZeros) {
  QuilHandler& c = at({0, 0});  // "Orvalin-N6", max 11
  // The size counts the terminator: the maximum of 11 characters plus one.
  EXPECT_EQ(QUILOBJ_Size(&c), 12);
  // A reader asking one byte at a time gets the ten characters and two zeros.
  Bytes answer;
  for (uint16_t offset = 0; offset < 12; ++offset) {
    Bytes one;
    ASSERT_EQ(get(c, &one, 1, offset), 0) << offset;
    answer.push_back(one[0]);
  }
  EXPECT_EQ(answer, (Bytes{'O', 'r', 'v', 'a', 'l', 'i', 'n', '-', 'N', '6', 0, 0}));
  Bytes out;
  ASSERT_EQ(get(c, &out, 4, 2), 0);
  EXPECT_EQ(out, (Bytes{'v', 'a', 'l', 'i'}));  // full window: no terminator written
  // A longer window gets the ten characters and one terminator. The byte after that is not written
  // and keeps the caller's 0xEE, although a read of that byte alone gives 0.
  ASSERT_EQ(get(c, &out, 12), 0);
  EXPECT_EQ(out, (Bytes{'O', 'r', 'v', 'a', 'l', 'i', 'n', '-', 'N', '6', 0, 0xEE}));
  EXPECT_EQ(get(c, &out, 13), 255);
  EXPECT_EQ(get(c, &out, 1, 12), 255);
  EXPECT_EQ(set(c, {'x'}), 255);  // read-only
}

TEST_F(ObjectTypesTest, StringWritesStayInsideTheBuffer) {
  QuilHandler& c = at({0, 3});  // max 5, holds "abc"
  char* text = values().shortText;
  // Text beyond the maximum is cut, not refused: ten characters are accepted and the first five
  // kept.
  EXPECT_EQ(set(c, {'h', 'e', 'l', 'l', 'o', 'w', 'o', 'r', 'l', 'd'}), 0);
  EXPECT_STREQ(text, "hello");
  // The terminator is placed right after the written part, so the old 'o' behind "heXY" is lost.
  EXPECT_EQ(set(c, {'X', 'Y'}, 2), 0);
  EXPECT_STREQ(text, "heXY");
  EXPECT_EQ(set(c, {'1', 0x0A, '2'}, 1), 0);  // stops at the control character
  EXPECT_STREQ(text, "h1");
  EXPECT_EQ(set(c, {'Z'}, 5), 0);  // at the maximum: only the terminator
  // Offset 5 is the terminator's own place; offset 6 is outside the buffer.
  EXPECT_EQ(set(c, {'Z'}, 6), 255);
  EXPECT_EQ(text[5], '\0');

  EXPECT_EQ(set(c, {'a', 'b', 'c'}), 0);
  // Adjusting a string changes the single character at DataOffset, here 'b' to 'c'.
  c.DataOffset = 1;
  EXPECT_EQ(QUILOBJ_Adjust(&c, 1), 0);
  EXPECT_STREQ(text, "acc");
  // A character stays within 0x20 to 0x7F: a step past either end is refused and not clamped, as
  // it is for numbers.
  text[1] = 0x7F;
  EXPECT_EQ(QUILOBJ_Adjust(&c, 1), 255);
  EXPECT_EQ(text[1], 0x7F);
  text[1] = 0x20;
  EXPECT_EQ(QUILOBJ_Adjust(&c, -1), 255);
  // The terminator's place cannot be adjusted, or the text would lose its end.
  c.DataOffset = 5;
  EXPECT_EQ(QUILOBJ_Adjust(&c, 1), 255);
  EXPECT_EQ(text[5], '\0');
}

TEST_F(ObjectTypesTest, SetFunctWritesOnlyInsideItsSize) {
  QuilHandler& c = at({5});  // 8-byte buffer
  // 5 + 3 = 8 just fills the buffer. The refused writes below would end at 9, 10 and 9.
  EXPECT_EQ(set(c, {1, 2, 3}, 5), 0);
  EXPECT_EQ(Bytes(values().funct + 5, values().funct + 8), (Bytes{1, 2, 3}));
  ASSERT_EQ(testtree::setCalls().size(), 1u);
  EXPECT_EQ(testtree::setCalls()[0].data, values().funct);  // the set function gets the buffer

  EXPECT_EQ(set(c, {9}, 8), 255);
  EXPECT_EQ(set(c, {9, 9, 9, 9}, 6), 255);
  EXPECT_EQ(set(c, Bytes(9, 9)), 255);
  // Each refused write logs one error, and none of them reaches the set function.
  EXPECT_EQ(loggedErrorCodes(), (std::vector<uint8_t>(3, QUILERR_OBJ_SET_BEYOND_SIZE)));
  EXPECT_EQ(testtree::setCalls().size(), 1u);

  Bytes out;
  ASSERT_EQ(get(c, &out, 3, 5), 0);
  EXPECT_EQ(out, (Bytes{1, 2, 3}));
  EXPECT_EQ(get(c, &out, 4, 5), 255);
  EXPECT_EQ(get(c, &out, 9), 255);
  EXPECT_EQ(get(c, &out, 1, 8), 255);
  uint16_t nameId = 0;
  EXPECT_EQ(QUILOBJ_NameId(&c, &nameId), 0);
  EXPECT_EQ(nameId, 27);
}

TEST_F(ObjectTypesTest, FunctionObjectWithoutValueReadsAsZeros) {
  const QuilSetFunct empty = {{QUILTYPE_SetFunct, 0x00, 15}, 0, 4, nullptr, nullptr, nullptr, nullptr, nullptr};
  QuilHandler c{};
  ASSERT_EQ(QUILOBJ_OpenObject(&c, &empty), 0);
  Bytes out;
  // The helper's buffer starts as 0xEE, so these zeros were written by the read itself.
  ASSERT_EQ(get(c, &out, 3, 1), 0);
  EXPECT_EQ(out, (Bytes{0, 0, 0}));
  EXPECT_EQ(set(c, {1, 2, 3, 4}), 0);  // nowhere to keep it, nothing refuses it
}

TEST_F(ObjectTypesTest, SetFunctObjPassesReceivedDataAtOffsetZero) {
  QuilHandler& c = at({7});  // 4-byte buffer
  Bytes first = {7, 8};
  EXPECT_EQ(set(c, first), 0);
  EXPECT_EQ(set(c, {9}, 3), 0);
  ASSERT_EQ(testtree::setCalls().size(), 2u);
  EXPECT_EQ(testtree::setCalls()[0].firstByte, 7);
  // At offset 0 the set function gets the received segment itself, here just two bytes, and so
  // must not read a full value from it. At a later offset it gets the whole buffer.
  EXPECT_NE(testtree::setCalls()[0].data, values().functObj);
  EXPECT_EQ(testtree::setCalls()[1].data, values().functObj);
  // Both segments are stored as well. Byte 2 was in neither and keeps its 0.
  EXPECT_EQ(Bytes(values().functObj, values().functObj + 4), (Bytes{7, 8, 0, 9}));
  // An empty segment has nothing of its own: the set function gets the buffer.
  EXPECT_EQ(set(c, {}), 0);
  ASSERT_EQ(testtree::setCalls().size(), 3u);
  EXPECT_EQ(testtree::setCalls()[2].data, values().functObj);
  uint16_t nameId = 99;
  EXPECT_EQ(QUILOBJ_NameId(&c, &nameId), 0);
  EXPECT_EQ(nameId, 0);
}

TEST_F(ObjectTypesTest, VariableSizeFollowsItsSizeFunction) {
  QuilHandler& c = at({8});
  EXPECT_EQ(QUILOBJ_Size(&c), 4);
  EXPECT_EQ(set(c, {1, 2, 3, 4}), 0);
  EXPECT_EQ(set(c, {1, 2, 3, 4, 5}), 255);
  // The cursor is not opened again, so the size must be asked for at each access and not
  // remembered from the opening.
  values().variableSize = 16;
  EXPECT_EQ(set(c, Bytes(16, 6)), 0);
  Bytes out;
  ASSERT_EQ(get(c, &out, 2, 14), 0);
  EXPECT_EQ(out, (Bytes{6, 6}));
  // Events go to the size function: an empty object consumes them.
  QuilEvent event = {100, 0, 0};
  EXPECT_EQ(QUILOBJ_Event(&c, &event), 1);
  values().variableSize = 0;
  EXPECT_EQ(QUILOBJ_Event(&c, &event), 0);
}

TEST_F(ObjectTypesTest, DirectoriesHoldNoValue) {
  QuilHandler& c = at({2});
  EXPECT_EQ(QUILOBJ_Size(&c), 1);
  // Answers 0 although nothing is stored, so success here does not mean that a value was kept.
  EXPECT_EQ(set(c, {1}), 0);
  Bytes out;
  EXPECT_EQ(get(c, &out, 1), 0);
  EXPECT_EQ(out, Bytes{0});  // a GET answer must not carry the caller's stale byte
  EXPECT_EQ(QUILOBJ_Adjust(&c, 1), 0);
  EXPECT_EQ(*static_cast<const uint8_t*>(QUILOBJ_Min(&c)), 0);
  // The bounds are those of the child ids: 0 to 2, the rows that the column tests use.
  EXPECT_EQ(*static_cast<const uint8_t*>(QUILOBJ_Max(&c)), 2);
  EXPECT_EQ(QUILOBJ_RenderType(&c), 11);
}

TEST_F(ObjectTypesTest, EventsGoThroughFilterHandlersAndTheProjectHandler) {
  // Static, because a handler without captures cannot reach local variables. It is cleared since
  // it would otherwise keep its entries when the test runs again in the same process.
  static std::vector<uint16_t> projectEvents;
  projectEvents.clear();
  QUILOBJ_SetObjectEventHandler([](QuilHandler*, const QuilEvent* e) -> uint8_t {
    projectEvents.push_back(e->id);
    return 0;
  });
  QuilEvent event = {2, 0, 0};
  QuilHandler& root = at({});
  EXPECT_EQ(QUILOBJ_Event(&root, &event), 0);  // consumed by the filter
  event.id = QUIL_EVENT_CONSTRUCT_OBJECT;
  EXPECT_EQ(QUILOBJ_Event(&root, &event), 0);  // the construct handler
  event.id = QUIL_EVENT_DESTRUCT_OBJECT;
  EXPECT_EQ(QUILOBJ_Event(&root, &event), 0);  // no handler: the project handler consumes it
  event.id = 100;
  EXPECT_EQ(QUILOBJ_Event(&root, &event), 0);
  // The filter notes each event first; the 1000 after 176 comes from the construct handler. Events
  // 2 and 176 were consumed before the project handler, so it saw only 177 and 100.
  EXPECT_EQ(testtree::events(), (std::vector<uint16_t>{2, 176, 1000, 177, 100}));
  EXPECT_EQ(projectEvents, (std::vector<uint16_t>{177, 100}));

  QuilHandler& leaf = at({1});
  event.id = 1;
  // The leaf consumes event 1 itself and passes event 5 on, so only 5 is added to the project
  // handler's list.
  EXPECT_EQ(QUILOBJ_Event(&leaf, &event), 0);
  event.id = 5;
  EXPECT_EQ(QUILOBJ_Event(&leaf, &event), 0);
  EXPECT_EQ(projectEvents, (std::vector<uint16_t>{177, 100, 5}));

  // An object answering anything but 1 ends the delivery there.
  const QuilUInt8Param answersTwo = {{QUILTYPE_UInt8Param, 0x40, 1}, 255, 0, 0, nullptr, nullptr, nullptr,
                                     [](QuilHandler*, const QuilEvent*) -> uint8_t { return 2; }};
  QuilHandler other{};
  ASSERT_EQ(QUILOBJ_OpenObject(&other, &answersTwo), 0);
  event.id = 6;
  EXPECT_EQ(QUILOBJ_Event(&other, &event), 0);
  EXPECT_EQ(projectEvents, (std::vector<uint16_t>{177, 100, 5}));

  QUILOBJ_SetObjectEventHandler(nullptr);
  event.id = 5;
  // With no project handler left nobody consumes event 5, and the answer is 1.
  EXPECT_EQ(QUILOBJ_Event(&leaf, &event), 1);
}

TEST_F(ObjectTypesTest, TypesWithoutRecordAnswerFixedResults) {
  for (uint8_t id : {12, 13}) {
    SCOPED_TRACE(int(id));
    QuilHandler& c = at({id});
    Bytes out;
    uint16_t nameId;
    uint8_t nameLength = 9;
    uint16_t row;
    int16_t number;
    QuilEvent event = {1, 0, 0};
    EXPECT_EQ(set(c, {1}), 255);
    EXPECT_EQ(get(c, &out, 1), 255);
    EXPECT_EQ(QUILOBJ_Adjust(&c, 1), 255);
    EXPECT_EQ(QUILOBJ_NameId(&c, &nameId), 255);
    EXPECT_EQ(QUILOBJ_Size(&c), 0);
    EXPECT_EQ(QUILOBJ_Child(&c, &row), nullptr);
    EXPECT_EQ(QUILOBJ_Min(&c), nullptr);
    EXPECT_EQ(QUILOBJ_Max(&c), nullptr);
    EXPECT_EQ(QUILOBJ_Event(&c, &event), 1);
    EXPECT_EQ(QUILOBJ_RenderType(&c), 0);
    EXPECT_EQ(QUILOBJ_Flags(&c), 0);
    // 255 is the refusal here and not a lead byte: SetLeadByte gives the same answer, and the
    // object has none.
    EXPECT_EQ(QUILOBJ_GetLeadByte(&c), 255);
    EXPECT_EQ(QUILOBJ_SetLeadByte(&c, 1), 255);
    EXPECT_FALSE(QUILOBJ_HasLeadByte(&c));
    EXPECT_EQ(QUILOBJ_NameText(&c), nullptr);
    EXPECT_EQ(QUILOBJ_NameLength(&c, &nameLength), 255);
    EXPECT_EQ(QUILOBJ_Spare(&c, 3), 0);
    EXPECT_EQ(QUILOBJ_GetNumber(&c, &number), 255);
  }
  // A cursor that did not resolve answers the same.
  QuilHandler unresolved{};
  // Neither call brings a usable buffer, so both must refuse before touching the data.
  Bytes out;
  EXPECT_EQ(QUILOBJ_Get(&unresolved, out.data()), 255);
  EXPECT_EQ(QUILOBJ_Set(&unresolved, nullptr), 255);
}

TEST_F(ObjectTypesTest, ExtendedEntriesAreEmptyInEveryRecord) {
  QuilHandler& c = at({1});
  uint8_t nameLength = 9;
  EXPECT_EQ(QUILOBJ_RenderType(&c), 1);  // the record's byte
  EXPECT_FALSE(QUILOBJ_HasLeadByte(&c));
  EXPECT_EQ(QUILOBJ_GetLeadByte(&c), 255);
  EXPECT_EQ(QUILOBJ_SetLeadByte(&c, 4), 255);
  EXPECT_EQ(QUILOBJ_NameText(&c), nullptr);
  // An object with a record reports an empty name as success with length 0, while the types
  // without one answer 255. A null output is refused.
  EXPECT_EQ(QUILOBJ_NameLength(&c, &nameLength), 0);
  EXPECT_EQ(nameLength, 0);
  EXPECT_EQ(QUILOBJ_NameLength(&c, nullptr), 255);
  EXPECT_EQ(QUILOBJ_Spare(&c, 3), 0);
}

TEST_F(ObjectTypesTest, HooksRunAfterAcceptedChangesOnly) {
  static int postSets;
  static int postAdjusts;
  // The hooks capture nothing and so need static counters, which are set back here for repeated
  // runs.
  postSets = postAdjusts = 0;
  QUILOBJ_SetPostSetHook([](QuilHandler*, const uint8_t*) { ++postSets; });
  QUILOBJ_SetPostAdjustHook([](QuilHandler*, int16_t) { ++postAdjusts; });
  QuilHandler& c = at({1});
  set(c, {20});
  set(c, {250});  // refused
  QUILOBJ_Adjust(&c, 1);
  QuilHandler& readOnly = at({0, 1});
  set(readOnly, {1});
  QUILOBJ_Adjust(&readOnly, 1);
  // One for the accepted 20 and one for the adjust. The out-of-range 250 and both attempts on the
  // read-only object add nothing.
  EXPECT_EQ(postSets, 1);
  EXPECT_EQ(postAdjusts, 1);
}

TEST_F(ObjectTypesTest, TypeTableEntriesCanBeRedirected) {
  static int sizeCalls;
  sizeCalls = 0;
  // A copy of the built-in handlers, so only size differs. It is static because the type table
  // holds a pointer to it.
  static QuilObjectHandlers counting = QuilUInt8ParamHandlers;
  counting.size = [](QuilHandler*) -> uint16_t {
    ++sizeCalls;
    return 7;
  };
  EXPECT_EQ(QUILOBJ_GetTypeHandlers(QUILTYPE_UInt8Param), &QuilUInt8ParamHandlers);
  QUILOBJ_SetTypeHandlers(QUILTYPE_UInt8Param, &counting);
  QuilHandler& c = at({1});
  // Opening the object sets the cursor's length from the size handler, so the new handler had to
  // be in the table before at().
  EXPECT_EQ(c.length, 7);
  EXPECT_GT(sizeCalls, 0);
  // Setting null brings the built-in handlers back; leaving the entry redirected would affect
  // other users of the type.
  QUILOBJ_SetTypeHandlers(QUILTYPE_UInt8Param, nullptr);
  EXPECT_EQ(QUILOBJ_GetTypeHandlers(QUILTYPE_UInt8Param), &QuilUInt8ParamHandlers);
  // Number 7 is inside the table but has no handlers. The count itself is one past the last entry,
  // so reading it gives null and writing to it must change nothing.
  EXPECT_EQ(QUILOBJ_GetTypeHandlers(7), nullptr);
  EXPECT_EQ(QUILOBJ_GetTypeHandlers(QUILENGINE_OBJECT_TYPE_COUNT), nullptr);
  QUILOBJ_SetTypeHandlers(QUILENGINE_OBJECT_TYPE_COUNT, &counting);  // ignored
  EXPECT_EQ(QUILOBJ_GetTypeHandlers(QUILENGINE_OBJECT_TYPE_COUNT), nullptr);
}

}  // namespace
