/*
 * Checks the tree that finds variables by dotted path, and the sparse variant that creates and
 * drops its own branches. A path step written i is a wildcard level: one node registered there
 * serves every row, and a lookup turns the numbers standing at such levels into one row number.
 * Parents are added before children, and removing a node takes its subtree and deletes the
 * variables, which is how most tests end. Two tests use the global theQVTree and have to leave it
 * empty for the others. Broken invariants abort the program, so those cases run in child
 * processes.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <sstream>

#include "INVTree.h"
#include "QVBlob.h"
#include "QVBranch.h"
#include "QVInteger.h"
#include "QVIntegerTblColumnT.h"
#include "QVNull.h"
#include "QVString.h"
#include "QVStringTblCol.h"
#include "QVTree.h"
#include "QuilHandler.h"
#include "QvTestSupport.h"
#include "TreeTestSupport.h"

namespace {
// The install hook is a plain function and cannot capture a local variable, so the counter has to
// live here. The test that uses it sets it to 0 first.
int installHandlersCalls = 0;
void countInstall(QVTree&) { ++installHandlersCalls; }
// A stop report names the source file of the failed condition; the death tests compare against
// these paths.
const char* const kTreeFile = "Shared/Sources/qv/src/QVTree.cpp";
const char* const kSparseFile = "Shared/Sources/qv/src/QVSparseTree.cpp";

typedef QVIntegerTblColumnT<int> IntColumn;

QVInteger* integer(const std::string& name, int value = 0) {
  // The variable is handed to a tree, which deletes it on removal. If add refuses it, as the
  // sparse tree does with a duplicate, the caller still owns it.
  return new QVInteger(value, name, 0, 4, -1000, 1000);
}

int readInt(QVTree& tree, const char* path) {
  // The start value lies outside the -1000..1000 that integer() allows, so a failed read cannot
  // pass for a stored value.
  int value = -12345;
  EXPECT_EQ(tree.get(QVPath(path), value), 0) << path;
  return value;
}

// The row counts of a directory, row by row.
std::vector<int> counts(QVTree& tree, const char* path) {
  QVBase& dir = tree.getQV(QVPath(path));
  std::vector<int> result;
  // A directory has as many counts as rows: one for an ordinary branch, several for a table entry
  // or anything below one.
  for (unsigned row = 0; row < dir.tblSize(); ++row) {
    int value = 0;
    dir.get(value, row);
    result.push_back(value);
  }
  return result;
}

// A store that only counts what the tree asks of it.
class CountingStore : public INVTree {
 public:
  INVBase* getNV(const QVPath&) override { return nullptr; }
  // The tree calls this when a store is attached, so the counter shows whether an init took
  // effect.
  bool restore() override {
    ++restores;
    return true;
  }
  void flush() override { ++flushes; }
  void save() override {}
  INVBase* add(const QVPath&, QVBase&) override { return nullptr; }
  int restores = 0;
  int flushes = 0;
};

// 5 (branch) > 5.i (4 rows) > 5.i.2 (integer column).
void addTable(QVTree& tree) {
  // The order is fixed: each add needs its parent in the tree, and the column takes its 4 rows
  // from the entry at 5.i.
  tree.add(QVPath("5"), new QVBranch("five", 1), false);
  tree.add(QVPath("5.i"), new QVTblEntry(4, "rows"), false);
  tree.add(QVPath("5.i.2"), new IntColumn(0, "column", 0, 0, 100), false);
}

// Removes the first-level nodes a test added: a tree does not delete what
// is left in it.
void clearTree(QVTree& tree, std::initializer_list<const char*> roots) {
  // Removing a first-level node takes its whole subtree along, so a count other than 0 afterwards
  // means a root is missing from the list.
  for (const char* root : roots) tree.remove(QVPath(root));
  EXPECT_EQ(tree.nodeCount(), 0);
}

std::string dumped(QVTree& tree, const char* path, int depth) {
  std::ostringstream os;
  tree.dump(os, QVPath(path), depth);
  return os.str();
}
}  // namespace

TEST(QVTree, MissingPathsAnswerWithTheNullVariableAndLog) {
  QVTree tree(QVPath(), true);
  tree.add(QVPath("3"), new QVBranch("three", 1), false);
  std::string text;
  int value = 0;
  char bytes[2] = {};
  unsigned char raw[1] = {1};
  struct Case {
    const char* path;
    const char* caller;
    std::function<void(const QVPath&)> call;
  };
  // The log line names the calling form, so each overload needs its own entry. Typed reads, typed
  // writes and adjust answer -1; the byte forms and size answer 0.
  const Case cases[] = {
      {"3.9", "get(int&)", [&](const QVPath& p) { EXPECT_EQ(tree.get(p, value), -1); }},
      {"20", "get(std::string&)", [&](const QVPath& p) { EXPECT_EQ(tree.get(p, text), -1); }},
      {"4", "get()", [&](const QVPath& p) { EXPECT_EQ(tree.get(p, bytes, 2, 0), 0u); }},
      {"3.1", "set(int val, bool)", [&](const QVPath& p) { EXPECT_EQ(tree.set(p, 1, true), -1); }},
      {"3.1", "set()", [&](const QVPath& p) { EXPECT_EQ(tree.set(p, std::string("x"), true), -1); }},
      {"3.1", "set(unsigned char *p, unsigned n, unsigned offset=0)",
       [&](const QVPath& p) { EXPECT_EQ(tree.set(p, raw, 1, 0), 0); }},
      {"3.1", "adjust()", [&](const QVPath& p) { EXPECT_EQ(tree.adjust(p, 1), -1); }},
      {"3.1", "touch()", [&](const QVPath& p) { tree.touch(p); }},
      {"3.1", "size()", [&](const QVPath& p) { EXPECT_EQ(tree.size(p), 0u); }},
      {"3.1", "isDir()", [&](const QVPath& p) { EXPECT_FALSE(tree.isDir(p)); }},
  };
  for (const Case& c : cases) {
    // Capturing starts anew for each case and the whole text is compared, so a second log line
    // would fail the test as well.
    testing::internal::CaptureStderr();
    c.call(QVPath(c.path));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              std::string("An QV at this QVPath does not exist. Caller: ") + c.caller + "\n")
        << c.caller;
  }
  // Failed reads leave the caller's variables as they were.
  EXPECT_EQ(text, "");
  EXPECT_EQ(value, 0);

  // Looking up a missing path with exists or getIndexedQV is an ordinary question and logs
  // nothing, in contrast to the calls above.
  testing::internal::CaptureStderr();
  EXPECT_FALSE(tree.exists(QVPath("3.1")));
  EXPECT_FALSE(tree.exists(QVPath("200")));
  EXPECT_TRUE(tree.exists(QVPath("3")));
  // Both start at 7, so the checks show that the lookup writes them even when it finds nothing.
  int index = 7;
  int found = 7;
  EXPECT_EQ(&tree.getIndexedQV(QVPath("3.1"), index, found), &QVTree::nullQV());
  EXPECT_EQ(index, 0);
  EXPECT_EQ(found, QVTree::notFound);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  clearTree(tree, {"3"});
}

TEST(QVTree, RowsResolveThroughWildcardLevels) {
  QVTree tree(QVPath(), true);
  addTable(tree);
  struct Case {
    const char* path;
    int found;
    int index;
  };
  const Case cases[] = {
      {"5.3.2", QVTree::foundByRow, 3},    {"5.0.2", QVTree::foundByRow, 0},
      {"5.4.2", QVTree::notFound, 0},      {"5.i.2", QVTree::foundExactly, 0},
      {"5.2.3", QVTree::notFound, 0},      {"5.i", QVTree::foundExactly, 0},
      {"5.1", QVTree::foundByRow, 1},      {"5.1.2.0", QVTree::notFound, 0},
  };
  for (const Case& c : cases) {
    int index = -1;
    int found = -1;
    tree.getIndexedQV(QVPath(c.path), index, found);
    EXPECT_EQ(found, c.found) << c.path;
    EXPECT_EQ(index, c.index) << c.path;
  }
  // getQV answers only for the registered path and gives the null variable for a row path.
  // getQVlocal also resolves the row path and returns the column that all rows share, without
  // saying which row was meant.
  QVBase& column = tree.getQV(QVPath("5.i.2"));
  EXPECT_EQ(column.name(), "column");
  EXPECT_EQ(&tree.getQV(QVPath("5.3.2")), &QVTree::nullQV());
  EXPECT_EQ(&tree.getQVlocal(QVPath("5.3.2")), &column);

  // Row paths reach their row, the registered path row 0.
  EXPECT_EQ(tree.set(QVPath("5.3.2"), 30, true), 0);
  // Both writes reach the same column object but different rows, so neither disturbs the other.
  EXPECT_EQ(tree.set(QVPath("5.i.2"), 10, true), 0);
  EXPECT_EQ(readInt(tree, "5.3.2"), 30);
  EXPECT_EQ(readInt(tree, "5.0.2"), 10);
  EXPECT_EQ(tree.adjust(QVPath("5.3.2"), 5), 0);
  EXPECT_EQ(readInt(tree, "5.3.2"), 35);
  clearTree(tree, {"5"});
}

TEST(QVTree, TwoWildcardLevelsFormOneRowNumber) {
  QVTree tree(QVPath(), true);
  tree.add(QVPath("7"), new QVBranch("seven", 1), false);
  tree.add(QVPath("7.i"), new QVTblEntry(4, "outer"), false);
  tree.add(QVPath("7.i.1"), new QVBranch("middle", 1), false);
  tree.add(QVPath("7.i.1.i"), new QVTblEntry(3, "inner"), false);
  tree.add(QVPath("7.i.1.i.0"), new IntColumn(0, "cell", 0, 0, 100), false);
  // The cell gets 4 * 3 = 12 rows, although the branch between the two tables adds none.
  EXPECT_EQ(tree.getQV(QVPath("7.i.1.i.0")).tblSize(), 12u);
  int index = -1;
  int found = -1;
  tree.getIndexedQV(QVPath("7.2.1.1.0"), index, found);
  EXPECT_EQ(found, QVTree::foundByRow);
  // The first wildcard varies fastest: row = outer + inner * 4. Outer 2 with inner 1 is row 6, and
  // outer 3 with inner 2 is row 11, the last one.
  EXPECT_EQ(index, 2 + 1 * 4);
  tree.getIndexedQV(QVPath("7.3.1.2.0"), index, found);
  EXPECT_EQ(index, 3 + 2 * 4);
  // Each level is held against its own dimension: inner 3 is outside 0..2, so the path is not
  // found and the row is reported as 0.
  tree.getIndexedQV(QVPath("7.2.1.3.0"), index, found);
  EXPECT_EQ(found, QVTree::notFound);
  EXPECT_EQ(index, 0);
  clearTree(tree, {"7"});
}

TEST(QVTree, StringsAndScalarsByPath) {
  QVTree tree(QVPath(), true);
  tree.add(QVPath("2"), new QVBranch("two", 1), false);
  tree.add(QVPath("2.1"), new QVString("abc", "name", 0, 0, 8), false);
  tree.add(QVPath("2.2"), integer("count", 4), false);
  // The blob takes its start value as hexadecimal text, two digits per byte: "0aff" becomes the
  // bytes 0A and FF.
  tree.add(QVPath("2.3"), new QVBlob("0aff", "blob", 0, 0, 4), false);
  std::string text;
  EXPECT_EQ(tree.get(QVPath("2.1"), text), 0);
  EXPECT_EQ(text, "abc");
  // Setting the same text answers 1. The next text has 11 characters against a limit of 8 and is
  // refused, so "abc" is still there for the size check: three characters and the terminating
  // zero.
  EXPECT_EQ(tree.set(QVPath("2.1"), std::string("abc"), true), 1);
  EXPECT_EQ(tree.set(QVPath("2.1"), std::string("toolongtext"), true), -1);
  EXPECT_EQ(tree.checkSet(QVPath("2.1"), std::string("ok")), 0);
  EXPECT_EQ(tree.checkSet(QVPath("2.2"), 2000), -1);
  EXPECT_EQ(tree.size(QVPath("2.1")), 4u);
  char bytes[2] = {};
  EXPECT_EQ(tree.get(QVPath("2.3"), bytes, 2, 0), 2u);
  EXPECT_EQ(bytesToHexString(reinterpret_cast<unsigned char*>(bytes), 2), "0aff");
  EXPECT_TRUE(tree.isDir(QVPath("2")));
  EXPECT_FALSE(tree.isDir(QVPath("2.2")));
  clearTree(tree, {"2"});
}

TEST(QVTree, ParentCountsFollowAddsAndRemoves) {
  QVTree tree(QVPath(), true);
  tree.add(QVPath("4"), new QVBranch("four", 1), false);
  tree.add(QVPath("4.2"), integer("leaf"), false);
  EXPECT_EQ(counts(tree, "4"), std::vector<int>{1});
  // Directories are indexed: a table entry of dim 3 counts 3 in each row.
  tree.add(QVPath("4.1"), new QVTblEntry(3, "table"), false);
  // The leaf counted 1 and the table entry adds its dimension of 3, so the parent shows 4.
  EXPECT_EQ(counts(tree, "4"), std::vector<int>{4});
  tree.add(QVPath("4.1.i"), new QVTblEntry(1, "rows"), false);
  // The parent 4.1 has three rows, and a child of dimension 1 adds 1 to each of them.
  EXPECT_EQ(counts(tree, "4.1"), (std::vector<int>{1, 1, 1}));
  EXPECT_EQ(tree.nodeCount(), 4);

  // A column of dim 2 under a parent of 3 rows: +2 in every row.
  class WideColumn : public IntColumn {
   public:
    // The base column has dimension 1; the override below makes this one weigh 2 in its parent's
    // counts.
    WideColumn() : IntColumn(0, "wide", 0, 0, 1) {}
    unsigned dim() const override { return 2; }
  };
  tree.add(QVPath("4.3"), new QVTblEntry(3, "wide"), false);
  tree.add(QVPath("4.3.5"), new WideColumn, false);
  EXPECT_EQ(counts(tree, "4.3"), (std::vector<int>{2, 2, 2}));
  tree.remove(QVPath("4.3.5"));
  EXPECT_EQ(counts(tree, "4.3"), (std::vector<int>{0, 0, 0}));
  // 4 + 3 for the entry at 4.3 gives 7. The column below that entry changed only the counts of
  // 4.3, not those of the grandparent.
  EXPECT_EQ(counts(tree, "4"), std::vector<int>{7});
  tree.remove(QVPath("4.2"));
  EXPECT_EQ(counts(tree, "4"), std::vector<int>{6});
  // Left are 4, 4.1, 4.1.i and 4.3. A node counts once here, whatever its dimension.
  EXPECT_EQ(tree.nodeCount(), 4);
  clearTree(tree, {"4"});
}

TEST(QVTree, FirstLevelDirectorySizesItselfToOneRow) {
  QVTree tree(QVPath(), false);
  tree.add(QVPath("15"), new QVBranch("far", 1), false);
  EXPECT_EQ(tree.getQV(QVPath("15")).tblSize(), 1u);
  // The parent counts children, not path numbers: one child at 250 gives a count of 1.
  tree.add(QVPath("15.250"), integer("last"), false);
  EXPECT_EQ(readInt(tree, "15"), 1);
  clearTree(tree, {"15"});
}

TEST(QVTree, RemovalIsDeepestFirstAndTellsEveryObserver) {
  QVTree tree(QVPath(), true);
  std::vector<std::string> log;
  tree.add(QVPath("1"), new QVBranch("one", 1), false);
  tree.add(QVPath("1.0"), new QVBranch("a", 1), false);
  // 1.0.4 is added before 1.0.1, but the removal below goes by path number, so 1.0.1 is removed
  // first.
  tree.add(QVPath("1.0.4"), integer("a4"), false);
  tree.add(QVPath("1.0.1"), integer("a1"), false);
  tree.add(QVPath("1.3"), integer("b"), false);
  LoggingObserver one("1", log), a("1.0", log), a4("1.0.4", log), a1("1.0.1", log), b("1.3", log);
  tree.subscribe(QVPath("1"), one, true);
  tree.subscribe(QVPath("1.0"), a, true);
  tree.subscribe(QVPath("1.0.4"), a4, true);
  tree.subscribe(QVPath("1.0.1"), a1, true);
  tree.subscribe(QVPath("1.3"), b, true);
  // Only the removal is of interest, so anything logged while subscribing is dropped.
  log.clear();
  tree.remove(QVPath("1"));
  // Each removal also lowers the parent's count, which its observers hear.
  EXPECT_EQ(log, (std::vector<std::string>{"1.0.1:removed", "1.0:1", "1.0.4:removed", "1.0:0",
                                           "1.0:removed", "1:1", "1.3:removed", "1:0",
                                           "1:removed"}));
  EXPECT_EQ(tree.nodeCount(), 0);
  EXPECT_FALSE(tree.exists(QVPath("1")));
}

TEST(QVTree, ObserversHearChangesByPath) {
  QVTree tree(QVPath(), true);
  std::vector<std::string> log;
  addTable(tree);
  LoggingObserver row3("row3", log), row0("row0", log);
  // With false the observer is called at once with the current value, hence the row3:0 at the
  // start of the log; with true that first call is blocked.
  tree.subscribe(QVPath("5.3.2"), row3, false);
  tree.subscribe(QVPath("5.i.2"), row0, true);
  tree.set(QVPath("5.3.2"), 9, true);
  // The second set stores the same 9, so nobody is told.
  tree.set(QVPath("5.3.2"), 9, true);
  tree.set(QVPath("5.i.2"), 4, true);
  // A touch tells the observer although the value stays 9.
  tree.touch(QVPath("5.3.2"));
  tree.unsubscribe(QVPath("5.3.2"), row3);
  tree.set(QVPath("5.3.2"), 1, true);
  tree.unsubscribe(QVPath("5.i.2"), row0);
  // Each observer hears only its own row: the set through 5.i.2 reaches row 0, and the set to 1
  // after the unsubscribe reaches nobody.
  EXPECT_EQ(log, (std::vector<std::string>{"row3:0", "row3:9", "row0:4", "row3:9"}));
  clearTree(tree, {"5"});
}

TEST(QVTree, DumpsTheTreeOrAPartOfIt) {
  QVTree tree(QVPath(), true);
  // The empty path stands for the whole tree and gets the heading with the node count; any other
  // path gets a heading with its own name.
  EXPECT_EQ(dumped(tree, "", 0), "---- 0 Nodes in tree ----\n\n");
  tree.add(QVPath("2"), new QVBranch("two", 1), false);
  tree.add(QVPath("2.1"), integer("count", 4), false);
  tree.add(QVPath("2.2"), new QVTblEntry(2, "list"), false);
  tree.add(QVPath("2.2.i"), new QVTblEntry(1, "row"), false);
  tree.add(QVPath("2.2.i.0"), new QVStringTblCol("", "label", 0, 0, 8), false);
  // Zero is added last but printed first, since the dump goes by path number and not by order of
  // adding.
  tree.add(QVPath("0"), integer("zero", 1), false);
  const std::string all =
      "---- 6 Nodes in tree ----\n"
      "0      I (zero) = 1 ( min:-1000, max:1000 )\n"
      "2      I (two) dim_=1 tblSize=1 3 children\n"
      "2.1      I (count) = 4 ( min:-1000, max:1000 )\n"
      "2.2      I (list) dim_=2 tblSize=2 1 1 children\n"
      "2.2.255      I (row) dim_=1 tblSize=2 1 1 children\n"
      "2.2.255.0      S (label) ";
  // The column goes on to print its length range and its rows, so only the text up to its name is
  // compared, and then the blank line at the end. Depth 0 on the empty path prints every level. A
  // wildcard step is printed as 255.
  std::string text = dumped(tree, "", 0);
  EXPECT_EQ(text.substr(0, all.size()), all);
  EXPECT_EQ(text.substr(text.size() - 2), "\n\n");

  // Depth 1 prints the node and its children but not the rows below 2.2.
  EXPECT_EQ(dumped(tree, "2", 1),
            "Dumping tree from 2\n"
            "2      I (two) dim_=1 tblSize=1 3 children\n"
            "2.1      I (count) = 4 ( min:-1000, max:1000 )\n"
            "2.2      I (list) dim_=2 tblSize=2 1 1 children\n");
  EXPECT_EQ(dumped(tree, "2", -1), "Dumping tree from 2\n");
  // 2.1 is a leaf, so nothing can be found below it. A missing path gets this one line instead of
  // a heading.
  EXPECT_EQ(dumped(tree, "2.1.0", 0), "2.1.0 not found\n");
  EXPECT_EQ(dumped(tree, "9", 0), "9 not found\n");
  // The root dump passes depth - 1 to the first level.
  EXPECT_EQ(dumped(tree, "", 1),
            "---- 6 Nodes in tree ----\n"
            "0      I (zero) = 1 ( min:-1000, max:1000 )\n"
            "2      I (two) dim_=1 tblSize=1 3 children\n\n");
  clearTree(tree, {"0", "2"});
}

TEST(QVTree, WritesItsLogLines) {
  QVTree tree(QVPath(), false);
  CqvCapture capture;
  QVInteger* variable = integer("logged");
  tree.add(QVPath("3"), variable, false);
  std::vector<std::string> log;
  LoggingObserver observer("o", log);
  tree.subscribe(QVPath("3"), observer, true);
  tree.unsubscribe(QVPath("3"), observer);
  tree.remove(QVPath("3"));
  std::ostringstream added;
  added << "QVTree::add(3, " << static_cast<const void*>(variable) << ", logged)";
  std::vector<std::string> lines = capture.lines();
  // The lines are read by index below, so a wrong number has to end the test here.
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines[0], added.str());
  EXPECT_EQ(lines[2], "QVTree::subscribe(3)");
  EXPECT_EQ(lines[3], "QVTree::QVNode::subscribe(QVObserver&, block=1)");
  EXPECT_EQ(lines[4], "QVTree::unsubscribe(3)");
  EXPECT_EQ(lines[5], "QVTree::QVNode::unsubscribe()");
  EXPECT_EQ(lines[6], "QVTree::remove(3)");
  // The node logs its own address on creation and deletion.
  const std::string created = "QVTree::QVNode::QVNode(";
  // The test never sees the node object, so its address is cut out of the creation line, between
  // the opening bracket and the first comma.
  const std::string nodeAddress =
      lines[1].substr(created.size(), lines[1].find(',') - created.size());
  // The node logs its end before the variable's own line, so remove deletes both.
  EXPECT_EQ(lines[7], "QVTree::QVNode()::~QVNode(" + nodeAddress + ")");
  std::ostringstream variableDeleted;
  variableDeleted << "QVBase::~QVBase(" << static_cast<const void*>(variable) << ")";
  EXPECT_EQ(lines[8], variableDeleted.str());
  // This only tests how the line begins: another QVBase destructor follows the variable's, and its
  // address is not compared.
  EXPECT_EQ(lines[9].rfind("QVBase::~QVBase(", 0), 0u);
}

TEST(QVTree, InitAttachesTheFirstStoreOnly) {
  QVTree tree(QVPath(), true);
  CountingStore first;
  CountingStore second;
  // Installing hooks returns the ones that were in place. They are put back after the two init
  // calls, so later tests run with the program's own hooks.
  const QVTreeHooks programHooks = QVTree_InstallHooks({countInstall});
  installHandlersCalls = 0;
  tree.init(&first);
  // The second init changes nothing: its store is not restored and the install hook does not run
  // again.
  tree.init(&second);
  QVTree_InstallHooks(programHooks);
  EXPECT_EQ(first.restores, 1);
  EXPECT_EQ(second.restores, 0);
  EXPECT_EQ(installHandlersCalls, 1);
  tree.flush();
  EXPECT_EQ(first.flushes, 1);
  // A disabled store no longer gets the tree's flush, so its count stays at 1 from the flush
  // before.
  tree.disableNV();
  tree.flush();
  EXPECT_EQ(first.flushes, 1);
  EXPECT_FALSE(first.enabled());
}

// theQVTree back to start-up: no variable, no node and no store, so the next
// init attaches and restores its store and a forgotten path can be added
// again. What it forgot is not deleted: whoever still holds it may use it.
TEST(QVTree, ResetForgetsEveryVariableAndTheStore) {
  // theQVTree is shared by the whole test program. Init attaches only a first store, so a store
  // left attached earlier would keep this one out.
  QVTree_Reset();
  CountingStore before;
  theQVTree.init(&before);
  // The pointers are kept because the tree forgets these objects on reset without deleting them.
  const std::vector<QVBase*> nodes = {theQVTree.add(QVPath("12"), new QVBranch("twelve", 1), false),
                                      theQVTree.add(QVPath("12.1"), integer("one", 1), false),
                                      theQVTree.add(QVPath("13"), integer("thirteen", 13), false)};
  ASSERT_EQ(theQVTree.nodeCount(), 3);

  QVTree_Reset();
  EXPECT_EQ(theQVTree.nodeCount(), 0);
  for (const char* path : {"12", "12.1", "13"}) {
    ASSERT_FALSE(theQVTree.exists(QVPath(path))) << path;
  }
  CountingStore after;
  // This init restores its store, which it would not do if the first store were still attached.
  theQVTree.init(&after);
  EXPECT_EQ(after.restores, 1);
  // Path 13 is free again. The new variable holds 7 while the forgotten one still reads 13 below,
  // so the two share nothing.
  theQVTree.add(QVPath("13"), integer("again", 7), false);
  EXPECT_EQ(readInt(theQVTree, "13"), 7);
  int kept = 0;
  EXPECT_EQ(nodes[2]->get(kept), 0);
  EXPECT_EQ(kept, 13);

  // This variable is still in the tree, so remove deletes it; a reset would only forget it.
  theQVTree.remove(QVPath("13"));
  // The store is a local variable, so the global tree has to let go of it before the test ends.
  QVTree_Reset();
  // After the reset nobody else owns the first three, so the test deletes them itself.
  for (QVBase* node : nodes) delete node;
}

TEST(QVTree, BusCallbacksReachOnlyTheExactPath) {
  class Invalidated : public QVInteger {
   public:
    // The counter is held by reference, so it has to outlive the variable; the test removes the
    // branch before its counter goes out of scope.
    explicit Invalidated(int& count) : QVInteger(1, "remote", 0, 4, 0, 9), count_(count) {}
    void invalidate() override { ++count_; }

   private:
    int& count_;
  };
  int invalidations = 0;
  std::vector<std::string> log;
  LoggingObserver observer("bus", log);
  // The callbacks are static and get only a cursor with a path, so they can look only in the
  // global tree.
  theQVTree.add(QVPath("11"), new QVBranch("bus", 1), false);
  theQVTree.add(QVPath("11.7"), new Invalidated(invalidations), false);
  theQVTree.add(QVPath("11.8"), new QVTblEntry(2, "rows"), false);
  theQVTree.add(QVPath("11.8.i"), new QVTblEntry(1, "row"), false);
  theQVTree.subscribe(QVPath("11.7"), observer, true);

  QuilHandler cursor = {};
  // A path is given as its length followed by its steps, so {2, {11, 7}} is 11.7. The length and
  // the steps are tested separately: the last case has good steps but a length of 21.
  const struct {
    PATH path;
    int timeouts;
    int invalidations;
  } cases[] = {
      {{2, {11, 7}}, 1, 1},
      {{2, {11, 9}}, 0, 0},    // nothing there
      {{3, {11, 8, 1}}, 0, 0},  // a row, not a registered path
      {{0, {}}, 0, 0},
      {{2, {11, 254}}, 0, 0},   // not a path of the tree
      {{21, {11, 7}}, 0, 0},    // longer than any path
  };
  for (const auto& c : cases) {
    log.clear();
    invalidations = 0;
    cursor.path = c.path;
    testing::internal::CaptureStderr();
    // Both callbacks answer 1 whether or not the path leads anywhere, and a path without a
    // variable logs nothing.
    EXPECT_EQ(QVTree::onBusTimeout(&cursor), 1);
    EXPECT_EQ(QVTree::onBusInvalidate(&cursor), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // One entry for two callbacks: the timeout reaches the observer as an error, while the
    // invalidate goes to the variable without telling the observer.
    EXPECT_EQ(log.size(), static_cast<std::size_t>(c.timeouts));
    if (c.timeouts) {
      EXPECT_EQ(log[0], "bus:error");
    }
    EXPECT_EQ(invalidations, c.invalidations);
  }
  theQVTree.unsubscribe(QVPath("11.7"), observer);
  theQVTree.remove(QVPath("11"));
}

TEST(QVSparseTree, CreatesAndDropsBranchesAsNeeded) {
  QVSparseTree tree;
  QVInteger* leaf = integer("leaf", 3);
  // One add makes three nodes: branches for 3 and 3.1, then the leaf. A branch made this way is
  // named after its path.
  EXPECT_NE(tree.add(QVPath("3.1.4"), leaf, true), nullptr);
  EXPECT_TRUE(tree.isDir(QVPath("3")));
  EXPECT_EQ(tree.getQV(QVPath("3.1")).name(), "3.1");
  EXPECT_EQ(tree.nodeCount(), 3);
  QVInteger* again = integer("again");
  // A duplicate is answered with null here, whereas QVTree stops the program. The refused variable
  // still belongs to the caller, hence the delete.
  EXPECT_EQ(tree.add(QVPath("3.1.4"), again, false), nullptr);
  delete again;
  tree.add(QVPath("3.1.5"), integer("sibling"), false);
  tree.remove(QVPath("3.1.4"));
  EXPECT_TRUE(tree.exists(QVPath("3.1")));
  // The sibling 3.1.5 still counts as a child, so the branch stays.
  EXPECT_EQ(readInt(tree, "3.1"), 1);
  // With the last leaf gone, 3.1 is empty and dropped, which empties 3 and drops it as well.
  tree.remove(QVPath("3.1.5"));
  EXPECT_FALSE(tree.exists(QVPath("3.1")));
  EXPECT_FALSE(tree.exists(QVPath("3")));
  EXPECT_EQ(tree.nodeCount(), 0);
}

TEST(BytesToHexString, TwoLowerCaseDigitsPerByte) {
  const unsigned char bytes[] = {0x0A, 0xFF, 0x00, 0x9c};
  EXPECT_EQ(bytesToHexString(bytes, 0), "");
  // A zero byte still gives two digits, so the text is twice as long as the input.
  EXPECT_EQ(bytesToHexString(bytes + 2, 1), "00");
  EXPECT_EQ(bytesToHexString(bytes, 2), "0aff");
  EXPECT_EQ(bytesToHexString(bytes, 4), "0aff009c");
}

// Each broken invariant stops the program with its own report.
TEST(QVTreeDeath, ImpossibleAddsAndRemovesStop) {
  struct Case {
    const char* file;
    const char* message;  // null: a plain assertion
    const char* condition;
    std::function<void(QVTree&)> call;
  };
  // Reports number child slots one above the path step: path 5 is index 6 and path 3.1 is index 2.
  // The condition is the text of the asserted expression after macro expansion, which is why NULL
  // appears as __null. The cases rely on the tree built in the loop below: the table at 5 and a
  // string at 3.1.
  const Case cases[] = {
      {kTreeFile, "Can't add duplicate root child at index 6", "rootChildren_[index] == __null",
       [](QVTree& t) { t.add(QVPath("5"), integer("again"), false); }},
      {kTreeFile, "qvPath 6.1 doesn't have a parent", "0",
       [](QVTree& t) { t.add(QVPath("6.1"), integer("orphan"), false); }},
      {kTreeFile, "qvPath 40.1 doesn't have a parent", "0",
       [](QVTree& t) { t.add(QVPath("40.1"), integer("orphan"), false); }},
      {kTreeFile, "qvPath 5.7 can't be added because an indexed version 'X.k' exists", "0",
       [](QVTree& t) { t.add(QVPath("5.7"), integer("beside"), false); }},
      {kTreeFile, "qvPath 5.255.3 can't add non-indexed node in indexed table", "0",
       [](QVTree& t) { t.add(QVPath("5.i.3"), integer("plain"), false); }},
      {kTreeFile, "Can't add an indexed node if a non-indexed one exists at path 3.255",
       "node->children_[i] == __null",
       [](QVTree& t) { t.add(QVPath("3.i"), new QVTblEntry(2, "rows"), false); }},
      {kTreeFile, "Can't add duplicate child at index 2", "parent->children_[ index ] == __null",
       [](QVTree& t) { t.add(QVPath("3.1"), integer("again"), false); }},
      {kTreeFile, "Adding at an invalidPath:3.254", "qvPath.isValid()",
       [](QVTree& t) { t.add(QVPath("3.254"), integer("bad"), false); }},
      {kTreeFile, "cannot enter empty path", "qvPath.str().length() > 0",
       [](QVTree& t) { t.add(QVPath(), integer("none"), false); }},
      {"Shared/Sources/qv/src/QVDecorator.cpp", "Invalid Pointer:0", "ValidPtr( pQV )",
       [](QVTree& t) { t.add(QVPath("3.2"), nullptr, false); }},
      {kTreeFile, "qvPath 3.9 not found in QVTree; cannot delete", "node",
       [](QVTree& t) { t.remove(QVPath("3.9")); }},
      {kTreeFile, "qvPath 12 not found in QVTree; cannot delete", "node",
       [](QVTree& t) { t.remove(QVPath("12")); }},
      {kTreeFile, "QV added w/ 'i' must be removed w/ 'i'", "!child->isIndexed() || wildcardsUsed",
       [](QVTree& t) { t.remove(QVPath("5.2.2")); }},
      {kTreeFile, "remove_: access at an invalidPath:5.254", "qvPath.isValid()",
       [](QVTree& t) { t.remove(QVPath("5.254")); }},
      {kTreeFile, "cannot look up empty path", "qvPath.str().length() > 0",
       [](QVTree& t) { t.remove(QVPath()); }},
      {kTreeFile, "Can't subscribe to non-existent node 5.4.2", "result != notFound",
       [](QVTree& t) {
         std::vector<std::string> log;
         LoggingObserver observer("o", log);
         t.subscribe(QVPath("5.4.2"), observer, true);
       }},
      {kTreeFile, "getIndexedQV: access at an invalidPath:5.254", "qvPath.isValid()",
       [](QVTree& t) {
         // The value needs no start value, because the lookup stops on the bad path before
         // anything could read it.
         int value;
         t.get(QVPath("5.254"), value);
       }},
      {kTreeFile, "cannot look up empty path", "qvPath.str().length() > 0",
       [](QVTree& t) { t.getQV(QVPath()); }},
      {kTreeFile, "getQVlocal: access at an invalidPath:5.254", "qvPath.isValid()",
       [](QVTree& t) { t.getQVlocal(QVPath("5.254")); }},
      {"Shared/Sources/qv/src/QVTreeInit.cpp", "QVTree::init: received NULL QVTree::init",
       "pNVTree != __null", [](QVTree& t) { t.init(nullptr); }},
      {kTreeFile, "Invalid Pointer:0", "ValidPtr( pNVTree_ )", [](QVTree& t) { t.disableNV(); }},
      {"Shared/Sources/qv/src/QVTreeNode.cpp", nullptr, "type() == QVTypeInteger",
       [](QVTree& t) { t.set(QVPath("3.1"), 4, true); }},
  };
  for (const Case& c : cases) {
    // Each case aborts, so it gets a process and a tree of its own; nothing has to be cleared
    // afterwards.
    ChildResult r = runInChild([&c] {
      QVTree tree(QVPath(), true);
      addTable(tree);
      tree.add(QVPath("3"), new QVBranch("three", 1), false);
      tree.add(QVPath("3.1"), new QVString("", "text", 0, 0, 4), false);
      c.call(tree);
    });
    EXPECT_EQ(r.signal, SIGABRT) << c.condition;
    // Comparing without line numbers keeps the expected reports valid when lines move in the
    // sources.
    const std::string expected = c.message ? messageReport(c.file, c.message, c.condition)
                                           : plainReport(c.file, c.condition);
    EXPECT_EQ(withoutLineNumbers(r.err), expected) << c.condition;
  }
}

TEST(QVSparseTreeDeath, RefusesIndexedAndImpossiblePaths) {
  struct Case {
    const char* message;
    const char* condition;
    std::function<void(QVSparseTree&)> call;
  };
  // The sparse tree refuses wildcard paths outright, both for add and for remove, and takes only
  // leaves for removal, since branches go by themselves. A missing leaf is recognised by the error
  // state of the variable that the lookup returns.
  const Case cases[] = {
      {"add: access at an invalidPath: 3.254", "qvPath.isValid()",
       [](QVSparseTree& t) { t.add(QVPath("3.254"), integer("bad"), false); }},
      {"add: may not add an indexed path 3.255.1", "(qvPath.pathIndexed() == false)",
       [](QVSparseTree& t) { t.add(QVPath("3.i.1"), integer("bad"), false); }},
      {"add: cannot look up empty path", "qvPath.depth() > 0",
       [](QVSparseTree& t) { t.add(QVPath(), integer("bad"), false); }},
      {"remove: access at an invalidPath:3.254", "qvPath.isValid()",
       [](QVSparseTree& t) { t.remove(QVPath("3.254")); }},
      {"remove: may not remove an indexed path 3.255.1", "qvPath.pathIndexed() == false",
       [](QVSparseTree& t) { t.remove(QVPath("3.i.1")); }},
      {"remove: cannot look up empty path", "qvPath.depth() > 0",
       [](QVSparseTree& t) { t.remove(QVPath()); }},
      {"removeAtPath: invalid qv node", "qv.err() == 0",
       [](QVSparseTree& t) { t.remove(QVPath("3.1.9")); }},
      {"removeAtPath: path must be a leaf node", "qv.isDir() == false",
       [](QVSparseTree& t) { t.remove(QVPath("3.1")); }},
  };
  for (const Case& c : cases) {
    ChildResult r = runInChild([&c] {
      QVSparseTree tree;
      // This add also creates 3 and 3.1, which gives the last case a directory to remove and the
      // one before it a parent without a child 9.
      tree.add(QVPath("3.1.4"), integer("leaf"), false);
      c.call(tree);
    });
    EXPECT_EQ(r.signal, SIGABRT) << c.condition;
    EXPECT_EQ(withoutLineNumbers(r.err), messageReport(kSparseFile, c.message, c.condition))
        << c.condition;
  }
}
