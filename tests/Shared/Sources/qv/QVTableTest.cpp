/*
 * Checks variables that hold one value per row: directories, which keep a child count for each
 * row, and string and integer columns. A node gets its rows from init, which multiplies its own
 * dimension by the row count of an already initialised parent, so the tests initialise from the
 * root down before they touch a row. Calls answer 0 for done, 1 for unchanged and -1 for refused.
 * Calls that break an invariant abort, so those run in a child process whose error output is
 * compared.
 */
#include <gtest/gtest.h>

#include <climits>
#include <sstream>

#include "QVBranch.h"
#include "QVIntegerTblColumnT.h"
#include "QVStringTblCol.h"
#include "QvTestSupport.h"

namespace {
// Sizes a node as the tree does under a first-level directory of one row.
void initUnderRoot(QVBase& node) {
  // This root lives only for the duration of the call, so the node must not need its parent once
  // init has returned.
  QVBranch root("root", 1);
  // The root has no parent and is passed to its own init, which leaves it with one row.
  root.init(root);
  node.init(root);
}

std::string printed(const QVBase& v) {
  std::ostringstream os;
  v.print(os);
  return os.str();
}

typedef QVIntegerTblColumnT<unsigned char> ByteColumn;
typedef QVIntegerTblColumnT<int> IntColumn;

// A table entry of 32 rows inside a table entry of 9 rows inside an ordinary
// directory, each initialised with its parent as the tree does.
struct NestedTable {
  NestedTable() {
    // The order matters, because each init reads the row count of its parent: 1 for the root, then
    // 9 * 1 = 9, then 32 * 9 = 288.
    root.init(root);
    outer.init(root);
    inner.init(outer);
  }
  QVBranch root{"root", 1};
  QVTblEntry outer{9, "outer"};
  QVTblEntry inner{32, "inner"};
};
}  // namespace

TEST(QVTable, RowsMultiplyDownNestedDimensions) {
  NestedTable t;
  EXPECT_EQ(t.root.tblSize(), 1u);
  EXPECT_EQ(t.outer.tblSize(), 9u);
  EXPECT_EQ(t.inner.tblSize(), 288u);
  EXPECT_EQ(t.inner.dim(), 32u);

  QVStringTblCol names("none", "names", 0, 0, 20);
  // A column has no rows until init; its default value appears in a row only after that.
  EXPECT_EQ(names.tblSize(), 0u);
  names.init(t.inner);
  EXPECT_EQ(names.tblSize(), 288u);
  std::string text;
  EXPECT_EQ(names.get(text, 287u), 0);
  EXPECT_EQ(text, "none");
  // Rows run from 0 to 287 here, so 287 is the last good one and 288 is the first for which err
  // answers -1.
  EXPECT_EQ(names.err(287u), 0);
  EXPECT_EQ(names.err(288u), -1);

  IntColumn numbers(7, "numbers", 0, INT_MIN, INT_MAX);
  numbers.init(t.inner);
  EXPECT_EQ(numbers.tblSize(), 288u);
  EXPECT_EQ(numbers.err(288u), -1);
  int value = 0;
  EXPECT_EQ(numbers.get(value, 100u), 0);
  EXPECT_EQ(value, 7);
}

TEST(QVTable, InitKeepsExistingRows) {
  QVBranch parent("p", 1);
  parent.init(parent);
  ByteColumn column(1, "c", 0, 0, 255);
  column.init(parent);
  column.set(9, 0u, false);
  QVTblEntry wider(3, "w");
  wider.init(parent);
  // The second init grows the column from one row to three. Row 0 keeps the 9 stored before, and
  // the new rows start with the default 1.
  column.init(wider);
  int value = 0;
  column.get(value, 0u);
  EXPECT_EQ(value, 9);
  column.get(value, 2u);
  EXPECT_EQ(value, 1);
}

TEST(QVBranch, CountsAreReadAndAdjustedPerRow) {
  QVBranch dir("dir", 1);
  dir.init(dir);
  // An adjust by 0 also answers 0, unlike a set to the same value, which answers 1. The three
  // calls add 1, 1 and 0, so the count is 2.
  EXPECT_EQ(dir.adjust(1, 0u, false), 0);
  EXPECT_EQ(dir.adjust(1, false), 0);
  EXPECT_EQ(dir.adjust(0, false), 0);
  int count = 0;
  EXPECT_EQ(dir.get(count), 0);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(dir.size(), 4u);
  char byte = 9;
  // Bytes come lowest first, so a count of 2 reads as 2 at offset 0 and 0 at offset 1.
  EXPECT_EQ(dir.get(&byte, 1, 0), 1u);
  EXPECT_EQ(byte, 2);
  EXPECT_EQ(dir.get(&byte, 1, 1), 1u);
  EXPECT_EQ(byte, 0);
  // Reads a frame may ask for outside the count deliver nothing.
  EXPECT_EQ(dir.get(&byte, 1, 4), 0u);
  // Two bytes at offset 0 lie inside the four-byte count, yet this request is also answered with
  // nothing.
  EXPECT_EQ(dir.get(&byte, 2, 0), 0u);

  // Checked writes are refused: a directory is read-only.
  EXPECT_EQ(dir.adjust(1, 0u, true), -1);
  EXPECT_EQ(dir.checkSet(3), -1);
  dir.get(count);
  EXPECT_EQ(count, 2);

  // An adjust from outside may be as large as an int: the count stops at
  // the ends of its range instead of wrapping around.
  EXPECT_EQ(dir.adjust(INT_MAX, 0u, true), -1);
  // Starting from 2, adding INT_MAX stops at INT_MAX. The first INT_MIN then gives -1, and the
  // second stops at INT_MIN.
  EXPECT_EQ(dir.adjust(INT_MAX, 0u, false), 0);
  dir.get(count);
  EXPECT_EQ(count, INT_MAX);
  EXPECT_EQ(dir.adjust(INT_MIN, 0u, false), 0);
  EXPECT_EQ(dir.adjust(INT_MIN, 0u, false), 0);
  dir.get(count);
  EXPECT_EQ(count, INT_MIN);
  // INT_MIN + INT_MAX is -1, and adding 3 brings the count back to the 2 that the printed text
  // below expects.
  EXPECT_EQ(dir.adjust(INT_MAX, 0u, false), 0);
  EXPECT_EQ(dir.adjust(3, 0u, false), 0);
  dir.get(count);
  EXPECT_EQ(count, 2);

  EXPECT_TRUE(dir.isDir());
  EXPECT_TRUE(dir.isIndexed());
  EXPECT_EQ(dir.type(), QVTypeInteger);
  EXPECT_EQ(dir.err(0u), 0);
  EXPECT_EQ(dir.err(1u), -1);
  EXPECT_EQ(printed(dir), "dim_=1 tblSize=1 2 children");
}

TEST(QVBranch, PrintsEveryRowCount) {
  QVBranch parent("p", 1);
  parent.init(parent);
  QVTblEntry table(3, "t");
  table.init(parent);
  // Only row 1 is adjusted, so the printed counts are 0 2 0.
  table.adjust(2, 1u, false);
  EXPECT_EQ(printed(table), "dim_=3 tblSize=3 0 2 0 children");
  QVDirectory directory;
  EXPECT_EQ(directory.name(), "Directory");
  EXPECT_EQ(directory.dim(), 1u);
}

TEST(QVBranchDeath, AdjustOutsideTheRowsStopsWithARangeReport) {
  // The table was never initialised but already has three count rows from its own dimension, which
  // is why the report gives 3 as the upper bound.
  ChildResult r = runInChild([] {
    QVTblEntry dir(3, "dir");
    dir.adjust(1, 5u, false);
  });
  EXPECT_EQ(r.signal, SIGABRT);
  EXPECT_EQ(withoutLineNumbers(r.err), " (value) index = 5, (max) (int)nChildren_.size() = 3\n" +
                                           plainReport("Shared/Sources/qv/src/QVBranch.cpp",
                                                       "(index) < ((int)nChildren_.size())"));
  ChildResult negative = runInChild([] {
    QVTblEntry dir(3, "dir");
    // The row is compared as a signed number: the huge unsigned value is seen as -2 and fails the
    // lower bound, not the upper one.
    dir.adjust(1, static_cast<unsigned>(-2), false);
  });
  EXPECT_EQ(withoutLineNumbers(negative.err),
            " (min) 0 = 0, (value) index = -2\n" +
                plainReport("Shared/Sources/qv/src/QVBranch.cpp", "(index) >= (0)"));
}

TEST(QVBranchDeath, TouchAndTextOperationsStop) {
  ChildResult r = runInChild([] {
    QVBranch dir("dir", 1);
    dir.touch(0u);
  });
  EXPECT_EQ(withoutLineNumbers(r.err), plainReport("Shared/Sources/qv/QVBase.cpp", "0"));
}

TEST(QVStringTblCol, RowsAreCheckedAndStoredApart) {
  QVTblEntry table(3, "t");
  initUnderRoot(table);
  QVStringTblCol column("", "c", 0, 0, 3);
  column.init(table);
  // A checked set holds the text against the limit of 3 first; storing the text that is already
  // there answers 1.
  EXPECT_EQ(column.set(std::string("abcd"), 1u, true), -1);
  EXPECT_EQ(column.set(std::string("ab"), 1u, true), 0);
  EXPECT_EQ(column.set(std::string("ab"), 1u, true), 1);
  std::string text;
  column.get(text, 0u);
  EXPECT_EQ(text, "");
  column.get(text, 1u);
  EXPECT_EQ(text, "ab");
  // The size of a row counts the terminating zero, so "ab" gives 3, while maxSize gives the limit
  // of 3 itself.
  EXPECT_EQ(column.size(1u), 3u);
  EXPECT_EQ(column.maxSize(), 3u);
  EXPECT_EQ(column.maxLength(), 3u);

  unsigned char six[] = {'u', 'v', 'w', 'x', 'y', 'z'};
  EXPECT_EQ(column.set(six, 6, 1u, 0), 0);
  column.get(text, 1u);
  EXPECT_EQ(text, "uvwxyz");
  // A byte write has to start at offset 0; at offset 2 it is refused and the row keeps its text.
  EXPECT_EQ(column.set(six, 6, 1u, 2), -1);
  // The text ends at the first zero byte, so of these three bytes only "a" is stored.
  unsigned char cut[] = {'a', 0, 'b'};
  EXPECT_EQ(column.set(cut, 3, 2u, 0), 0);
  column.get(text, 2u);
  EXPECT_EQ(text, "a");
  // A write of no bytes is accepted and empties the row.
  EXPECT_EQ(column.set(six, 0, 2u, 0), 0);
  column.get(text, 2u);
  EXPECT_EQ(text, "");

  // The 1 in the third argument makes the column read-only, so a text well within the limit is
  // refused too, by set and checkSet alike.
  QVStringTblCol ro("", "ro", 1, 0, 3);
  ro.init(table);
  EXPECT_EQ(ro.set(std::string("a"), 0u, true), -1);
  EXPECT_EQ(ro.checkSet(std::string("a"), 2u), -1);
}

TEST(QVStringTblCol, ByteReadsTheLiveRow) {
  QVTblEntry table(2, "t");
  initUnderRoot(table);
  QVStringTblCol column("abc", "c", 0, 0, 10);
  column.init(table);
  char buffer[4] = {};
  // Four bytes are asked for, but the terminating zero is not delivered after text, so 3 are
  // copied.
  EXPECT_EQ(column.get(buffer, 4, 1u, 0), 3u);
  EXPECT_EQ(std::string(buffer, 3), "abc");
  EXPECT_EQ(column.get(buffer, 2, 1u, 2), 1u);
  EXPECT_EQ(buffer[0], 'c');
  // Offset 3 is the terminating zero itself. It is delivered only when the read starts there, as
  // one byte.
  EXPECT_EQ(column.get(buffer, 2, 1u, 3), 1u);
  EXPECT_EQ(buffer[0], 0);
  // The requested length is held against the 4 bytes of "abc" with its zero. Five are too many and
  // give nothing, while 2 at offset 3 still gave the one byte left.
  EXPECT_EQ(column.get(buffer, 5, 1u, 0), 0u);
  EXPECT_EQ(column.get(buffer, 0, 1u, 0), 0u);
}

TEST(QVStringTblCol, PrintsEveryRow) {
  QVTblEntry table(2, "t");
  initUnderRoot(table);
  QVStringTblCol column("x", "c", 0, 1, 9);
  column.init(table);
  column.set(std::string("yz"), 1u, false);
  EXPECT_EQ(printed(column), "String Values (Length Range:1..9): \n'x' 'yz' ");
  EXPECT_EQ(column.type(), QVTypeString);
  EXPECT_EQ(column.dim(), 1u);
  EXPECT_TRUE(column.isIndexed());
  EXPECT_FALSE(column.isDir());
}

TEST(QVStringTblColDeath, PlainFormsAndIntegerReadsStop) {
  // Tables need a row for each access; the forms without one end in the base class, which stops
  // the program.
  ChildResult plain = runInChild([] {
    QVStringTblCol column("", "c", 0, 0, 3);
    column.set(std::string("a"), true);
  });
  EXPECT_EQ(withoutLineNumbers(plain.err), plainReport("Shared/Sources/qv/QVBase.cpp", "0"));
  // The column has no rows either, but the report is about the type, so an integer read stops
  // before the row matters.
  ChildResult integer = runInChild([] {
    QVStringTblCol column("", "c", 0, 0, 3);
    int value = 0;
    column.get(value, 0u);
  });
  EXPECT_EQ(withoutLineNumbers(integer.err),
            messageReport("Shared/Sources/qv/src/QVStringTblCol.cpp",
                          "Cannot perform integer get on an QVString", "0"));
}

TEST(QVIntegerTblColumn, ByteColumnConvertsBeforeTheRangeTest) {
  QVTblEntry table(2, "t");
  initUnderRoot(table);
  ByteColumn column(0, "b", 0, 0, 255);
  column.init(table);
  EXPECT_EQ(column.set(10, 0u, false), 0);
  // 300 becomes 300 - 256 = 44 on conversion to a byte, and 44 passes the range test of 0..255.
  EXPECT_EQ(column.set(300, 0u, true), 0);
  int value = 0;
  column.get(value, 0u);
  EXPECT_EQ(value, 44);
  EXPECT_EQ(column.adjust(-20, 0u, true), 0);
  column.get(value, 0u);
  EXPECT_EQ(value, 24);
  // An adjust is limited rather than converted: 24 - 100 = -76 stops at the minimum 0 and does not
  // wrap to 180.
  EXPECT_EQ(column.adjust(-100, 0u, true), 0);
  column.get(value, 0u);
  EXPECT_EQ(value, 0);
  // Compared before the conversion: 256 differs from 0 and stores 0.
  EXPECT_EQ(column.set(256, 0u, false), 0);
  column.get(value, 0u);
  EXPECT_EQ(value, 0);
  EXPECT_EQ(column.set(0, 0u, false), 1);
  column.get(value, 1u);
  EXPECT_EQ(value, 0);
  EXPECT_EQ(column.size(), 1u);
  EXPECT_EQ(column.size(1u), 1u);
  EXPECT_EQ(column.maxSize(), 1u);
}

TEST(QVIntegerTblColumn, RangeAndReadOnlyTests) {
  QVTblEntry table(2, "t");
  initUnderRoot(table);
  QVIntegerTblColumnT<int> column(5, "i", 0, 0, 10);
  column.init(table);
  EXPECT_EQ(column.set(11, 1u, true), -1);
  EXPECT_EQ(column.set(5, 1u, true), 1);
  // An unchecked set skips the range, so 11 is stored above the maximum of 10. The checked adjust
  // then computes 14 and stops at 10.
  EXPECT_EQ(column.set(11, 1u, false), 0);
  EXPECT_EQ(column.adjust(3, 1u, true), 0);
  int value = 0;
  column.get(value, 1u);
  EXPECT_EQ(value, 10);
  column.get(value, 0u);
  EXPECT_EQ(value, 5);
  QVIntegerTblColumnT<int> ro(5, "ro", 1, 0, 10);
  ro.init(table);
  EXPECT_EQ(ro.checkSet(6, 0u), -1);
  EXPECT_EQ(ro.set(6, 0u, true), -1);
}

TEST(QVIntegerTblColumn, IntColumnBytesAreLittleEndian) {
  QVTblEntry table(1, "t");
  initUnderRoot(table);
  IntColumn column(0, "i", 0, INT_MIN, INT_MAX);
  column.init(table);
  column.set(0x01020304, 0u, false);
  unsigned char bytes[4] = {};
  char* out = reinterpret_cast<char*>(bytes);
  EXPECT_EQ(column.get(out, 4, 0u, 0), 4u);
  EXPECT_EQ(bytes[0], 0x04);
  EXPECT_EQ(bytes[3], 0x01);
  // The value is stored as the bytes 04 03 02 01, so offset 2 starts with 02.
  EXPECT_EQ(column.get(out, 2, 0u, 2), 2u);
  EXPECT_EQ(bytes[0], 0x02);
  // Past the value, as a frame may ask: nothing.
  EXPECT_EQ(column.get(out, 2, 0u, 3), 0u);
  EXPECT_EQ(column.get(out, 1, 0u, 9), 0u);

  unsigned char in[] = {0xFF, 0xFF};
  // A short write replaces the whole value, not just its low bytes: the upper half of 0x01020304
  // becomes zero and 0xFFFF remains.
  EXPECT_EQ(column.set(in, 2, 0u, 0), 0);
  int value = 0;
  column.get(value, 0u);
  EXPECT_EQ(value, 0xFFFF);
  EXPECT_EQ(column.set(in, 2, 0u, 1), -1);
  unsigned char five[5] = {};
  // Five bytes do not fit an int. The write is refused as a whole, and the value read next is
  // still 0xFFFF.
  EXPECT_EQ(column.set(five, 5, 0u, 0), -1);
  column.get(value, 0u);
  EXPECT_EQ(value, 0xFFFF);
}

TEST(QVIntegerTblColumn, PrintsEveryRow) {
  QVTblEntry table(3, "t");
  initUnderRoot(table);
  ByteColumn column(200, "b", 0, 0, 255);
  column.init(table);
  column.set(7, 2u, false);
  EXPECT_EQ(printed(column), "Values (0..255): 200 200 7 ");
}

TEST(QVIntegerTblColumnDeath, PlainTypedFormsStop) {
  ChildResult r = runInChild([] {
    ByteColumn column(0, "b", 0, 0, 255);
    int value = 0;
    column.get(value);
  });
  EXPECT_EQ(withoutLineNumbers(r.err), plainReport("Shared/Sources/qv/QVBase.cpp", "0"));
  // The constructor itself tests the range, so a minimum of 9 above a maximum of 3 stops the
  // program before any init.
  ChildResult range = runInChild([] { ByteColumn column(0, "b", 0, 9, 3); });
  EXPECT_EQ(withoutLineNumbers(range.err),
            plainReport("Shared/Sources/qv/QVIntegerTblColumnT.h", "minVal_ <= maxVal_"));
}
