// The walk from the root by PATH: found, absent and invalid, and what a
// found object's cursor holds.
#include <gtest/gtest.h>

#include "EngineTestSupport.h"
#include "QuilErrors.h"
#include "RecordingErrorLog.h"
#include "TestTree.h"

namespace {

// Each test starts from a reset engine whose root object is the test tree. Most tests hand a PATH
// to the fixture's resolve helper, which parses it into the shared cursor and walks from the root,
// and then compare the cursor with the tree's own storage. The later tests call the opening
// function and the PATH utilities directly. The root has to be set before a walk, because without
// one even the empty PATH is invalid.
class ObjectWalkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetEngine();
    testtree::reset();
    QUILOBJ_SetRoot(testtree::root());
  }

  // Zeroes the cursor first, so nothing left by an earlier walk can satisfy an expectation. The
  // parse check is an EXPECT, so the walk still runs when parsing fails.
  int resolve(const PATH& path) {
    cursor_ = QuilHandler{};
    EXPECT_EQ(QUILOBJ_ParsePath(&cursor_, &path), 0);
    return QUILOBJ_Resolve(&cursor_);
  }

  QuilHandler cursor_{};
};

TEST_F(ObjectWalkTest, FoundAbsentAndInvalid) {
  // 0 is found, 1 is an id that names nothing, -1 is a PATH that goes on below an object without
  // children. {0, 3} is found and {0, 4} gives 1, so id 3 is the highest in that directory. Under
  // leaf 6 the further ids are parameters and do not count as levels below it.
  struct Case {
    const char* name;
    PATH path;
    int result;
  } cases[] = {
      {"root", pathOf({}), 0},
      {"directory", pathOf({0}), 0},
      {"leaf in a directory", pathOf({0, 3}), 0},
      {"id above the highest", pathOf({0, 4}), 1},
      {"id above the root's highest", pathOf({14}), 1},
      {"null child", pathOf({10}), 1},
      {"the null object", pathOf({11}), 1},
      {"array row and column", pathOf({2, 2, 1}), 0},
      {"array row above the highest", pathOf({2, 3, 0}), 1},
      {"below a plain leaf", pathOf({1, 0}), -1},
      {"far below a plain leaf", pathOf({0, 0, 1, 2, 3}), -1},
      {"leaf taking parameters", pathOf({6, 1, 2, 3}), 0},
      {"type without a record", pathOf({12}), 0},
      {"below a type without a record", pathOf({12, 0}), -1},
      {"twenty levels below a leaf", pathOf({1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}), -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(resolve(c.path), c.result);
    if (c.result != 0) {
      EXPECT_EQ(cursor_.object, nullptr);
    }
  }
  // Even the -1 results are plain answers to the caller and log no error.
  EXPECT_TRUE(loggedErrorCodes().empty());
}

TEST_F(ObjectWalkTest, FoundObjectIsOpened) {
  // Row 1 shows only in the data pointer, which is column8[1]; rowIndex and DataOffset stay 0.
  ASSERT_EQ(resolve(pathOf({2, 1, 0})), 0);
  EXPECT_EQ(cursor_.state, 1);
  EXPECT_EQ(cursor_.segmentNumber, 0);
  EXPECT_EQ(cursor_.DataOffset, 0);
  EXPECT_EQ(cursor_.length, 1);
  EXPECT_EQ(cursor_.segmentLength, 1);
  EXPECT_EQ(cursor_.rowIndex, 0);
  EXPECT_EQ(cursor_.data, &testtree::values().column8[1]);  // the row's cell
  EXPECT_EQ(QUILOBJ_Flags(&cursor_), 0x40);

  ASSERT_EQ(resolve(pathOf({6, 9, 9})), 0);
  EXPECT_EQ(cursor_.data, &testtree::values().u8);
  ASSERT_EQ(resolve(pathOf({0, 0})), 0);
  EXPECT_EQ(cursor_.length, 12);
  // A directory opens with result 0 but has no data, so success alone does not promise a data
  // pointer.
  ASSERT_EQ(resolve(pathOf({0})), 0);
  EXPECT_EQ(cursor_.data, nullptr);
}

TEST_F(ObjectWalkTest, PathsLongerThanTwentyAreRefusedBeforeAnyWalk) {
  PATH tooLong = pathOf({});
  // 21 is one above the limit; only the count is wrong.
  tooLong.NumLevels = 21;
  QuilHandler cursor{};
  EXPECT_EQ(QUILOBJ_ParsePath(&cursor, &tooLong), 255);
  EXPECT_EQ(loggedErrorCodes(), (std::vector<uint8_t>{QUILERR_PATH_TOO_LONG}));
  EXPECT_EQ(cursor.path.NumLevels, 0);

  // A cursor whose PATH was damaged directly is refused by the walk as well.
  recordErrorCodes();
  cursor.path.NumLevels = 255;
  EXPECT_EQ(QUILOBJ_Resolve(&cursor), -1);
  EXPECT_EQ(loggedErrorCodes(), (std::vector<uint8_t>{QUILERR_PATH_TOO_LONG}));
}

TEST_F(ObjectWalkTest, WithoutRootEveryWalkIsInvalid) {
  QUILOBJ_SetRoot(nullptr);
  // The empty PATH names the root itself and gives 0 when there is one.
  EXPECT_EQ(resolve(pathOf({})), -1);
  EXPECT_EQ(resolve(pathOf({0})), -1);
  EXPECT_EQ(cursor_.object, nullptr);
}

TEST_F(ObjectWalkTest, OpenObjectWithoutAWalk) {
  QuilHandler cursor{};
  // Null and the null object differ: the first is invalid, the second counts as absent, as in a
  // walk.
  EXPECT_EQ(QUILOBJ_OpenObject(&cursor, nullptr), -1);
  EXPECT_EQ(QUILOBJ_OpenObject(&cursor, &QUILOBJ_NullObject), 1);
  EXPECT_EQ(QUILOBJ_OpenObject(&cursor, testtree::root()), 0);
  EXPECT_EQ(cursor.object, testtree::root());
  EXPECT_EQ(QUILOBJ_Size(&cursor), 1);
}

TEST_F(ObjectWalkTest, PathUtilities) {
  PATH a = pathOf({6, 1, 3});
  PATH b{};
  EXPECT_EQ(QUILPATH_Copy(&a, &b), 0);
  EXPECT_TRUE(QUILPATH_Equal(&a, &b));
  b.levels[10] = 77;  // beyond the count: not part of the path
  EXPECT_TRUE(QUILPATH_Equal(&a, &b));
  // The first two ids still match, so the count alone makes the PATHs differ.
  b.NumLevels = 2;
  EXPECT_FALSE(QUILPATH_Equal(&a, &b));
  b = pathOf({6, 1, 4});
  EXPECT_FALSE(QUILPATH_Equal(&a, &b));

  PATH tooLong{};
  tooLong.NumLevels = 21;
  PATH untouched = pathOf({1});
  // A refused copy leaves its destination as it was, here with a count of 1.
  EXPECT_EQ(QUILPATH_Copy(&tooLong, &untouched), 255);
  EXPECT_EQ(untouched.NumLevels, 1);
  EXPECT_EQ(loggedErrorCodes(), (std::vector<uint8_t>{QUILERR_PATH_COPY}));

  QuilPathPair pair = {&a, &b};
  QUILPATH_SwapPair(&pair);
  EXPECT_EQ(pair.target, &b);
  EXPECT_EQ(pair.source, &a);
}

}  // namespace
