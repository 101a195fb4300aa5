/*
 * Checks the leaf variables QVInteger, QVString and QVBlob on their own, outside a tree. The tests
 * drive them through typed and byte access and compare return codes, stored values, printed text
 * and log lines. Setters answer 0 for a stored value, 1 for a checked value equal to the present
 * one and -1 for a refusal. Byte forms take a length and an offset and differ by type: integer and
 * string writes skip the range, length and read-only checks, a blob write does not. Calls that
 * abort run in a child, whose signal and stderr are compared.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <sstream>

#include "QVBlob.h"
#include "QVInteger.h"
#include "QVString.h"
#include "QvTestSupport.h"

namespace {
std::string printed(const QVBase& v) {
  std::ostringstream os;
  v.print(os);
  return os.str();
}

// A failed read marks the calling test as failed but does not stop it, because EXPECT_EQ is not
// fatal; the caller still gets a value to compare.
int valueOf(QVBase& v) {
  int value = 0;
  EXPECT_EQ(v.get(value), 0);
  return value;
}

std::string textOf(QVBase& v) {
  std::string value;
  EXPECT_EQ(v.get(value), 0);
  return value;
}

// An integer whose value comes from elsewhere: adjust reads and stores
// through the overrides.
class ComputedInteger : public QVInteger {
 public:
  // The base keeps its own value, 0, which differs from the 40 that get delivers. A result of 45
  // therefore proves that adjust asked the override and did not read the stored field.
  ComputedInteger() : QVInteger(0, "computed", 0, 4, 0, 100) {}
  using QVInteger::get;
  using QVInteger::set;
  // Overriding one overload hides the others of that name, hence the using lines above.
  QVError get(int& value) override {
    if (unavailable) return -1;
    value = 40;
    return 0;
  }
  int set(int value, bool check) override {
    stored = value;
    return QVInteger::set(value, check);
  }
  bool unavailable = false;
  int stored = -1;
};
}  // namespace

TEST(QVLeaf, FlagsGiveReadOnlyAndAttributes) {
  // 5 is binary 101: bit 0 makes the variable read-only and is left out of attributes(), which
  // gives 4. From 0x24 the bit 0x20 is dropped too, while both bits of 6 come through.
  QVInteger five(0, "five", 5, 1, 0, 1);
  EXPECT_TRUE(five.isReadOnly());
  EXPECT_EQ(five.attributes(), 4);
  QVString column("", "wide", 0x24, 0, 10);
  EXPECT_FALSE(column.isReadOnly());
  EXPECT_EQ(column.attributes(), 4);
  QVString six("", "six", 6, 0, 10);
  EXPECT_EQ(six.attributes(), 6);
}

TEST(QVInteger, CheckedSetsTestTheRangeAndAdjustClamps) {
  QVInteger v(5, "level", 0, 1, 0, 10);
  EXPECT_EQ(v.set(5, true), 1);
  EXPECT_EQ(v.set(11, true), -1);
  EXPECT_EQ(valueOf(v), 5);
  EXPECT_EQ(v.set(-1, true), -1);
  // Without the check 11 is stored above the maximum of 10. The next adjust starts from there: 11
  // + 20 = 31 is clamped to 10, which differs from 11, so the answer is 0.
  EXPECT_EQ(v.set(11, false), 0);
  EXPECT_EQ(valueOf(v), 11);
  EXPECT_EQ(v.adjust(20, true), 0);
  EXPECT_EQ(valueOf(v), 10);
  // 10 + 1 is clamped back to 10, equal to the present value, so this is 1 and not a refusal.
  EXPECT_EQ(v.adjust(1, true), 1);
  EXPECT_EQ(v.adjust(-100, true), 0);
  EXPECT_EQ(valueOf(v), 0);
  EXPECT_EQ(v.checkSet(10), 0);
  EXPECT_EQ(v.checkSet(11), -1);
}

TEST(QVInteger, AdjustAtTheEndsOfIntDoesNotOverflow) {
  QVInteger v(INT_MAX, "wide", 0, 4, INT_MIN, INT_MAX);
  // INT_MAX + INT_MAX does not fit an int, and signed overflow is undefined, so adjust must not
  // add the two as plain ints. The clamped result equals the stored value, hence 1.
  EXPECT_EQ(v.adjust(INT_MAX, true), 1);
  EXPECT_EQ(valueOf(v), INT_MAX);
  EXPECT_EQ(v.set(INT_MIN, true), 0);
  EXPECT_EQ(v.adjust(-5, true), 1);
  EXPECT_EQ(valueOf(v), INT_MIN);
}

TEST(QVInteger, ReadOnlyRefusesCheckedSetsOnly) {
  QVInteger v(0, "ro", 1, 1, 0, 10);
  EXPECT_EQ(v.set(3, true), -1);
  EXPECT_EQ(v.checkSet(3), -1);
  EXPECT_EQ(v.adjust(1, true), -1);
  EXPECT_EQ(v.set(3, false), 0);
  EXPECT_EQ(valueOf(v), 3);
}

TEST(QVInteger, AdjustGoesThroughTheVirtualGetAndSet) {
  ComputedInteger v;
  EXPECT_EQ(v.adjust(5, true), 0);
  EXPECT_EQ(v.stored, 45);
  v.unavailable = true;
  // Without a current value there is nothing to add to, so adjust fails as get does.
  EXPECT_EQ(v.adjust(5, true), -1);
}

TEST(QVInteger, ByteWriteIsARawLittleEndianStore) {
  QVInteger v(5, "level", 1, 1, 0, 10);
  // The lowest byte comes first: 0x2C + 0x01 * 256 = 44 + 256 = 300. Neither the read-only flag
  // nor the maximum of 10 stops it.
  unsigned char bytes[] = {0x2C, 0x01};
  EXPECT_EQ(v.set(bytes, 2, 0), 0);
  EXPECT_EQ(valueOf(v), 300);
  // Repeating the same bytes answers 0, not 1, so callers cannot tell from a byte write whether
  // the value changed.
  EXPECT_EQ(v.set(bytes, 2, 0), 0);
  unsigned char four[] = {0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(v.set(four, 4, 0), 0);
  EXPECT_EQ(valueOf(v), -1);
  // Bytes that are not supplied count as zero, so a write of length 0 is accepted and stores 0.
  EXPECT_EQ(v.set(four, 0, 0), 0);
  EXPECT_EQ(valueOf(v), 0);
}

TEST(QVInteger, ByteWriteFromAFrameAtAnOffsetOrTooLongIsRejected) {
  QVInteger v(5, "level", 0, 4, 0, 10);
  unsigned char bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // Five bytes exceed the four of an int, and a write cannot be continued in pieces, so offset 1
  // is refused too. Both leave the value alone.
  EXPECT_EQ(v.set(bytes, 5, 0), -1);
  EXPECT_EQ(v.set(bytes, 1, 1), -1);
  EXPECT_EQ(valueOf(v), 5);
}

TEST(QVInteger, ByteReadsOneByteAtATimeFromASnapshot) {
  // Once offset 0 has been read, later offsets are served from the value as it was then: 0x56 and
  // 0x12 still arrive although set(0) ran in between.
  QVInteger v(0x12345678, "word", 0, 4, INT_MIN, INT_MAX);
  char byte = 0;
  EXPECT_EQ(v.get(&byte, 1, 0), 1u);
  EXPECT_EQ(byte, 0x78);
  // A change during the read does not tear the value.
  v.set(0, false);
  EXPECT_EQ(v.get(&byte, 1, 1), 1u);
  EXPECT_EQ(byte, 0x56);
  EXPECT_EQ(v.get(&byte, 1, 3), 1u);
  EXPECT_EQ(byte, 0x12);

  // With a size of 1, just the low byte of 0x1FF is delivered. The cast is needed because a plain
  // char may be signed and would then compare as -1.
  QVInteger small(0x1FF, "small", 0, 1, 0, 1000);
  EXPECT_EQ(small.get(&byte, 1, 0), 1u);
  EXPECT_EQ(static_cast<unsigned char>(byte), 0xFF);
}

TEST(QVInteger, ByteReadFromAFrameOutsideTheValueDeliversNothing) {
  QVInteger v(7, "small", 0, 1, 0, 10);
  char bytes[4] = {9, 9, 9, 9};
  // Offset 1 is already past a one-byte value and length 4 reaches beyond it. The read is not
  // shortened to fit; it gives 0 and leaves the buffer untouched.
  EXPECT_EQ(v.get(bytes, 1, 1), 0u);
  EXPECT_EQ(v.get(bytes, 4, 0), 0u);
  EXPECT_EQ(v.get(bytes, 0, 0), 0u);
  EXPECT_EQ(bytes[0], 9);
  EXPECT_EQ(v.size(), 1u);
  EXPECT_EQ(v.maxSize(), 1u);
  EXPECT_EQ(v.type(), QVTypeInteger);
}

TEST(QVInteger, PrintsValueAndRange) {
  EXPECT_EQ(printed(QVInteger(-3, "t", 0, 4, -10, 10)), "= -3 ( min:-10, max:10 )");
}

TEST(QVIntegerDeath, ConstructionWithMaxBelowMinStops) {
  ChildResult r = runInChild([] { QVInteger v(0, "bad", 0, 1, 5, 4); });
  EXPECT_EQ(r.signal, SIGABRT);
  EXPECT_EQ(withoutLineNumbers(r.err),
            messageReport("Shared/Sources/qv/src/QVInteger.cpp",
                          "Attempt to construct QVInteger with a minValue > maxValue",
                          "minVal_ <= maxVal_"));
}

TEST(QVIntegerDeath, TextOperationsStop) {
  // The text form of get ends in QVBase, as the file named in the report shows, and aborts there.
  ChildResult r = runInChild([] {
    QVInteger v(0, "n", 0, 1, 0, 1);
    std::string text;
    v.get(text);
  });
  EXPECT_EQ(withoutLineNumbers(r.err), plainReport("Shared/Sources/qv/QVBase.cpp", "0"));
}

TEST(QVString, CheckedSetsTestLengthAndReadOnly) {
  QVString v("abc", "name", 0, 1, 5);
  EXPECT_EQ(v.set(std::string(""), true), -1);
  EXPECT_EQ(v.set(std::string("abcdef"), true), -1);
  EXPECT_EQ(v.set(std::string("abc"), true), 1);
  EXPECT_EQ(v.set(std::string("xy"), true), 0);
  EXPECT_EQ(textOf(v), "xy");
  EXPECT_EQ(v.set(std::string(""), false), 0);
  EXPECT_EQ(v.checkSet(std::string("12345")), 0);

  QVString ro("", "ro", 1, 0, 5);
  EXPECT_EQ(ro.set(std::string("a"), true), -1);
  EXPECT_EQ(ro.checkSet(std::string("a")), -1);
  EXPECT_EQ(ro.set(std::string("a"), false), 0);
}

TEST(QVString, ByteWriteStoresUpToTheFirstZeroWithoutChecks) {
  QVString v("", "name", 1, 1, 5);
  // Six characters are stored despite the maximum of 5 and the read-only flag.
  unsigned char six[] = {'a', 'b', 'c', 'd', 'e', 'f'};
  EXPECT_EQ(v.set(six, 6, 0), 0);
  EXPECT_EQ(textOf(v), "abcdef");
  EXPECT_EQ(v.set(six, 6, 0), 0);
  unsigned char cut[] = {'a', 'b', 0, 'c', 'd'};
  EXPECT_EQ(v.set(cut, 5, 0), 0);
  EXPECT_EQ(textOf(v), "ab");
  // A null pointer is accepted together with length 0 and stores the empty text.
  EXPECT_EQ(v.set(nullptr, 0, 0), 0);
  EXPECT_EQ(textOf(v), "");
  EXPECT_EQ(v.set(six, 2, 3), -1);
  EXPECT_EQ(textOf(v), "");
}

TEST(QVString, ByteReadsChunksAndEndsWithTheTerminator) {
  QVString v("abc", "name", 0, 0, 10);
  // Size counts the three characters and the terminator, while maxSize is the plain limit given at
  // construction.
  EXPECT_EQ(v.size(), 4u);
  EXPECT_EQ(v.maxSize(), 10u);
  char buffer[8];
  std::memset(buffer, 'x', sizeof buffer);
  // A read of the full size stops after the text and leaves buffer[3] as 'x'. The terminator needs
  // a read of its own at offset 3.
  EXPECT_EQ(v.get(buffer, 4, 0), 3u);
  EXPECT_EQ(std::string(buffer, 4), "abcx");
  EXPECT_EQ(v.get(buffer, 4, 3), 1u);
  EXPECT_EQ(buffer[0], 0);
  EXPECT_EQ(v.get(buffer, 2, 0), 2u);
  EXPECT_EQ(v.get(buffer, 2, 2), 1u);
  EXPECT_EQ(buffer[0], 'c');
  // Far past the end, as a frame may ask: the terminator only.
  EXPECT_EQ(v.get(buffer, 1, 60000), 1u);
  EXPECT_EQ(buffer[0], 0);
}

TEST(QVString, ByteReadFromAFrameLongerThanTheTextDeliversNothing) {
  QVString v("abc", "name", 0, 0, 10);
  char buffer[8] = {'x'};
  EXPECT_EQ(v.get(buffer, 5, 0), 0u);
  EXPECT_EQ(v.get(buffer, 0, 0), 0u);
  EXPECT_EQ(buffer[0], 'x');
}

TEST(QVString, ByteReadLogsOnCqv) {
  CqvCapture capture;
  QVString v("hi", "name", 0, 0, 10);
  char buffer[3];
  v.get(buffer, 3, 0);
  std::ostringstream expected;
  // The cast makes the stream write the address; a char pointer would be written as text.
  expected << "QVString::get(" << static_cast<const void*>(buffer)
           << ", 3, 0) : returning string hi";
  ASSERT_FALSE(capture.lines().empty());
  EXPECT_EQ(capture.lines()[0], expected.str());
}

TEST(QVString, PrintsInQuotesAndLogsItsDestruction) {
  CqvCapture capture;
  {
    QVString v("hello", "name", 0, 0, 10);
    EXPECT_EQ(printed(v), "= \"hello\"");
    EXPECT_EQ(v.type(), QVTypeString);
  }
  ASSERT_EQ(capture.lines().size(), 2u);
  EXPECT_EQ(capture.lines()[0], "QVString::~QVString()");
  EXPECT_EQ(capture.lines()[1].rfind("QVBase::~QVBase(", 0), 0u);
}

TEST(QVStringDeath, IntegerReadStops) {
  ChildResult r = runInChild([] {
    QVString v("", "name", 0, 0, 10);
    int value = 0;
    v.get(value);
  });
  EXPECT_EQ(r.signal, SIGABRT);
  EXPECT_EQ(withoutLineNumbers(r.err),
            messageReport("Shared/Sources/qv/src/QVString.cpp",
                          "Cannot perform integer get on an QVString", "0"));
}

TEST(QVBlob, ByteWriteEncodesHexAndIsChecked) {
  // The maximum of 2 counts bytes, which are four hex digits in the stored text: 0x0A, 0xFF
  // becomes "0aff".
  QVBlob v("", "blob", 0, 0, 2);
  EXPECT_EQ(v.maxSize(), 2u);
  unsigned char bytes[] = {0x0A, 0xFF, 0x01};
  EXPECT_EQ(v.set(bytes, 2, 0), 0);
  EXPECT_EQ(textOf(v), "0aff");
  EXPECT_EQ(v.size(), 2u);
  EXPECT_EQ(v.set(bytes, 3, 0), -1);
  EXPECT_EQ(textOf(v), "0aff");
  // Unlike the integer and string forms, an equal byte write answers 1 here, and length 0 is
  // refused.
  EXPECT_EQ(v.set(bytes, 2, 0), 1);
  EXPECT_EQ(v.set(bytes, 2, 1), -1);
  EXPECT_EQ(v.set(bytes, 0, 0), -1);
  EXPECT_EQ(v.type(), QVTypeBlob);
  EXPECT_EQ(printed(v), "= \"0aff\"");

  QVBlob ro("", "ro", 1, 0, 2);
  EXPECT_EQ(ro.set(bytes, 1, 0), -1);
}

TEST(QVBlob, ByteReadDecodesPairsFromTheOffset) {
  QVBlob v("0AfF", "blob", 0, 0, 2);
  unsigned char buffer[8] = {};
  char* out = reinterpret_cast<char*>(buffer);
  EXPECT_EQ(v.get(out, 2, 0), 2u);
  EXPECT_EQ(buffer[0], 0x0A);
  EXPECT_EQ(buffer[1], 0xFF);
  // The offset counts decoded bytes, so 1 skips the two digits "0A". A length beyond the data, as
  // in the next read of 8, is cut to what is there.
  EXPECT_EQ(v.get(out, 2, 1), 1u);
  EXPECT_EQ(buffer[0], 0xFF);
  EXPECT_EQ(v.get(out, 8, 0), 2u);
  EXPECT_EQ(v.get(out, 2, 2), 0u);
  EXPECT_EQ(v.get(out, 2, 60000), 0u);
  EXPECT_EQ(v.get(out, 2, 0u, 0), 2u);
}

TEST(QVBlob, TextThatIsNotHexDecodesUpToTheFirstBadPair) {
  QVBlob v("", "blob", 0, 0, 8);
  // The checked set takes text that is not hex; decoding happens on reading. 01 is decoded, the
  // space skipped, 02 decoded, and "zz" ends it before 03.
  ASSERT_EQ(v.set(std::string("01 02zz03"), true), 0);
  unsigned char buffer[8] = {};
  EXPECT_EQ(v.get(reinterpret_cast<char*>(buffer), 4, 0), 2u);
  EXPECT_EQ(buffer[0], 0x01);
  EXPECT_EQ(buffer[1], 0x02);
  // "ab" gives one byte and the lone "c" is dropped.
  QVBlob odd("abc", "odd", 0, 0, 8);
  EXPECT_EQ(odd.get(reinterpret_cast<char*>(buffer), 4, 0), 1u);
  EXPECT_EQ(buffer[0], 0xab);
}

TEST(QVBlobDeath, RowOtherThanZeroStops) {
  ChildResult r = runInChild([] {
    QVBlob v("00", "blob", 0, 0, 2);
    char buffer[2];
    v.get(buffer, 1, 1u, 0);
  });
  EXPECT_EQ(r.signal, SIGABRT);
  EXPECT_EQ(withoutLineNumbers(r.err),
            plainReport("Shared/Sources/qv/src/QVHexBytes.h", "index == 0"));
}
