/*
 * Checks how records of the engine become variables in a tree, and how the four objects at 6.3.1
 * answer through installable hooks. The population tests hang a record tree below a start path,
 * then compare the dump, the values read back and the paths for which the store was asked. The
 * fixture gives each test its own store and tree, but the hook record, the cached words, plainByte
 * and hookCalls belong to the process, so tests set or clear what they depend on. The hook tests
 * go through the tree or call the EXT631 functions directly with a hand-made cursor.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "Ext631Hooks.h"
#include "ExtInterfaceObjects.h"
#include "INVTree.h"
#include "QVBranch.h"
#include "QVTree.h"
#include "QVTreePopulate.h"
#include "dbstrm.h"

namespace {

// Remembers the paths the persistence decorators asked for; stores nothing.
class RecordingStore : public INVTree {
 public:
  // Notes the path and returns null, so a variable that asks finds no stored value. The order of
  // the entries is the order of asking.
  INVBase* getNV(const QVPath& path) override {
    asked.push_back(path.str());
    return nullptr;
  }
  bool restore() override { return false; }
  void flush() override {}
  void save() override {}
  INVBase* add(const QVPath&, QVBase&) override { return nullptr; }
  std::vector<std::string> asked;
};

// A tree of its own, observable like the program's, with a store attached.
class TestTree : public QVTree {
 public:
  // The store is attached in the constructor, before a variable can be added, so that requests
  // made during population are recorded too.
  explicit TestTree(INVTree* store) : QVTree(QVPath(), true) { pNVTree_ = store; }
};

class QVTreePopulateTest : public ::testing::Test {
 protected:
  // Removing a top node takes its subtree along, which the final count of 0 confirms. 0 to 3 are
  // the children of kTop when it is populated at the empty path; 6 and 7 are the other start
  // paths. A test that populates another top id must add it here. The hooks live outside the tree
  // and are withdrawn separately, so that one test's record does not serve the next.
  void TearDown() override {
    for (const char* top : {"0", "1", "2", "3", "6", "7"}) {
      if (tree.exists(QVPath(top))) tree.remove(QVPath(top));
    }
    EXPECT_EQ(tree.nodeCount(), 0);
    EXT631_SetHooks(nullptr);
  }

  // strovel's start-up: the branch at 6, then its descriptors below it.
  void populateExtInterface() {
    // populateQVTree adds the children of the record it is given, not a node for the record
    // itself, so the branch at the start path has to come from the caller.
    tree.add(QVPath("6"), new QVBranch("ExtInterface", 1), false);
    populateQVTree(tree, &EXTINTERFACE_Root, QVPath("6"));
  }

  std::string dump(const char* from) {
    std::ostringstream os;
    tree.dump(os, QVPath(from), 0);
    return os.str();
  }

  // Declared before the tree, which holds a pointer to it: members are destroyed in reverse order,
  // so the store outlives the tree.
  RecordingStore store;
  TestTree tree{&store};
};

// ---- Small trees of engine records --------------------------------------------

uint8_t rowColumn[4] = {10, 11, 12, 13};
// Shared by kSaved and kPlain, and writable: a write through one variable shows in the others and
// lasts into later tests.
uint8_t plainByte = 5;
const QuilUInt8Param kRow = {{QUILTYPE_UInt8ParamTblRowCached, 0, 1}, 255, 0, 1, rowColumn,
                             nullptr, nullptr, nullptr};
// Rows of a table: each row a directory holding the column, whose row is
// the id before its own.
const QuilObject* const kRowChildren[] = {&kRow};
// The number after the header is the highest child index, not the count: 0 here means one child.
const QuilDirectory kRowDirectory = {{QUILTYPE_Directory, QUILOBJ_FLAG_CHILDREN, 0}, 0,
                                     kRowChildren, 7, nullptr, nullptr, nullptr};
const QuilObject* const kArrayRow[] = {&kRowDirectory};
// Highest index 3 gives four rows, all made from the single entry of kArrayRow. In an array the
// child list is not indexed by row, as it is in a directory.
const QuilDirectory kArray = {{QUILTYPE_Array, QUILOBJ_FLAG_CHILDREN, 0}, 3, kArrayRow, 2,
                              nullptr, nullptr, nullptr};
// Both forms of an empty place, a null pointer and the null object. Neither yields a node, so
// kEmpty becomes a directory with 0 children although its highest index is 2.
const QuilObject* const kNulls[] = {nullptr, &QUILOBJ_NullObject, nullptr};
const QuilDirectory kEmpty = {{QUILTYPE_Directory, QUILOBJ_FLAG_CHILDREN, 0}, 2, kNulls, 3,
                              nullptr, nullptr, nullptr};
// The flag 0x80 is what makes the variable ask the store; kPlain, with flags 0 and the same byte
// behind it, does not ask.
const QuilUInt8Param kSaved = {{QUILTYPE_UInt8Param, 0x80, 1}, 255, 0, 4, &plainByte, nullptr,
                               nullptr, nullptr};
const QuilUInt8Param kPlain = {{QUILTYPE_UInt8Param, 0, 1}, 255, 0, 8, &plainByte, nullptr,
                               nullptr, nullptr};
const QuilObject* const kPlainRow[] = {&kPlain};
// Two rows that are leaves themselves, with no directory between. The record is of the plain type,
// so both rows reach the same byte.
const QuilDirectory kPlainArray = {{QUILTYPE_Array, QUILOBJ_FLAG_CHILDREN, 0}, 1, kPlainRow, 9,
                                   nullptr, nullptr, nullptr};
const QuilObject* const kTopChildren[] = {&kArray, &kEmpty, &kSaved, &kPlainArray};
const QuilDirectory kTop = {{QUILTYPE_Directory, QUILOBJ_FLAG_CHILDREN, 0}, 3, kTopChildren, 5,
                            nullptr, nullptr, nullptr};

// A record of type 2, which strovel's build has no wrapper for.
const QuilConst8 kUnknown = {{2, 0, 0}, 0, 0, nullptr};
// The record without a wrapper stands at index 2, with good ones on both sides, so the test can
// tell what was added before the stop from what would have come after.
const QuilObject* const kBrokenChildren[] = {&kSaved, &kEmpty, &kUnknown, &kSaved};
const QuilDirectory kBroken = {{QUILTYPE_Directory, QUILOBJ_FLAG_CHILDREN, 0}, 3, kBrokenChildren,
                               6, nullptr, nullptr, nullptr};

}  // namespace

TEST_F(QVTreePopulateTest, StrovelDescriptorsBecomeTheTreeUnderSix) {
  populateExtInterface();
  const char* expected = R"(Dumping tree from 6
6      I (ExtInterface) dim_=1 tblSize=1 2 children
6.0      I (NoName) QVBase, no data
6.3      I (Directory) dim_=1 tblSize=1 2 children
6.3.1      I (Directory) dim_=1 tblSize=1 4 children
6.3.1.0      I (NoName) QVBase, no data
6.3.1.1      I (NoName) QVBase, no data
6.3.1.2      I (NoName) QVBase, no data
6.3.1.3      I (NoName) QVBase, no data
6.3.5      I (Directory) dim_=1 tblSize=1 3 children
6.3.5.0      I (NoName) QVBase, no data
6.3.5.1      I (Directory) dim_=1 tblSize=1 9 children
6.3.5.1.0      I (Directory) dim_=1 tblSize=1 1 children
6.3.5.1.0.0      I (NoName) QVBase, no data
6.3.5.1.1      I (Directory) dim_=1 tblSize=1 1 children
6.3.5.1.1.0      I (NoName) QVBase, no data
6.3.5.1.2      I (Directory) dim_=1 tblSize=1 1 children
6.3.5.1.2.0      I (NoName) QVBase, no data
6.3.5.1.3      I (Directory) dim_=1 tblSize=1 1 children
6.3.5.1.3.0      I (NoName) QVBase, no data
6.3.5.1.4      I (Directory) dim_=1 tblSize=1 1 children
6.3.5.1.4.0      I (NoName) QVBase, no data
6.3.5.1.5      I (Directory) dim_=1 tblSize=1 1 children
6.3.5.1.5.0      I (NoName) QVBase, no data
6.3.5.1.6      I (Directory) dim_=1 tblSize=1 1 children
6.3.5.1.6.0      I (NoName) QVBase, no data
6.3.5.1.7      I (Directory) dim_=1 tblSize=1 1 children
6.3.5.1.7.0      I (NoName) QVBase, no data
6.3.5.1.15      I (Directory) dim_=1 tblSize=1 1 children
6.3.5.1.15.0      I (NoName) QVBase, no data
6.3.5.2      I (Directory) dim_=1 tblSize=1 1 children
6.3.5.2.15      I (Directory) dim_=1 tblSize=1 2 children
6.3.5.2.15.0      I (NoName) QVBase, no data
6.3.5.2.15.1      S (NoName) QVBase, no data
)";
  EXPECT_EQ(dump("6"), expected);
  // One node for each line of the dump, the branch at 6 included; the root of the tree is not
  // counted.
  EXPECT_EQ(tree.nodeCount(), 33);
  // Nothing of strovel's descriptors is persistent.
  EXPECT_TRUE(store.asked.empty());

  // Which record stands behind each leaf: its size and whether it is
  // writable tell the classes apart.
  struct Leaf {
    const char* path;
    unsigned size;
    QVType type;
    // The expected answer to a write check: 0 where a write is accepted, -1 for a read-only
    // variable.
    int checkSet;
  };
  const Leaf leaves[] = {
      {"6.0", 1, QVTypeInteger, 0},           {"6.3.1.0", 4, QVTypeInteger, 0},
      {"6.3.1.1", 4, QVTypeInteger, -1},      {"6.3.1.2", 1, QVTypeInteger, 0},
      {"6.3.1.3", 1, QVTypeInteger, -1},      {"6.3.5.0", 1, QVTypeInteger, 0},
      {"6.3.5.1.0.0", 4, QVTypeInteger, 0},   {"6.3.5.1.15.0", 4, QVTypeInteger, 0},
      {"6.3.5.2.15.0", 4, QVTypeInteger, 0},  {"6.3.5.2.15.1", 16, QVTypeString, 0},
  };
  for (const Leaf& leaf : leaves) {
    SCOPED_TRACE(leaf.path);
    QVPath path(leaf.path);
    EXPECT_FALSE(tree.isDir(path));
    EXPECT_EQ(tree.size(path), leaf.size);
    EXPECT_EQ(tree.getQV(path).type(), leaf.type);
    if (leaf.type == QVTypeInteger) {
      EXPECT_EQ(tree.checkSet(path, 1), leaf.checkSet);
    } else {
      EXPECT_EQ(tree.checkSet(path, std::string("x")), leaf.checkSet);
    }
  }
  // Ids in the gaps (6.1, 6.3.0, 6.3.5.2.0), just past a run (6.3.5.1.8) and past a directory's
  // last child (6.3.5.1.0.1).
  for (const char* absent : {"6.1", "6.3.0", "6.3.5.1.8", "6.3.5.1.0.1", "6.3.5.2.0"}) {
    EXPECT_FALSE(tree.exists(QVPath(absent))) << absent;
  }
}

TEST_F(QVTreePopulateTest, ArraysDirectoriesAndPersistenceBelowAStartPath) {
  plainByte = 5;  // the write below changes it for the rest of the process
  tree.add(QVPath("7"), new QVBranch("top", 1), false);
  populateQVTree(tree, &kTop, QVPath("7"));
  const char* expected = R"(Dumping tree from 7
7      I (top) dim_=1 tblSize=1 4 children
7.0      I (Directory) dim_=1 tblSize=1 4 children
7.0.0      I (Directory) dim_=1 tblSize=1 1 children
7.0.0.0      I (NoName) QVBase, no data
7.0.1      I (Directory) dim_=1 tblSize=1 1 children
7.0.1.0      I (NoName) QVBase, no data
7.0.2      I (Directory) dim_=1 tblSize=1 1 children
7.0.2.0      I (NoName) QVBase, no data
7.0.3      I (Directory) dim_=1 tblSize=1 1 children
7.0.3.0      I (NoName) QVBase, no data
7.1      I (Directory) dim_=1 tblSize=1 0 children
7.2      I (NoName) QVBase, no data
7.3      I (Directory) dim_=1 tblSize=1 2 children
7.3.0      I (NoName) QVBase, no data
7.3.1      I (NoName) QVBase, no data
)";
  EXPECT_EQ(dump("7"), expected);
  // One shared record, one variable per place, each with its own path.
  for (int row = 0; row < 4; ++row) {
    int value = 0;
    EXPECT_EQ(tree.get(QVPath("7.0." + std::to_string(row) + ".0"), value), 0);
    EXPECT_EQ(value, 10 + row);
  }
  // Written through row 1 and read through row 0: unlike the column above, the rows of a plain
  // record are one byte under two paths.
  EXPECT_EQ(tree.set(QVPath("7.3.1"), 6, true), 0);
  int value = 0;
  EXPECT_EQ(tree.get(QVPath("7.3.0"), value), 0);
  EXPECT_EQ(value, 6);
  // 7.2 is kSaved. The rows at 7.3 use the same byte but carry no flag, so persistence follows the
  // record and not the data.
  EXPECT_EQ(store.asked, std::vector<std::string>{"7.2"});
}

TEST_F(QVTreePopulateTest, EmptyStartPathGivesOneLevelPaths) {
  // With an empty start path the children sit directly below the root, and no branch has to be
  // added first. Their paths must be "0" to "3", without a leading separator.
  populateQVTree(tree, &kTop, QVPath());
  EXPECT_TRUE(tree.isDir(QVPath("0")));
  EXPECT_TRUE(tree.exists(QVPath("0.3.0")));
  EXPECT_TRUE(tree.isDir(QVPath("1")));
  int value = 0;
  EXPECT_EQ(tree.get(QVPath("2"), value), 0);
  // Compared with the variable and not with 5, because another test may have left 6 in it.
  EXPECT_EQ(value, plainByte);
}

TEST_F(QVTreePopulateTest, RecordWithoutWrapperStopsAfterTheVariablesBeforeIt) {
  // The missing wrapper ends in abort(), which would take the whole test program down, so the
  // population runs in a child process with a store and tree of its own. The debug stream is
  // redirected there so that the tree's trace of each add arrives in child.err, where the checks
  // below look for it.
  ChildResult child = runInChild([] {
    RedirectDebugStream("cqv=e");
    RecordingStore childStore;
    TestTree childTree(&childStore);
    childTree.add(QVPath("1"), new QVBranch("top", 1), false);
    populateQVTree(childTree, &kBroken, QVPath("1"));
  });
  EXPECT_EQ(child.signal, SIGABRT);
  // The earlier siblings were added, the later one was not.
  EXPECT_NE(child.err.find("QVTree::add(1.0, "), std::string::npos);
  EXPECT_NE(child.err.find("QVTree::add(1.1, "), std::string::npos);
  EXPECT_EQ(child.err.find("QVTree::add(1.3, "), std::string::npos);
  // The path of the failing record is printed directly before the message, with no space between.
  EXPECT_NE(child.err.find("1.2Object ID = 0x"), std::string::npos);
  EXPECT_NE(child.err.find(">> UNKNOWN <<\n"), std::string::npos);
  EXPECT_NE(child.err.find("+- ASSERTION FAILED "), std::string::npos);
  // The message carries the source position of the assertion, so moving that assertion in
  // QVTreePopulate.cpp changes the text expected here.
  EXPECT_NE(child.err.find("\n0\napps/strovel/src/QVTreePopulate.cpp:132:\n"), std::string::npos)
      << child.err;
}

// ---- The hooks behind 6.3.1 ------------------------------------------------------

namespace {
// What the recording hooks below were asked to do. It outlives a test, so a test clears it before
// it relies on the counts.
struct HookCalls {
  int refresh0 = 0;
  int refresh1 = 0;
  std::vector<uint32_t> words;
  std::vector<uint8_t> bytes;
};
HookCalls hookCalls;

// Four different bytes, so that a one-byte read shows which offset it came from.
uint8_t countRefresh1(uint32_t* word) {
  ++hookCalls.refresh1;
  *word = 0x44332211;
  return 0;
}
// No byte of this word is 0, so a cached word that was not zeroed shows at whichever offset it is
// read.
uint8_t fillRefresh0(uint32_t* word) {
  ++hookCalls.refresh0;
  *word = 0x0A0B0C0D;
  return 0;
}
uint8_t takeWord(uint32_t value) {
  hookCalls.words.push_back(value);
  return 0;
}
uint8_t takeByte(uint8_t value) {
  hookCalls.bytes.push_back(value);
  return 0;
}
// 255 is the refusal; the output byte is left untouched.
uint8_t refuseByte(uint8_t*) { return 255; }
uint8_t readSeven(uint8_t* out) {
  *out = 7;
  return 0;
}

// Reads and writes of 6.3.1 are served; the read of 6.3.1.2 refuses.
const Ext631Hooks kWorkingHooks = {fillRefresh0, takeWord, countRefresh1,
                                   takeByte,     refuseByte, readSeven};
}  // namespace

TEST_F(QVTreePopulateTest, DefaultHooksRefuseWhatNeedsThem) {
  populateExtInterface();
  char out[4] = {9, 9, 9, 9};
  // Away from offset 0 the cached word answers, 0 until a hook filled it.
  EXPECT_EQ(tree.get(QVPath("6.3.1.0"), out, 1, 2), 1u);
  EXPECT_EQ(out[0], 0);
  // At offset 0 the refresh hook is asked first. The default one refuses, and the tree reports
  // that as 0 bytes read, while the integer form of get and the writes below report -1.
  EXPECT_EQ(tree.get(QVPath("6.3.1.0"), out, 1, 0), 0u);
  EXPECT_EQ(tree.get(QVPath("6.3.1.1"), out, 4, 0), 0u);
  EXPECT_EQ(tree.get(QVPath("6.3.1.2"), out, 1, 0), 0u);
  EXPECT_EQ(tree.get(QVPath("6.3.1.3"), out, 1, 0), 0u);
  int value = 0;
  EXPECT_EQ(tree.get(QVPath("6.3.1.0"), value), -1);
  EXPECT_EQ(tree.set(QVPath("6.3.1.0"), 5, true), -1);
  EXPECT_EQ(tree.set(QVPath("6.3.1.2"), 7, true), -1);
}

TEST_F(QVTreePopulateTest, InstalledHooksServeTheFourObjects) {
  populateExtInterface();
  hookCalls = HookCalls();
  EXT631_SetHooks(&kWorkingHooks);

  unsigned char out[4] = {};
  EXPECT_EQ(tree.get(QVPath("6.3.1.1"), reinterpret_cast<char*>(out), 4, 0), 4u);
  uint32_t word;
  std::memcpy(&word, out, sizeof(word));
  EXPECT_EQ(word, 0x44332211u);
  EXPECT_EQ(hookCalls.refresh1, 1);
  // One-byte reads from offset 1 on come from the cached word alone.
  for (unsigned offset = 1; offset < 4; ++offset) {
    EXPECT_EQ(tree.get(QVPath("6.3.1.1"), reinterpret_cast<char*>(out), 1, offset), 1u);
    // The bytes of 0x44332211 lie lowest first in memory, so offset 1 gives 0x22, offset 2 gives
    // 0x33 and offset 3 gives 0x44.
    EXPECT_EQ(out[0], 0x11 * (offset + 1));
  }
  EXPECT_EQ(hookCalls.refresh1, 1);
  // Offset 0 refreshes the word even when one byte is asked for, so a reader going upward from 0
  // gets all its bytes from one refresh.
  EXPECT_EQ(tree.get(QVPath("6.3.1.1"), reinterpret_cast<char*>(out), 1, 0), 1u);
  EXPECT_EQ(hookCalls.refresh1, 2);

  EXPECT_EQ(tree.set(QVPath("6.3.1.0"), 0x01020304, true), 0);
  EXPECT_EQ(hookCalls.words, std::vector<uint32_t>{0x01020304u});
  // The write of 6.3.1.2 reads first; that read is refused, so the write
  // hook is never reached.
  EXPECT_EQ(tree.set(QVPath("6.3.1.2"), 7, true), -1);
  EXPECT_TRUE(hookCalls.bytes.empty());
  int value = 0;
  EXPECT_EQ(tree.get(QVPath("6.3.1.3"), value), 0);
  EXPECT_EQ(value, 7);
  // Read-only: refused before any hook.
  EXPECT_EQ(tree.checkSet(QVPath("6.3.1.3"), 1), -1);
}

// The value functions check the window themselves: a request from a bus
// frame outside the word is refused, never served from beyond it.
TEST_F(QVTreePopulateTest, WordReadsOutsideTheWordAreRefused) {
  hookCalls = HookCalls();
  EXT631_SetHooks(&kWorkingHooks);
  struct Window {
    uint16_t offset;
    uint16_t length;
    uint8_t result;
  };
  // Two shapes are served: the whole word from offset 0, or one byte at offsets 0 to 3. Two bytes
  // at offset 0 are refused although they lie inside the word, as are four bytes from offset 1,
  // which would run past its end, and an empty read.
  const Window windows[] = {
      {0, 1, 0}, {3, 1, 0}, {4, 1, 255}, {200, 1, 255}, {0, 4, 0},
      {0, 2, 255}, {1, 4, 255}, {0, 0, 255},
  };
  for (const Window& w : windows) {
    QuilHandler cursor{};
    cursor.DataOffset = w.offset;
    cursor.length = w.length;
    uint8_t out[4] = {};
    EXPECT_EQ(EXT631_ReadWord0(&cursor, out), w.result) << w.offset << "/" << w.length;
    EXPECT_EQ(EXT631_ReadWord1(&cursor, out), w.result) << w.offset << "/" << w.length;
  }
  QuilHandler shortWrite{};
  // A write has to bring the full width of its object, 4 bytes for the word and 1 for the byte. A
  // shorter one must be refused before the hook sees a value, which the empty lists below confirm.
  shortWrite.segmentLength = 3;
  const uint8_t data[4] = {1, 2, 3, 4};
  EXPECT_EQ(EXT631_WriteWord0(&shortWrite, data), 255);
  shortWrite.segmentLength = 0;
  EXPECT_EQ(EXT631_WriteByte2(&shortWrite, data), 255);
  EXPECT_TRUE(hookCalls.words.empty());
  EXPECT_TRUE(hookCalls.bytes.empty());
}

// Back to start-up: the refusing record in force and both cached words 0,
// whatever the hooks filled them with.
TEST_F(QVTreePopulateTest, ResetPutsTheRefusingHooksBackAndZeroesTheCachedWords) {
  // Both words are filled first by whole reads at offset 0; otherwise the zeros found after the
  // reset would prove nothing.
  EXT631_SetHooks(&kWorkingHooks);
  QuilHandler word{};
  word.length = 4;
  uint8_t out[4] = {};
  ASSERT_EQ(EXT631_ReadWord0(&word, out), 0);
  ASSERT_EQ(EXT631_ReadWord1(&word, out), 0);

  EXT631_Reset();
  // Away from offset 0 a read is served from the cached word alone.
  QuilHandler cachedByte{};
  cachedByte.length = 1;
  for (uint16_t offset = 1; offset < 4; ++offset) {
    cachedByte.DataOffset = offset;
    // Overwritten before each read, so that a 0 afterwards was really written by the read and not
    // left from the one before.
    out[0] = 0xEE;
    EXPECT_EQ(EXT631_ReadWord0(&cachedByte, out), 0);
    EXPECT_EQ(out[0], 0) << "word 0, offset " << offset;
    out[0] = 0xEE;
    EXPECT_EQ(EXT631_ReadWord1(&cachedByte, out), 0);
    EXPECT_EQ(out[0], 0) << "word 1, offset " << offset;
  }
  const uint8_t data[4] = {1, 2, 3, 4};
  QuilHandler write{};
  write.segmentLength = 4;
  QuilHandler readByte{};
  readByte.length = 1;
  // Cleared after the filling reads above, so a count other than 0 at the end means that a hook of
  // kWorkingHooks was still reached after the reset.
  hookCalls = HookCalls();
  // The same cursor that succeeded before the reset: at offset 0 the read needs its hook, and the
  // cached word does not stand in for it.
  EXPECT_EQ(EXT631_ReadWord0(&word, out), 255);
  EXPECT_EQ(EXT631_ReadWord1(&word, out), 255);
  EXPECT_EQ(EXT631_WriteWord0(&write, data), 255);
  EXPECT_EQ(EXT631_WriteByte2(&write, data), 255);
  EXPECT_EQ(EXT631_ReadByte2(&readByte, out), 255);
  EXPECT_EQ(EXT631_ReadByte3(&readByte, out), 255);
  EXPECT_EQ(hookCalls.refresh0 + hookCalls.refresh1, 0);
  EXPECT_TRUE(hookCalls.words.empty() && hookCalls.bytes.empty());
}
