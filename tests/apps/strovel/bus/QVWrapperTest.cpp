/*
 * Checks the wrapper classes that give engine objects one common interface for reading, writing,
 * adjusting and describing a value. Constant object records point at file-level variables and at
 * small callbacks that record or refuse a call. Each test builds a wrapper from a record and a
 * path, calls it, then compares the return code with the variable behind it and with what the
 * callbacks recorded. Variables and recordings are shared by the tests, so the fixture resets them
 * before each one.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "QVWrapper.h"

namespace {

// What the object functions below saw.
struct Seen {
  int sets = 0;
  std::vector<std::vector<uint8_t>> data;
  int sizeCallsWithoutCursor = 0;
};
Seen seen;

// Copies the bytes rather than keeping the pointer, so a test can compare them after the call. The
// length comes from the cursor, so this also shows that the wrapper filled in segmentLength before
// calling.
uint8_t recordSet(QuilHandler* cursor, const uint8_t* data) {
  ++seen.sets;
  seen.data.emplace_back(data, data + cursor->segmentLength);
  return 0;
}
// The nonzero return stands for a refusal by the object, which the wrapper must turn into its own
// failure result.
uint8_t refuseSet(QuilHandler*, const uint8_t*) { return 255; }
uint8_t refuseGet(QuilHandler*, uint8_t*) { return 255; }
// Returns 5, unlike the 8 declared in kVariable, so a test can tell which of the two sizes was
// used. It counts null cursors instead of reading through them.
uint16_t fiveBytes(QuilHandler* cursor) {
  if (cursor == nullptr) ++seen.sizeCallsWithoutCursor;
  return 5;
}

uint8_t byteValue;
uint16_t wordValue;
uint32_t longValue;
char text[12];
uint8_t byteColumn[4];
uint16_t wordColumn[3];
// SetUp does not reset this array, so a test has to write it before relying on its contents.
uint8_t threeBytes[3];

// The maximum (200) stands before the minimum (0), followed by the name string id (11), the
// value's address and then the get and set functions. Swapping the limits or the functions would
// still compile.
const QuilUInt8Param kByte = {{QUILTYPE_UInt8Param, 0, 1}, 200, 0, 11, &byteValue, nullptr,
                              recordSet, nullptr};
// Has storage and a working set function in spite of its flag, so a write that skips the read-only
// check can be seen to arrive.
const QuilUInt8Param kReadOnlyByte = {{QUILTYPE_UInt8Param, QUILOBJ_FLAG_READ_ONLY, 1}, 200, 0, 12,
                                      &byteValue, nullptr, recordSet, nullptr};
const QuilUInt8Param kRefusingByte = {{QUILTYPE_UInt8Param, 0, 1}, 200, 0, 13, &byteValue,
                                      nullptr, refuseSet, nullptr};
// With no data address, a read can only go through refuseGet. The set function records, so a write
// that got past the refused read would show up in the count.
const QuilUInt8Param kUnreadableByte = {{QUILTYPE_UInt8Param, 0, 1}, 200, 0, 14, nullptr,
                                        refuseGet, recordSet, nullptr};
const QuilUInt16Param kWord = {{QUILTYPE_UInt16Param, 0, 2}, 60000, 10, 21, &wordValue, nullptr,
                               nullptr, nullptr};
const QuilUInt32Param kLong = {{QUILTYPE_UInt32Param, 0, 60}, 0xFFFFFFFF, 0, 31, &longValue,
                               nullptr, nullptr, nullptr};
const QuilConst8 kConst = {{QUILTYPE_Const8, 0, 1}, 41, 99, nullptr};
// The maximum length of 11 leaves one byte of the 12-byte buffer for the terminating zero.
const QuilStringObj kText = {{QUILTYPE_StringObj, 0, 3}, 0, 51, 11, text, nullptr};
const QuilUInt8Param kByteRow = {{QUILTYPE_UInt8ParamTblRowCached, 0, 1}, 255, 0, 61, byteColumn,
                                 nullptr, nullptr, nullptr};
const QuilUInt16ParamTableRow kWordRow = {{QUILTYPE_UInt16ParamTableRow, 0, 1}, 1000, 0,
                                          wordColumn, nullptr, nullptr, nullptr};
const QuilSetFunct kThree = {{QUILTYPE_SetFunct, 0, 3}, 71, 3, threeBytes, nullptr, recordSet,
                             nullptr, nullptr};
const QuilSetFunct kRefusingFunct = {{QUILTYPE_SetFunct, 0, 3}, 72, 3, nullptr, nullptr,
                                     refuseSet, nullptr, nullptr};
const QuilSetFunctObj kFunctObj = {{QUILTYPE_SetFunctObj, 0, 3}, "obj", 4, nullptr, nullptr,
                                   recordSet, nullptr, nullptr};
const QuilSetFunctVariableSize kVariable = {{QUILTYPE_SetFunctVariableSize, 0, 3}, 81, 8, nullptr,
                                            nullptr, recordSet, nullptr, fiveBytes};
const QuilSetFunctVariableSize kFixed = {{QUILTYPE_SetFunctVariableSize, 0, 3}, 82, 8, nullptr,
                                         nullptr, recordSet, nullptr, nullptr};

class QVWrapperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    seen = Seen();
    byteValue = 7;
    wordValue = 0x1234;
    longValue = 0xFFFFFFFF;
    std::strcpy(text, "abc");
    const uint8_t bytes[4] = {10, 11, 12, 13};
    std::memcpy(byteColumn, bytes, sizeof(bytes));
    wordColumn[0] = 100;
    wordColumn[1] = 200;
    wordColumn[2] = 300;
  }
};

// Presets a value that no test expects, so a get that fails or leaves its argument alone cannot
// pass for a real reading.
int numberOf(QVBase& variable) {
  int value = -12345;
  EXPECT_EQ(variable.get(value), 0);
  return value;
}

}  // namespace

// The results of set and adjust are told apart throughout: 0 for a changed value, 1 for a value
// equal to the old one, -1 for a refusal that leaves the variable as it was.
TEST_F(QVWrapperTest, ByteParameterIsReadAndWrittenThroughTheObject) {
  QVUInt8Param param(&kByte, QVPath("6.0"));
  EXPECT_EQ(numberOf(param), 7);
  // Unchanged still writes, so the object's set function runs.
  EXPECT_EQ(param.set(7, true), 1);
  EXPECT_EQ(seen.sets, 1);
  EXPECT_EQ(param.set(8, true), 0);
  EXPECT_EQ(byteValue, 8);
  EXPECT_EQ(seen.data.back(), std::vector<uint8_t>{8});
  // Above the object's maximum, and not a byte at all.
  EXPECT_EQ(param.set(201, true), -1);
  EXPECT_EQ(param.set(300, true), -1);
  EXPECT_EQ(param.set(-1, true), -1);
  EXPECT_EQ(byteValue, 8);

  // 8 + 2 gives 10, which is within the limits. The next step, 10 - 20, would be -10, below the
  // minimum of 0, so it is refused and not clamped.
  EXPECT_EQ(param.adjust(2, true), 0);
  EXPECT_EQ(byteValue, 10);
  EXPECT_EQ(param.adjust(-20, true), -1);
  EXPECT_EQ(byteValue, 10);

  // Touching writes the current value back through the set function, so the count rises by one
  // although the value stays 10.
  int before = seen.sets;
  param.touch();
  EXPECT_EQ(seen.sets, before + 1);
  EXPECT_EQ(seen.data.back(), std::vector<uint8_t>{10});

  EXPECT_EQ(param.size(), 1u);
  EXPECT_EQ(param.minValue(), 0);
  EXPECT_EQ(param.maxValue(), 200);
  EXPECT_EQ(param.GetMinValue(nullptr), 0);
  EXPECT_EQ(param.GetMaxValue(nullptr), 200);
  EXPECT_EQ(param.GetNameStringId(nullptr, 0), 11);
  EXPECT_EQ(param.GetRenderType(nullptr), 1);
  EXPECT_EQ(param.GetDisplayValue(nullptr, 0), 10);
}

TEST_F(QVWrapperTest, StringObjectReadsItsTextAndComparesBeforeWriting) {
  QVStringObj title(&kText, QVPath("0.0"));
  std::string value;
  EXPECT_EQ(title.get(value), 0);
  EXPECT_EQ(value, "abc");
  // The size counts the terminator: 11 characters plus one.
  EXPECT_EQ(title.size(), 12u);
  EXPECT_EQ(title.set(std::string("abc"), true), 1);
  EXPECT_EQ(title.set(std::string("hello"), true), 0);
  EXPECT_STREQ(text, "hello");
  // The object keeps at most its maximum length.
  EXPECT_EQ(title.set(std::string("a much longer title"), true), 0);
  EXPECT_STREQ(text, "a much long");

  // Not a number: integer operations are refused, nothing stops.
  int number = 5;
  EXPECT_EQ(title.get(number), -1);
  EXPECT_EQ(number, 5);
  EXPECT_EQ(title.set(1, true), -1);
  EXPECT_EQ(title.adjust(1, true), -1);
  EXPECT_EQ(title.minValue(), 0);
  EXPECT_EQ(title.GetDisplayValue(nullptr, 0), 0);
  title.touch();
  EXPECT_STREQ(text, "a much long");
}

TEST_F(QVWrapperTest, NamesAndTypesOfTheFamily) {
  struct Case {
    // A factory instead of a finished object, so each wrapper is created and destroyed within its
    // own round of the loop below. The lambdas hold the path by reference, so it must outlive
    // them.
    std::function<QVWrapper*()> make;
    const char* typeName;
    QVType type;
  };
  const QVPath path("1.2");
  const std::vector<Case> cases = {
      {[&] { return new QVConst8(&kConst, path); }, "Const8", QVTypeInteger},
      {[&] { return new QVUInt8Param(&kByte, path); }, "UInt8Param", QVTypeInteger},
      {[&] { return new QVUInt8ParamTableRow(&kByteRow, path); }, "UInt8ParamTblRowCached",
       QVTypeInteger},
      {[&] { return new QVUInt16Param(&kWord, path); }, "UInt16Param", QVTypeInteger},
      {[&] { return new QVUInt16ParamTableRow(&kWordRow, path); }, "UInt16ParamTableRow",
       QVTypeInteger},
      {[&] { return new QVUInt32Param(&kLong, path); }, "UInt32Param", QVTypeInteger},
      {[&] { return new QVStringObj(&kText, path); }, "StringObj", QVTypeString},
      {[&] { return new QVSetFunct(&kThree, path); }, "SetFunct", QVTypeString},
      {[&] { return new QVSetFunctObj(&kFunctObj, path); }, "SetFunctObj", QVTypeString},
      {[&] { return new QVSetFunctVariableSize(&kVariable, path); }, "SetFunctVariableSize",
       QVTypeString},
  };
  for (const Case& c : cases) {
    std::unique_ptr<QVWrapper> wrapper(c.make());
    SCOPED_TRACE(c.typeName);
    EXPECT_EQ(wrapper->name(), "NoName");
    EXPECT_EQ(wrapper->typeName(), c.typeName);
    EXPECT_EQ(wrapper->type(), c.type);
    EXPECT_FALSE(wrapper->isDir());
    EXPECT_EQ(wrapper->path(), path);
    // No type record of the engine has lead bytes.
    EXPECT_EQ(wrapper->hasLeadByte(), 0);
    EXPECT_EQ(wrapper->getLeadByte(), 255);
    EXPECT_EQ(wrapper->spare(), 0);
    EXPECT_EQ(wrapper->setLeadByte(1), 255);
  }
}

TEST_F(QVWrapperTest, CheckSetRefusesReadOnlyObjectsAndConstants) {
  QVConst8 constant(&kConst, QVPath("0.4"));
  QVUInt8Param readOnly(&kReadOnlyByte, QVPath("0.5"));
  QVUInt8Param writable(&kByte, QVPath("0.6"));
  const unsigned char bytes[1] = {1};
  // A constant refuses only the integer form of the check and lets the string and byte forms pass,
  // whereas the read-only flag refuses all three.
  EXPECT_EQ(constant.checkSet(1), -1);
  EXPECT_EQ(constant.checkSet(std::string("x")), 0);
  EXPECT_EQ(constant.checkSet(bytes, 1, 0), 0);
  EXPECT_EQ(readOnly.checkSet(1), -1);
  EXPECT_EQ(readOnly.checkSet(std::string("x")), -1);
  EXPECT_EQ(readOnly.checkSet(bytes, 1, 0), -1);
  EXPECT_EQ(writable.checkSet(1), 0);
  EXPECT_EQ(writable.checkSet(std::string("x")), 0);
  EXPECT_EQ(writable.checkSet(bytes, 1, 0), 0);

  // Without the check the type's set runs all the same.
  EXPECT_EQ(readOnly.set(9, false), 0);
  EXPECT_EQ(byteValue, 9);
  EXPECT_EQ(numberOf(constant), 99);
}

TEST_F(QVWrapperTest, RefusalsOfTheObjectAreReportedNotHidden) {
  QVUInt8Param refusing(&kRefusingByte, QVPath("0.7"));
  unsigned char one[1] = {1};
  // The set function's 255 must come back as -1 on the integer, byte and string routes alike.
  EXPECT_EQ(refusing.set(3, true), -1);
  EXPECT_EQ(refusing.set(one, 1, 0), -1);
  QVSetFunct refusingFunct(&kRefusingFunct, QVPath("0.8"));
  EXPECT_EQ(refusingFunct.set(std::string("ab"), true), -1);

  // A read the object refuses: no value, and no stop.
  QVUInt8Param unreadable(&kUnreadableByte, QVPath("0.9"));
  int value = 77;
  EXPECT_EQ(unreadable.get(value), -1);
  EXPECT_EQ(value, 77);
  char out[1] = {9};
  // Byte reads return a count, so a refusal shows as 0 here and not as -1.
  EXPECT_EQ(unreadable.get(out, 1, 0), 0u);
  EXPECT_EQ(unreadable.GetDisplayValue(nullptr, 0), 0);
  EXPECT_EQ(unreadable.adjust(1, true), -1);
  // The type's set reads first, so the refused read refuses the write.
  EXPECT_EQ(unreadable.set(3, true), -1);
  unreadable.touch();
  EXPECT_EQ(seen.sets, 0);
}

// Byte access takes its length and offset from bus frames.
TEST_F(QVWrapperTest, ByteAccessStaysInsideTheValue) {
  QVUInt16Param word(&kWord, QVPath("0.10"));
  char out[4] = {};
  // The arguments are length, then offset. The word 0x1234 lies in memory low byte first, so
  // offset 1 yields 0x12 and offset 2 is already past the end.
  EXPECT_EQ(word.get(out, 1, 1), 1u);
  EXPECT_EQ(static_cast<uint8_t>(out[0]), 0x12);
  EXPECT_EQ(word.get(out, 2, 0), 2u);
  EXPECT_EQ(static_cast<uint8_t>(out[0]), 0x34);
  EXPECT_EQ(word.get(out, 1, 2), 0u);
  EXPECT_EQ(word.get(out, 0, 0), 0u);
  EXPECT_EQ(word.get(out, 70000, 0), 0u);
  EXPECT_EQ(word.get(out, 1, 70000), 0u);

  unsigned char bytes[2] = {0x78, 0x56};
  EXPECT_EQ(word.set(bytes, 2, 0), 0);
  EXPECT_EQ(wordValue, 0x5678);
  // A word is written whole or not at all: one byte is too short, and two bytes from offset 1
  // would end at 3, beyond its size of 2.
  EXPECT_EQ(word.set(bytes, 1, 0), -1);
  EXPECT_EQ(word.set(bytes, 2, 1), -1);
  EXPECT_EQ(word.set(bytes, 2, 70000), -1);
  EXPECT_EQ(wordValue, 0x5678);

  QVSetFunct three(&kThree, QVPath("0.11"));
  unsigned char abc[3] = {'a', 'b', 'c'};
  EXPECT_EQ(three.set(abc, 3, 0), 0);
  EXPECT_EQ(three.set(abc, 3, 1), -1);
  EXPECT_EQ(three.set(nullptr, 0, 0), 0);
  // Reading "bc" from offset 1 also shows that neither the refused write nor the empty one
  // disturbed the stored "abc".
  EXPECT_EQ(three.get(out, 2, 1), 2u);
  EXPECT_EQ(std::string(out, 2), "bc");
}

TEST_F(QVWrapperTest, WideNumbersKeepTheirWidth) {
  QVUInt32Param wide(&kLong, QVPath("0.12"));
  // All 32 bits set read as -1 through a signed int. The success code, not the value, tells this
  // from a failure, and writing -1 counts as unchanged.
  EXPECT_EQ(numberOf(wide), -1);
  EXPECT_EQ(wide.set(-1, true), 1);
  // Adding 1 to 0xFFFFFFFF would wrap to 0 in 32 bits, so the adjustment must be refused.
  EXPECT_EQ(wide.adjust(1, true), -1);
  EXPECT_EQ(longValue, 0xFFFFFFFFu);
  EXPECT_EQ(wide.adjust(-1, true), 0);
  EXPECT_EQ(longValue, 0xFFFFFFFEu);
  EXPECT_EQ(wide.maxValue(), -1);

  QVUInt16Param word(&kWord, QVPath("0.13"));
  // Cut to 16 bits, 70000 would become 4464, which lies within 10 to 60000. The range must
  // therefore be tested before the number is narrowed.
  EXPECT_EQ(word.set(70000, true), -1);
  EXPECT_EQ(word.set(500, true), 0);
  EXPECT_EQ(wordValue, 500);
  EXPECT_EQ(word.minValue(), 10);
  EXPECT_EQ(word.maxValue(), 60000);
}

TEST_F(QVWrapperTest, TableRowsTakeTheirRowFromThePath) {
  // The row is the number before the last in the path: "6.2.1" selects byteColumn[2], which holds
  // 12, and "5.1.0" below selects wordColumn[1]. Neighbouring rows must keep their values after a
  // write.
  QVUInt8ParamTableRow byteRow(&kByteRow, QVPath("6.2.1"));
  EXPECT_EQ(numberOf(byteRow), 12);
  EXPECT_EQ(byteRow.set(40, true), 0);
  EXPECT_EQ(byteColumn[2], 40);
  EXPECT_EQ(byteColumn[1], 11);

  QVUInt16ParamTableRow wordRow(&kWordRow, QVPath("5.1.0"));
  EXPECT_EQ(numberOf(wordRow), 200);
  EXPECT_EQ(wordRow.set(250, true), 0);
  EXPECT_EQ(wordColumn[1], 250);
  EXPECT_EQ(wordColumn[2], 300);
}

TEST_F(QVWrapperTest, VariableSizeComesFromTheSizeFunctionWithoutCursor) {
  QVSetFunctVariableSize variable(&kVariable, QVPath("0.14"));
  EXPECT_EQ(variable.size(), 5u);
  EXPECT_EQ(seen.sizeCallsWithoutCursor, 1);
  QVSetFunctVariableSize fixed(&kFixed, QVPath("0.15"));
  // Without a size function, the size declared in the record applies.
  EXPECT_EQ(fixed.size(), 8u);

  // Three bytes are no integer width.
  QVSetFunct three(&kThree, QVPath("0.16"));
  int value = 3;
  EXPECT_EQ(three.get(value), -1);
  EXPECT_EQ(three.set(1, true), -1);
  three.touch();
  EXPECT_EQ(seen.sets, 0);
}

TEST_F(QVWrapperTest, InitOpensTheWrappedObjectOnTheGivenCursor) {
  // The adapter's cursor points at a stand-in record of two bytes.
  static const uint8_t standIn[2] = {QUILTYPE_UInt32Param, 0};
  QuilHandler cursor{};
  cursor.object = reinterpret_cast<const QuilObject*>(standIn);
  cursor.length = 1;
  QVUInt8Param param(&kByte, QVPath("6.0"));
  // Init must replace both the object and the data address, since the cursor arrives set to an
  // object of another type.
  param.Init(&cursor);
  EXPECT_EQ(cursor.object, &kByte);
  EXPECT_EQ(cursor.data, &byteValue);
  // A null cursor must be tolerated; the test passes here simply by not crashing.
  param.Init(nullptr);
}
