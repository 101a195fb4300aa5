// The engine's object requests served from the tree: the walk by path, the
// pseudo records, reads, writes and checks, and bus paths the tree cannot
// hold.
#include <gtest/gtest.h>

#include <cstring>

#include "QVInterface.h"
#include "QVTree.h"
#include "TreeFixture.h"
#include "WireTestKit.h"

namespace {

struct QVInterfaceTest : TreeFixture {
  // Walks the path as the engine does; the engine's answer.
  int resolve(const PATH& path) {
    cursor = QuilHandler{};
    if (QUILOBJ_ParsePath(&cursor, &path) != 0) return -2;
    return QUILOBJ_Resolve(&cursor);
  }
  int value(const char* path) {
    int v = -1;
    theQVTree.get(QVPath(path), v);
    return v;
  }
  QuilHandler cursor{};
};

bool isDirectoryRecord(const QuilObject* object) {
  return object != nullptr && object->type == QUILTYPE_Directory &&
         object->flags == QUILOBJ_FLAG_CHILDREN;
}
bool isLeafRecord(const QuilObject* object) {
  return object != nullptr && object->type == QUILTYPE_UInt32Param && object->flags == 0;
}

}  // namespace

TEST_F(QVInterfaceTest, TheWalkFindsDirectoriesAndLeaves) {
  EXPECT_EQ(resolve(pathOf({})), 0);
  EXPECT_TRUE(isDirectoryRecord(cursor.object));
  for (PATH path : {pathOf({6, 3}), pathOf({2, 2}), pathOf({6, 3, 5, 1, 15})}) {
    EXPECT_EQ(resolve(path), 0);
    EXPECT_TRUE(isDirectoryRecord(cursor.object));
  }
  for (PATH path : {pathOf({2, 0}), pathOf({6, 3, 1, 0}), pathOf({2, 2, 0})}) {
    EXPECT_EQ(resolve(path), 0);
    EXPECT_TRUE(isLeafRecord(cursor.object));
  }
  EXPECT_EQ(resolve(pathOf({6, 99})), 1);    // no such child
  EXPECT_EQ(resolve(pathOf({2, 0, 1})), -1);  // ids left below a leaf
}

// Levels the tree cannot hold and counts that do not fit are refused where
// they arrive: no path is made of them and the program goes on.
TEST_F(QVInterfaceTest, BusPathsTheTreeCannotHoldAreRefused) {
  for (uint8_t level : {251, 252, 253, 254}) {
    SCOPED_TRACE(static_cast<int>(level));
    EXPECT_EQ(resolve(pathOf({2, level})), 1);
    EXPECT_EQ(resolve(pathOf({level})), 1);
    QuilHandler bad{};
    bad.path = pathOf({2, level});
    bad.length = 1;
    bad.segmentLength = 1;
    uint8_t byte = 1;
    EXPECT_EQ(QVINTERFACE_GetSize(&bad), 255);
    EXPECT_EQ(QVINTERFACE_GetValue(&bad, &byte), 255);
    EXPECT_EQ(QVINTERFACE_SetValue(&bad, &byte), 255);
    EXPECT_EQ(QVINTERFACE_SetInt(&bad, 1), 255);
  }
  QuilHandler tooLong{};
  tooLong.path.NumLevels = PATH_MAX_LEVELS + 1;
  tooLong.level = 0;
  uint16_t row = 9;
  EXPECT_EQ(QVINTERFACE_GetChild(&tooLong, &row), nullptr);
  EXPECT_EQ(row, 0);
  EXPECT_EQ(QVINTERFACE_GetSize(&tooLong), 255);
  EXPECT_EQ(QVINTERFACE_GetRenderType(&tooLong), 0);
  // A child step beyond the path's own count.
  QuilHandler beyond{};
  beyond.path = pathOf({2});
  beyond.level = 3;
  EXPECT_EQ(QVINTERFACE_GetChild(&beyond, &row), nullptr);
  EXPECT_EQ(value("2.0"), 7);
}

TEST_F(QVInterfaceTest, SizeRefreshesComputedValuesAtOffsetZeroOnly) {
  ASSERT_EQ(resolve(pathOf({2, 3})), 0);  // the walk asks the size at offset 0
  EXPECT_EQ(checkGets, 1);
  cursor.DataOffset = 1;
  EXPECT_EQ(QVINTERFACE_GetSize(&cursor), 2);
  EXPECT_EQ(checkGets, 1);
  cursor.DataOffset = 0;
  EXPECT_EQ(QVINTERFACE_GetSize(&cursor), 2);
  EXPECT_EQ(checkGets, 2);
  EXPECT_EQ(resolve(pathOf({2, 2, 0})), 0);
  EXPECT_EQ(cursor.length, 6u);  // "hello" and its terminator
}

TEST_F(QVInterfaceTest, WritesAreCheckedByTheVariable) {
  struct Case {
    PATH path;
    uint8_t data;
    uint8_t result;
  };
  const Case cases[] = {
      {pathOf({2, 0}), 9, 0},     // changed
      {pathOf({2, 0}), 11, 255},  // above the range
      {pathOf({2, 1}), 4, 255},   // read-only
      {pathOf({2, 2}), 1, 255},   // directory
  };
  for (const Case& c : cases) {
    ASSERT_EQ(resolve(c.path), 0);
    cursor.segmentLength = 1;
    EXPECT_EQ(QUILOBJ_Set(&cursor, &c.data), c.result) << static_cast<int>(c.data);
  }
  EXPECT_EQ(value("2.0"), 9);
  EXPECT_EQ(value("2.1"), 3);
  // A directory takes no write of any length (an empty one skips the
  // variable's range check).
  ASSERT_EQ(resolve(pathOf({2, 2})), 0);
  cursor.segmentLength = 0;
  EXPECT_EQ(QUILOBJ_Set(&cursor, &cases[0].data), 255);

  // A string is written as bytes.
  ASSERT_EQ(resolve(pathOf({2, 2, 0})), 0);
  const char text[] = "bye";
  cursor.segmentLength = sizeof text;
  EXPECT_EQ(QUILOBJ_Set(&cursor, reinterpret_cast<const uint8_t*>(text)), 0);
  std::string now;
  theQVTree.get(QVPath("2.2.0"), now);
  EXPECT_EQ(now, "bye");
}

TEST_F(QVInterfaceTest, IntegerChangesGoThroughTheTreesValidation) {
  ASSERT_EQ(resolve(pathOf({2, 0})), 0);
  EXPECT_EQ(QUILOBJ_Adjust(&cursor, 3), 0);
  EXPECT_EQ(value("2.0"), 10);
  EXPECT_EQ(QUILOBJ_Adjust(&cursor, 1), 255);  // at its maximum
  EXPECT_EQ(value("2.0"), 10);
  ASSERT_EQ(resolve(pathOf({2, 1})), 0);
  EXPECT_EQ(QUILOBJ_Adjust(&cursor, 1), 255);
  // Only integers change by a step: not a directory's row count, not a text.
  for (const PATH& path : {pathOf({2, 2}), pathOf({2, 2, 0})}) {
    ASSERT_EQ(resolve(path), 0);
    EXPECT_EQ(QUILOBJ_Adjust(&cursor, 1), 255);
  }
  int rows = -1;
  theQVTree.get(QVPath("2.2"), rows);
  EXPECT_EQ(rows, 1);
}

TEST_F(QVInterfaceTest, ReadsCopyTheValueAtTheOffset) {
  // A reader fetches a value from offset 0 upward.
  ASSERT_EQ(resolve(pathOf({2, 2, 0})), 0);
  uint8_t out[8] = {};
  cursor.length = 1;
  EXPECT_EQ(QUILOBJ_Get(&cursor, out), 0);
  EXPECT_EQ(out[0], 'h');
  cursor.length = 3;
  cursor.DataOffset = 1;
  EXPECT_EQ(QUILOBJ_Get(&cursor, out), 0);
  EXPECT_EQ(std::memcmp(out, "ell", 3), 0);
  // Nothing copied: refused.
  ASSERT_EQ(resolve(pathOf({2, 0})), 0);
  cursor.length = 1;
  cursor.DataOffset = 5;
  EXPECT_EQ(QUILOBJ_Get(&cursor, out), 255);
}

// The engine's limit entries hand back a pointer to the value: the answer
// of the variable stands in bytes of its own, whatever a pointer's width.
TEST_F(QVInterfaceTest, LimitsAndDisplayValueComeAsBytes) {
  ASSERT_EQ(resolve(pathOf({6, 3, 1, 0})), 0);  // UInt32 0..0xFFFFFFFF
  const uint8_t* max = static_cast<const uint8_t*>(QUILOBJ_Max(&cursor));
  const uint8_t* min = static_cast<const uint8_t*>(QUILOBJ_Min(&cursor));
  ASSERT_NE(max, nullptr);
  ASSERT_NE(min, nullptr);
  EXPECT_EQ(std::memcmp(max, "\xff\xff\xff\xff", 4), 0);
  EXPECT_EQ(std::memcmp(min, "\0\0\0\0", 4), 0);
  ASSERT_EQ(resolve(pathOf({6, 3, 5, 0})), 0);  // UInt8 0..1
  max = static_cast<const uint8_t*>(QUILOBJ_Max(&cursor));
  EXPECT_EQ(std::memcmp(max, "\x01\0\0\0", 4), 0);
  EXPECT_EQ(QUILOBJ_RenderType(&cursor), 1);

  ASSERT_EQ(resolve(pathOf({2, 0})), 0);
  uint8_t display[4] = {9, 9, 9, 9};
  cursor.length = 1;
  const QuilObjectHandlers* record = QUILOBJ_GetTypeHandlers(cursor.object->type);
  EXPECT_EQ(record->displayValue(&cursor, display), 0);
  EXPECT_EQ(display[1], 9);  // only the asked length is written
}

TEST_F(QVInterfaceTest, EventsToTreeObjectsAreDropped) {
  ASSERT_EQ(resolve(pathOf({2, 0})), 0);
  const QuilEvent event = {178, 0, 0};
  EXPECT_EQ(QUILOBJ_Event(&cursor, &event), 0);
  EXPECT_EQ(value("2.0"), 7);
}
