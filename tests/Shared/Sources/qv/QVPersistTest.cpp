/*
 * Checks that persistent tree variables reach the file store and come back from it. A tree is
 * given a store and then a schema; adding a persistent variable looks up its stored value, and
 * later changes are written to the store under the variable's path. Each stored change also
 * touches one variable in the global tree, which the tests count to tell stored changes from
 * unchanged or refused ones. Table columns are stored whole, under a path whose row level is the
 * wildcard 255.
 */
#include <gtest/gtest.h>

#include <climits>
#include <functional>

#include "NVTreeFfs.h"
#include "QVBlob.h"
#include "QVBranch.h"
#include "QVInteger.h"
#include "QVIntegerTblColumnT.h"
#include "QVString.h"
#include "QVStringTblCol.h"
#include "QVTree.h"
#include "QvTestSupport.h"
#include "TreeTestSupport.h"

namespace {
typedef QVIntegerTblColumnT<int> IntColumn;

// The variable the store touches after each stored change.
const char* const kNvWrite = "12.2";

// Counts the touches of the nvWrite variable in theQVTree.
class NvWriteCounter : public QVObserver {
 public:
  // Branch 12 has to exist before its child 12.2 can be added. The subscription is made blocked,
  // so that it is not itself counted and touches starts at 0.
  NvWriteCounter() : QVObserver("nvWrite counter") {
    theQVTree.add(QVPath("12"), new QVBranch("test", 1), false);
    theQVTree.add(QVPath(kNvWrite), new QVInteger(0, "nvWrite", 0, 1, 0, 1), false);
    theQVTree.subscribe(QVPath(kNvWrite), *this, true);
  }
  // Unsubscribes while the variable still exists, then removes the whole branch from the global
  // tree, so the next test can add 12 again.
  ~NvWriteCounter() override {
    theQVTree.unsubscribe(QVPath(kNvWrite), *this);
    theQVTree.remove(QVPath("12"));
  }
  void notify(QVBase&) override { ++touches; }
  int touches = 0;
};

// A tree with a store on a private file, and the schema the tests use:
// 3 (branch), 3.1 integer, 3.2 string, 3.3 blob, 3.4 a table of 8 rows (3.4.i)
// with an integer column 3.4.i.0 and a string column 3.4.i.1. The leaves and
// columns are persistent.
class PersistentTree {
 public:
  // Only connects tree and store. The schema is added separately, which lets a test prepare a file
  // first or capture what registration prints.
  explicit PersistentTree(const std::string& file)
      : store(QVPath(kNvWrite), file), tree(QVPath(), true) {
    tree.init(&store);
  }
  // Runs before the members are destroyed, so the persistent variables are removed while the store
  // is still there.
  ~PersistentTree() {
    if (tree.exists(QVPath("3"))) tree.remove(QVPath("3"));
  }
  // Parents are added before their children. The last argument of add decides whether a variable
  // is persistent; a stored value, if there is one, replaces the initial value given here during
  // that call.
  void addSchema() {
    tree.add(QVPath("3"), new QVBranch("three", 1), false);
    tree.add(QVPath("3.1"), new QVInteger(11, "count", 0, 4, 0, 100), true);
    tree.add(QVPath("3.2"), new QVString("start", "name", 0, 0, 16), true);
    tree.add(QVPath("3.3"), new QVBlob("00", "blob", 0, 0, 8), true);
    tree.add(QVPath("3.4"), new QVBranch("table", 1), false);
    tree.add(QVPath("3.4.i"), new QVTblEntry(8, "rows"), false);
    tree.add(QVPath("3.4.i.0"), new IntColumn(1, "numbers", 0, 0, 100), true);
    tree.add(QVPath("3.4.i.1"), new QVStringTblCol("-", "labels", 0, 0, 12), true);
  }
  int getInt(const char* path) {
    // Outside the 0 to 100 range of the schema's integers, so a read that delivers nothing cannot
    // pass for a real value.
    int value = -1;
    tree.get(QVPath(path), value);
    return value;
  }
  std::string getText(const char* path) {
    std::string value = "<none>";
    tree.get(QVPath(path), value);
    return value;
  }

  // Declared before the tree, so it is constructed first and destroyed last; the tree holds a
  // pointer to it from init().
  NVTreeFfs store;
  QVTree tree;
};
}  // namespace

TEST(QVPersist, SavedValuesComeBackAtRegistrationQuietly) {
  TempFolder folder;
  const std::string file = folder.file("nvtree.txt");
  NvWriteCounter counter;
  {
    // The inner scope ends the first tree and its store before a second pair opens the same file,
    // so the values can only come from what flush() left there.
    PersistentTree first(file);
    first.addSchema();
    EXPECT_EQ(first.tree.set(QVPath("3.1"), 42, true), 0);
    EXPECT_EQ(first.tree.set(QVPath("3.2"), std::string("two words"), true), 0);
    EXPECT_EQ(first.tree.set(QVPath("3.3"), std::string("0aff"), true), 0);
    EXPECT_EQ(first.tree.set(QVPath("3.4.5.0"), 55, true), 0);
    EXPECT_EQ(first.tree.set(QVPath("3.4.7.1"), std::string("last"), true), 0);
    EXPECT_EQ(counter.touches, 5);
    first.tree.flush();
  }
  // Reset so that the check after addSchema() shows that loading values is not counted as changing
  // them.
  counter.touches = 0;
  PersistentTree second(file);
  second.addSchema();
  EXPECT_EQ(counter.touches, 0);
  EXPECT_EQ(second.getInt("3.1"), 42);
  EXPECT_EQ(second.getText("3.2"), "two words");
  EXPECT_EQ(second.getText("3.3"), "0aff");
  // Setting row 5 stored a column of all 8 rows. The rows nobody set therefore come back as 0 or
  // as empty text, and not as the initial 1 or "-" of the schema.
  EXPECT_EQ(second.getInt("3.4.5.0"), 55);
  EXPECT_EQ(second.getInt("3.4.4.0"), 0);  // stored rows start at 0
  EXPECT_EQ(second.getText("3.4.7.1"), "last");
  EXPECT_EQ(second.getText("3.4.0.1"), "");
}

TEST(QVPersist, WithoutAStoredValueAVariableKeepsItsInitialValue) {
  TempFolder folder;
  NvWriteCounter counter;
  PersistentTree persistent(folder.file("nvtree.txt"));
  persistent.addSchema();
  EXPECT_EQ(persistent.getInt("3.1"), 11);
  EXPECT_EQ(persistent.getText("3.2"), "start");
  EXPECT_EQ(persistent.getInt("3.4.6.0"), 1);
  EXPECT_EQ(persistent.getText("3.4.6.1"), "-");
  // Registration alone creates no entry in the store; the initial value lives in the tree until
  // the first change.
  EXPECT_EQ(persistent.store.getNV(QVPath("3.1")), nullptr);
  EXPECT_EQ(counter.touches, 0);
}

TEST(QVPersist, OnlyChangesAreStoredAndTouchTheNvWriteVariable) {
  TempFolder folder;
  NvWriteCounter counter;
  PersistentTree persistent(folder.file("nvtree.txt"));
  persistent.addSchema();
  QVTree& tree = persistent.tree;
  // The byte equals the current value 11, but it is written at offset 1, which is refused with -1
  // and not reported as unchanged.
  unsigned char sameByte[1] = {11};
  struct Case {
    const char* what;
    int result;
    std::function<int()> call;
  };
  // A result of 1 means the value was already the same and -1 means it was refused. Neither may
  // create a stored entry or touch the counter.
  const Case unchanged[] = {
      {"same integer", 1, [&] { return tree.set(QVPath("3.1"), 11, true); }},
      {"integer out of range", -1, [&] { return tree.set(QVPath("3.1"), 101, true); }},
      {"adjust by nothing", 1, [&] { return tree.adjust(QVPath("3.1"), 0); }},
      {"same text", 1, [&] { return tree.set(QVPath("3.2"), std::string("start"), true); }},
      {"text too long", -1,
       [&] { return tree.set(QVPath("3.2"), std::string("far too long for it"), true); }},
      {"same row value", 1, [&] { return tree.set(QVPath("3.4.3.0"), 1, true); }},
      {"row value out of range", -1, [&] { return tree.set(QVPath("3.4.3.0"), 200, true); }},
      {"byte write at an offset", -1, [&] { return tree.set(QVPath("3.1"), sameByte, 1, 1); }},
  };
  for (const Case& c : unchanged) {
    EXPECT_EQ(c.call(), c.result) << c.what;
    EXPECT_EQ(counter.touches, 0) << c.what;
  }
  for (const char* path : {"3.1", "3.2", "3.4.255.0"}) {
    EXPECT_EQ(persistent.store.getNV(QVPath(path)), nullptr) << path;
  }

  unsigned char byte[1] = {7};
  // The order matters for the values checked below: 3.1 goes from 11 to 14 by the adjust and then
  // to 7 by the byte write, while row 2 goes from 1 to 5.
  const Case changes[] = {
      {"adjust", 0, [&] { return tree.adjust(QVPath("3.1"), 3); }},
      {"byte write", 0, [&] { return tree.set(QVPath("3.1"), byte, 1, 0); }},
      {"row adjust", 0, [&] { return tree.adjust(QVPath("3.4.2.0"), 4); }},
  };
  int touches = 0;
  for (const Case& c : changes) {
    EXPECT_EQ(c.call(), c.result) << c.what;
    EXPECT_EQ(counter.touches, ++touches) << c.what;
  }
  int value = 0;
  persistent.store.getNV(QVPath("3.1"))->get(value);
  EXPECT_EQ(value, 7);
  // The second argument picks the row inside the stored column.
  persistent.store.getNV(QVPath("3.4.255.0"))->get(value, 2);
  EXPECT_EQ(value, 5);
}

TEST(QVPersist, ARowChangeCreatesTheWholeColumnAndStoresOnlyThatRow) {
  TempFolder folder;
  NvWriteCounter counter;
  PersistentTree persistent(folder.file("nvtree.txt"));
  persistent.addSchema();
  persistent.tree.set(QVPath("3.4.3.0"), 30, true);
  persistent.tree.set(QVPath("3.4.5.1"), std::string("five"), true);
  persistent.tree.set(QVPath("3.1"), 12, true);
  persistent.tree.set(QVPath("3.3"), std::string("0a0b"), true);
  EXPECT_EQ(counter.touches, 4);

  // What the stored entry must look like: its type (0 for an integer, 1 for text), its number of
  // rows and its size. A plain variable counts as one row.
  struct Case {
    const char* path;
    int type;
    unsigned rows;
    unsigned size;
  };
  const Case cases[] = {
      {"3.4.255.0", 0, 8, 4}, {"3.4.255.1", 1, 8, 12}, {"3.1", 0, 1, 4}, {"3.3", 1, 1, 4}};
  for (const Case& c : cases) {
    INVBase* nv = persistent.store.getNV(QVPath(c.path));
    ASSERT_NE(nv, nullptr) << c.path;
    EXPECT_EQ(nv->type(), c.type) << c.path;
    EXPECT_EQ(nv->tblSize(), c.rows) << c.path;
    EXPECT_EQ(nv->size(), c.size) << c.path;
  }
  INVBase* numbers = persistent.store.getNV(QVPath("3.4.255.0"));
  for (unsigned row = 0; row < 8; ++row) {
    int value = -1;
    numbers->get(value, row);
    // Only row 3 was changed. The other rows hold 0 in the store although the tree still shows
    // their initial value 1.
    EXPECT_EQ(value, row == 3 ? 30 : 0) << row;
  }
  std::string text;
  persistent.store.getNV(QVPath("3.4.255.1"))->get(text, 5u);
  EXPECT_EQ(text, "five");
  persistent.store.getNV(QVPath("3.4.255.1"))->get(text, 4u);
  EXPECT_EQ(text, "");
}

TEST(QVPersist, ADisabledStoreFollowsChangesButWritesNothing) {
  TempFolder folder;
  const std::string file = folder.file("nvtree.txt");
  NvWriteCounter counter;
  PersistentTree persistent(file);
  persistent.addSchema();
  persistent.tree.set(QVPath("3.1"), 20, true);
  persistent.tree.flush();
  ASSERT_TRUE(fileExists(file));
  const std::string before = readFile(file);

  persistent.tree.disableNV();
  // With the file gone, any write after disabling would bring it back and be noticed.
  ASSERT_EQ(std::remove(file.c_str()), 0);
  EXPECT_EQ(persistent.tree.set(QVPath("3.1"), 21, true), 0);
  // One touch comes from the change before disabling and one from the change after it, so
  // observers are still told.
  EXPECT_EQ(counter.touches, 2);
  int value = 0;
  persistent.store.getNV(QVPath("3.1"))->get(value);
  EXPECT_EQ(value, 21);
  persistent.tree.flush();
  EXPECT_FALSE(fileExists(file));
  EXPECT_EQ(readFile(persistent.store.backupFile()), "");
}

TEST(QVPersist, AStoredValueOfAnotherShapeIsIgnored) {
  TempFolder folder;
  const std::string file = folder.file("nvtree.txt");
  {
    // An older layout: 3.1 was a string, the table had 4 rows.
    NVTreeFfs old(file);
    old.disable();
    QVString text("old text", "old", 0, 0, 16);
    old.set(QVPath("3.1"), text, 0);
    QVTblEntry rows(4, "rows");
    IntColumn column(0, "numbers", 0, 0, 100);
    // The column takes its row count from the entry, so it has to be initialised before row 3 can
    // be set.
    column.init(rows);
    column.set(44, 3u, false);
    old.set(QVPath("3.4.255.0"), column, 3);
    old.flush();
  }
  NvWriteCounter counter;
  PersistentTree persistent(file);
  // Captures around addSchema() only, because stored values are compared with the variables while
  // these are being added.
  testing::internal::CaptureStderr();
  persistent.addSchema();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("QVPersist::init(3.1): the stored value does not fit count"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("QVPersist::init(3.4.255.0): the stored value does not fit numbers"),
            std::string::npos)
      << err;
  // Both variables keep their initial values. Row 3 exists in the 4-row column as well as in the
  // 8-row one, yet its 44 is not taken over: a column fits as a whole or not at all.
  EXPECT_EQ(persistent.getInt("3.1"), 11);
  EXPECT_EQ(persistent.getInt("3.4.3.0"), 1);

  // The first change replaces the old value with one of the new shape.
  EXPECT_EQ(persistent.tree.set(QVPath("3.4.7.0"), 70, true), 0);
  INVBase* numbers = persistent.store.getNV(QVPath("3.4.255.0"));
  EXPECT_EQ(numbers->tblSize(), 8u);
  int value = -1;
  numbers->get(value, 7u);
  EXPECT_EQ(value, 70);
  EXPECT_EQ(persistent.tree.set(QVPath("3.1"), 12, true), 0);
  EXPECT_EQ(persistent.store.getNV(QVPath("3.1"))->type(), 0);
}

TEST(QVPersistDeath, PersistingNeedsAStore) {
  // The tree never gets a store through init(), so adding a persistent variable must stop with a
  // pointer report.
  ChildResult r = runInChild([] {
    QVTree tree(QVPath(), true);
    tree.add(QVPath("3"), new QVInteger(0, "early", 0, 4, 0, 9), true);
  });
  EXPECT_EQ(r.signal, SIGABRT);
  EXPECT_EQ(withoutLineNumbers(r.err), messageReport("Shared/Sources/qv/src/QVPersist.cpp",
                                                     "Invalid Pointer:0", "ValidPtr( pNVTree_ )"));
}
