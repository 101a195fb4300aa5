/*
 * Checks QVTree::QVNode, the wrapper around a variable in the tree, and QVNull, which answers
 * where a path leads to no variable. A node takes over the chain it is given, a bare variable or a
 * QVObservable around one, and deletes it when it is destroyed itself, except for the shared null
 * variable. Plain calls on the node reach the variable as row 0, and typed ones first check that
 * the variable has the type asked for; a mismatch aborts. QVNull instead answers with error codes
 * or zeros, logs accesses such as get and set on stderr and leaves the caller's data alone.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "QVBlob.h"
#include "QVBranch.h"
#include "QVInteger.h"
#include "QVNull.h"
#include "QVObservable.h"
#include "QVObserver.h"
#include "QVString.h"
#include "QVTree.h"
#include "QvTestSupport.h"

namespace {
const char* const kNodeFile = "Shared/Sources/qv/src/QVTreeNode.cpp";

// Reads the variable during the call, so the recorded number shows that the new value was stored
// before the notification went out.
class RecordingObserver : public QVObserver {
 public:
  RecordingObserver() : QVObserver("node") {}
  void notify(QVBase& variable) override {
    int value = 0;
    variable.get(value);
    values.push_back(value);
  }
  std::vector<int> values;
};

// Remembers which forms of its operations were reached and with which row.
class ProbeVariable : public QVInteger {
 public:
  // The set and get overrides record the call and then forward to QVInteger, so the value really
  // changes and later reads see it; touch just records. The using lines keep the overloads
  // callable that the overrides would hide.
  ProbeVariable() : QVInteger(0, "probe", 0, 4, 0, 100) {}
  using QVInteger::get;
  using QVInteger::set;
  using QVInteger::touch;
  int set(int value, unsigned index, bool check) override {
    calls.push_back("set(int, " + std::to_string(index) + ")");
    return QVInteger::set(value, index, check);
  }
  unsigned get(char* p, unsigned n, unsigned index, unsigned offset) override {
    calls.push_back("get(bytes, " + std::to_string(index) + ")");
    return QVInteger::get(p, n, index, offset);
  }
  int set(unsigned char* p, unsigned n, unsigned offset) override {
    calls.push_back("set(bytes)");
    return QVInteger::set(p, n, offset);
  }
  void touch(unsigned index) override { calls.push_back("touch(" + std::to_string(index) + ")"); }
  std::vector<std::string> calls;
};

// A variable of no value type.
class Untyped : public QVBase {
 public:
  // Overrides nothing, so what is printed for it comes from QVBase: the letter U and "no data".
  Untyped() : QVBase("untyped") {}
};

// Counts the objects of a chain being destroyed.
class Counted : public QVInteger {
 public:
  // Holds a reference, so the counter has to be declared before the chain and outlive it.
  explicit Counted(int& deletions) : QVInteger(0, "counted", 0, 1, 0, 1), deletions_(deletions) {}
  ~Counted() override { ++deletions_; }

 private:
  int& deletions_;
};

// The stream operator puts the type letter and the name in front of what print writes.
std::string streamed(const QVBase& v) {
  std::ostringstream os;
  os << v;
  return os.str();
}
}  // namespace

TEST(QVNode, PlainFormsReachTheVariableAtRowZero) {
  // The node owns the probe. The pointer is kept to look at the recorded calls and is valid only
  // as long as the node lives.
  ProbeVariable* probe = new ProbeVariable;
  QVTree::QVNode node(probe);
  // The plain form arrives at the override that takes a row, with row 0 filled in.
  EXPECT_EQ(node.set(5, true), 0);
  char byte = 0;
  EXPECT_EQ(node.get(&byte, 1, 0), 1u);
  EXPECT_EQ(byte, 5);
  unsigned char raw[] = {6};
  EXPECT_EQ(node.set(raw, 1, 0), 0);
  node.touch();
  EXPECT_EQ(probe->calls,
            (std::vector<std::string>{"set(int, 0)", "get(bytes, 0)", "set(bytes)", "touch(0)"}));
  int value = 0;
  EXPECT_EQ(node.get(value), 0);
  EXPECT_EQ(value, 6);
  // 6 + 200 = 206 is clamped to the maximum of 100.
  EXPECT_EQ(node.adjust(200, true), 0);
  EXPECT_EQ(node.get(value, 0u), 0);
  EXPECT_EQ(value, 100);
  EXPECT_EQ(node.checkSet(101), -1);
  EXPECT_EQ(node.name(), "probe");
  EXPECT_EQ(streamed(node), " I (probe) = 100 ( min:0, max:100 )");
}

TEST(QVNode, ChangeThroughAnObservableChainIsNotifiedForRowZero) {
  QVTree::QVNode node(new QVObservable(new QVInteger(1, "level", 0, 1, 0, 10)));
  // The node serves as its own parent here, which is enough for a variable with a single row.
  node.init(node);
  RecordingObserver observer;
  node.subscribe(observer, true);
  EXPECT_EQ(node.set(4, true), 0);
  // The value is already 4, so the answer is 1 and the observer hears nothing; one 4 is recorded
  // in all.
  EXPECT_EQ(node.set(4, true), 1);
  EXPECT_EQ(observer.values, std::vector<int>{4});
  // The observer is declared after the node and so is destroyed first. It has to leave the list
  // before that.
  node.unsubscribe(observer);
}

TEST(QVNode, StringsAndBlobsPassTheirCheck) {
  QVTree::QVNode text(new QVString("a", "t", 0, 0, 5));
  EXPECT_EQ(text.set(std::string("b"), true), 0);
  std::string value;
  EXPECT_EQ(text.get(value), 0);
  EXPECT_EQ(value, "b");
  // "toolong" has 7 characters against a maximum of 5, and checkSet passes the refusal on.
  EXPECT_EQ(text.checkSet(std::string("toolong")), -1);
  QVTree::QVNode blob(new QVBlob("", "b", 0, 0, 2));
  // Blobs take the same text calls as strings, with the bytes written as hex digits.
  EXPECT_EQ(blob.set(std::string("0a"), true), 0);
  EXPECT_EQ(blob.get(value, 0u), 0);
  EXPECT_EQ(value, "0a");
}

TEST(QVNode, WritesItsLogLines) {
  CqvCapture capture;
  // Created while the capture runs, but it adds no line of its own: the four lines expected below
  // come from the node's creation, touch, subscribe and unsubscribe.
  QVInteger* variable = new QVInteger(0, "v", 0, 1, 0, 1);
  {
    QVTree::QVNode node(variable);
    RecordingObserver observer;
    node.touch();
    node.subscribe(observer, true);
    node.unsubscribe(observer);
    std::ostringstream created;
    created << "QVTree::QVNode::QVNode(" << static_cast<const void*>(&node)
            << ", pQV = " << static_cast<const void*>(variable) << ")";
    std::vector<std::string> lines = capture.lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], created.str());
    EXPECT_EQ(lines[1], "QVTree::QVNode::touch(0)");
    EXPECT_EQ(lines[2], "QVTree::QVNode::subscribe(QVObserver&, block=1)");
    EXPECT_EQ(lines[3], "QVTree::QVNode::unsubscribe()");
    // Emptied here so that the node's destruction gives the first line read after the block.
    capture.clear();
    std::ostringstream destroyed;
    destroyed << "QVTree::QVNode()::~QVNode(" << static_cast<const void*>(&node) << ")";
    created.str(destroyed.str());
  }
  std::vector<std::string> lines = capture.lines();
  ASSERT_FALSE(lines.empty());
  // rfind with position 0 gives 0 exactly when the line starts with the text. The address after it
  // is not compared.
  EXPECT_EQ(lines[0].rfind("QVTree::QVNode()::~QVNode(", 0), 0u);
}

TEST(QVNode, DeletingTheNodeDeletesTheChainButNeverTheNullVariable) {
  // The count must be exactly 1: the node deletes the observable, which deletes the variable. 0
  // would be a leak, 2 a double deletion.
  int deletions = 0;
  { QVTree::QVNode node(new QVObservable(new Counted(deletions))); }
  EXPECT_EQ(deletions, 1);
  { QVTree::QVNode node(&QVTree::nullQV()); }
  // The null variable is shared, so it must still answer after a node that wrapped it is gone.
  EXPECT_EQ(QVTree::nullQV().name(), "QVNull");
}

TEST(QVNode, ChildIsNullForEmptyOrMissingSlots) {
  QVTree::QVNode node(new QVBranch("b", 1));
  // Slot 0 exists but is empty and 250 lies far beyond the single slot; the caller gets a null
  // pointer for both and must test for it.
  EXPECT_EQ(node.child(0), nullptr);
  EXPECT_EQ(node.child(250), nullptr);
}

TEST(QVNodeDeath, TypedAccessOfAnotherTypeStops) {
  // The node tests the type before it passes the call on, which is why the report names the node's
  // file and not that of QVInteger.
  ChildResult textOnInteger = runInChild([] {
    QVTree::QVNode node(new QVInteger(0, "n", 0, 1, 0, 1));
    node.set(std::string("x"), true);
  });
  EXPECT_EQ(textOnInteger.signal, SIGABRT);
  EXPECT_EQ(withoutLineNumbers(textOnInteger.err),
            plainReport(kNodeFile, "(type() == QVTypeString) || (type() == QVTypeBlob)"));

  ChildResult integerOnText = runInChild([] {
    QVTree::QVNode node(new QVString("", "s", 0, 0, 1));
    node.set(1, true);
  });
  EXPECT_EQ(withoutLineNumbers(integerOnText.err),
            plainReport(kNodeFile, "type() == QVTypeInteger"));

  // Typed reads report more than typed writes: the message streams the whole variable, with its
  // type letter, name and value.
  ChildResult readOfText = runInChild([] {
    QVTree::QVNode node(new QVString("ab", "s", 0, 0, 5));
    int value = 0;
    node.get(value);
  });
  EXPECT_EQ(withoutLineNumbers(readOfText.err),
            messageReport(kNodeFile, "Type should be QVTypeInteger in QV  S (s) = \"ab\"",
                          "type() == QVTypeInteger"));

  ChildResult bytesOfUntyped = runInChild([] {
    QVTree::QVNode node(new Untyped);
    char byte;
    node.get(&byte, 1, 0);
  });
  EXPECT_EQ(withoutLineNumbers(bytesOfUntyped.err),
            messageReport(kNodeFile,
                          "Type should be QVTypeString, QVTypeInteger or QVTypeBlob in QV  U "
                          "(untyped) QVBase, no data",
                          "type() == QVTypeString || type() == QVTypeInteger || type() == "
                          "QVTypeBlob"));
}

TEST(QVDecoratorDeath, NullVariableStops) {
  // The constructor aborts on a null pointer, so code behind a node can rely on a variable being
  // there.
  ChildResult r = runInChild([] { QVTree::QVNode node(nullptr); });
  EXPECT_EQ(r.signal, SIGABRT);
  EXPECT_EQ(withoutLineNumbers(r.err), messageReport("Shared/Sources/qv/src/QVDecorator.cpp",
                                                     "Invalid Pointer:0", "ValidPtr( pQV )"));
}

TEST(QVNull, AnswersEveryAccessHarmlesslyAndLogsIt) {
  // The caller text is what QVNull logs, which need not match the call made: the row form of
  // get(int&) logs the same as the plain one, and maxSize() logs "size()".
  struct Case {
    const char* caller;
    std::function<void(QVNull&)> call;
  };
  // The cases capture these by reference, and the checks after the loop show that the failed reads
  // wrote nothing into them.
  std::string text;
  int value = 0;
  char bytes[4] = {};
  unsigned char raw[4] = {1, 2, 3, 4};
  RecordingObserver observer;
  const Case cases[] = {
      {"init()", [&](QVNull& n) { EXPECT_EQ(n.init(n), -1); }},
      {"get(std::string&)", [&](QVNull& n) { EXPECT_EQ(n.get(text), -1); }},
      {"get(int&)", [&](QVNull& n) { EXPECT_EQ(n.get(value), -1); }},
      {"get(int&)", [&](QVNull& n) { EXPECT_EQ(n.get(value, 0u), -1); }},
      {"get()", [&](QVNull& n) { EXPECT_EQ(n.get(bytes, 4, 0u, 0), 0u); }},
      {"set(int val, bool)", [&](QVNull& n) { EXPECT_EQ(n.set(1, 0u, true), -1); }},
      {"set()", [&](QVNull& n) { EXPECT_EQ(n.set(std::string("x"), true), -1); }},
      {"set(unsigned char *p, unsigned n, unsigned offset=0)",
       [&](QVNull& n) { EXPECT_EQ(n.set(raw, 4, 0u, 0), 0); }},
      {"touch()", [&](QVNull& n) { n.touch(0u); }},
      {"adjust()", [&](QVNull& n) { EXPECT_EQ(n.adjust(1, 0u, true), -1); }},
      {"size()", [&](QVNull& n) { EXPECT_EQ(n.size(0u), 0u); }},
      {"size()", [&](QVNull& n) { EXPECT_EQ(n.maxSize(), 0u); }},
      {"isDir()", [&](QVNull& n) { EXPECT_FALSE(n.isDir()); }},
      {"unsubscribe()", [&](QVNull& n) { n.unsubscribe(observer, 0u); }},
      {"Init()", [&](QVNull& n) { n.Init(nullptr); }},
      {"GetNameStringId()", [&](QVNull& n) { EXPECT_EQ(n.GetNameStringId(nullptr, 1), 0); }},
      {"GetMinValue()", [&](QVNull& n) { EXPECT_EQ(n.GetMinValue(nullptr), 0); }},
      {"GetMaxValue()", [&](QVNull& n) { EXPECT_EQ(n.GetMaxValue(nullptr), 0); }},
      {"GetRenderType()", [&](QVNull& n) { EXPECT_EQ(n.GetRenderType(nullptr), 0); }},
      {"GetDisplayValue()", [&](QVNull& n) { EXPECT_EQ(n.GetDisplayValue(nullptr, 1), 0); }},
  };
  QVNull null;
  for (const Case& c : cases) {
    // GoogleTest allows one stderr capture at a time, so a case must collect its output before the
    // next one starts.
    testing::internal::CaptureStderr();
    c.call(null);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              std::string("An QV at this QVPath does not exist. Caller: ") + c.caller + "\n")
        << c.caller;
  }
  EXPECT_EQ(text, "");
  EXPECT_EQ(value, 0);
  EXPECT_EQ(bytes[0], 0);
}

TEST(QVNull, QuietAnswers) {
  QVNull null;
  RecordingObserver observer;
  // One capture spans the calls up to tblSize and the two flags, since none of them may log.
  testing::internal::CaptureStderr();
  EXPECT_EQ(null.err(), -1);
  EXPECT_EQ(null.err(3u), -1);
  EXPECT_EQ(null.name(), "QVNull");
  // Not blocked, yet no first notification comes, so a subscriber cannot learn from it that the
  // variable is missing.
  null.subscribe(observer, 0u, false);
  EXPECT_EQ(null.type(), QVTypeUndefined);
  EXPECT_EQ(null.dim(), 1u);
  EXPECT_EQ(null.tblSize(), 1u);
  EXPECT_FALSE(null.isIndexed());
  EXPECT_TRUE(null.isReadOnly());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(observer.values.empty());
  std::ostringstream os;
  null.print(os);
  EXPECT_EQ(os.str(), " QVNull, no data");
  // There are two spaces after the name because the operator writes one and the printed text
  // begins with another.
  EXPECT_EQ(streamed(null), " U (QVNull)  QVNull, no data");
}

TEST(QVNullDeath, CheckSetIsNotImplemented) {
  // Unlike set, which answers -1, checkSet ends in QVBase and aborts.
  ChildResult r = runInChild([] { QVNull().checkSet(1, 0u); });
  EXPECT_EQ(r.signal, SIGABRT);
  EXPECT_EQ(withoutLineNumbers(r.err), plainReport("Shared/Sources/qv/QVBase.cpp", "0"));
}
