/*
 * Pins down what a QVBase variable does when its subclass overrides nothing, and which calls stop
 * the process instead. Calls with harmless defaults run directly in the test and are checked by
 * return value or printed text. Calls that stop are listed in a table and run one at a time in a
 * child process, whose signal and error text are then compared. A QVInteger serves as the
 * contrast: it has a real value, yet still meets the base class's row check.
 */
#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "QVBase.h"
#include "QVInteger.h"
#include "QVObserver.h"
#include "QvTestSupport.h"

namespace {
const char* const kBaseFile = "Shared/Sources/qv/QVBase.cpp";

// Overrides nothing.
class BareVariable : public QVBase {
 public:
  BareVariable() : QVBase("bare") {}
};

class NullObserver : public QVObserver {
 public:
  NullObserver() : QVObserver("null") {}
  void notify(QVBase&) override {}
};

// One call that must stop the process: `what` labels a failed expectation, `call` runs on a new
// variable, and `expression` is the condition text expected in the report.
struct DeathCase {
  const char* what;
  std::function<void(QVBase&)> call;
  const char* expression;
};
}  // namespace

TEST(QVBase, DefaultsOfAVariableThatOverridesNothing) {
  BareVariable v;
  EXPECT_EQ(v.checkGet(), 0);
  EXPECT_EQ(v.err(), 0);
  EXPECT_EQ(v.err(0), 0);
  EXPECT_EQ(v.size(), 0u);
  EXPECT_EQ(v.size(0), 0u);
  EXPECT_EQ(v.maxSize(), 0u);
  EXPECT_EQ(v.dim(), 1u);
  EXPECT_EQ(v.tblSize(), 1u);
  EXPECT_FALSE(v.isIndexed());
  EXPECT_FALSE(v.isDir());
  EXPECT_EQ(v.type(), QVTypeUndefined);
  EXPECT_TRUE(v.isReadOnly());
  EXPECT_EQ(v.attributes(), 0);
  EXPECT_EQ(v.name(), "bare");
  EXPECT_EQ(v.init(v), 0);
  unsigned char bytes[1] = {1};
  // Unlike the neighbouring defaults, this one refuses: a raw byte write is reported as -1, in
  // keeping with isReadOnly() being true.
  EXPECT_EQ(v.checkSet(bytes, 1, 0), -1);
  EXPECT_EQ(v.GetNameStringId(nullptr, 3), 0);
  EXPECT_EQ(v.GetMinValue(nullptr), 0);
  EXPECT_EQ(v.GetMaxValue(nullptr), 0);
  EXPECT_EQ(v.GetRenderType(nullptr), 0);
  EXPECT_EQ(v.GetDisplayValue(nullptr, 3), 0);
  // Hooks that do nothing, for any row where no row check applies.
  NullObserver observer;
  v.subscribe(observer, false);
  v.subscribe(observer, 0u, true);
  v.unsubscribe(observer);
  v.unsubscribe(observer, 0u);
  v.unobserved(7);
  v.invalidate();
  v.notifyTimeout(-1);
  v.notifyRemove();
  v.Init(nullptr);

  std::ostringstream printed;
  v.print(printed);
  EXPECT_EQ(printed.str(), "QVBase, no data");
  std::ostringstream streamed;
  streamed << v;
  // The stream operator puts the type letter and the name in front of what print() writes, so the
  // tail here equals the text checked above.
  EXPECT_EQ(streamed.str(), " U (bare) QVBase, no data");
}

TEST(QVBase, StreamOperatorWritesTheTypeLetter) {
  QVInteger integer(3, "volume", 0, 1, 0, 10);
  std::ostringstream os;
  os << integer;
  EXPECT_EQ(os.str(), " I (volume) = 3 ( min:0, max:10 )");
}

TEST(QVBase, DestructorWritesOneLineAfterTheSubclassLines) {
  CqvCapture capture;
  QVBase* v = new BareVariable;
  // The address has to be turned into text before the delete, because the expected line contains
  // it and the pointer is invalid afterwards.
  std::ostringstream address;
  address << static_cast<const void*>(v);
  delete v;
  ASSERT_EQ(capture.lines().size(), 1u);
  EXPECT_EQ(capture.lines()[0], "QVBase::~QVBase(" + address.str() + ")");
}

TEST(QVBaseDeath, UnimplementedOperationsAndNonZeroRowsStop) {
  std::string text;
  int number = 0;
  char bytes[4] = {};
  unsigned char raw[4] = {};
  NullObserver observer;
  // The expected text tells which check stopped the call: "0" for an operation with no
  // implementation, an index comparison for a row other than 0. Row 0 with "0" shows that the row
  // check passed and the plain form stopped. Texts are compared exactly, so "index == 0" and
  // "index==0" are not interchangeable.
  const DeathCase cases[] = {
      {"get string", [&](QVBase& v) { v.get(text); }, "0"},
      {"get int", [&](QVBase& v) { v.get(number); }, "0"},
      {"get bytes", [&](QVBase& v) { v.get(bytes, 1, 0); }, "0"},
      {"set int", [&](QVBase& v) { v.set(1, true); }, "0"},
      {"set string", [&](QVBase& v) { v.set(std::string("x"), true); }, "0"},
      {"set bytes", [&](QVBase& v) { v.set(raw, 1, 0); }, "0"},
      {"touch", [&](QVBase& v) { v.touch(); }, "0"},
      {"adjust", [&](QVBase& v) { v.adjust(1, true); }, "0"},
      {"checkSet int", [&](QVBase& v) { v.checkSet(1); }, "0"},
      {"checkSet string", [&](QVBase& v) { v.checkSet(std::string("x")); }, "0"},
      {"row 0 reaches the plain form", [&](QVBase& v) { v.get(number, 0u); }, "0"},
      {"get string row", [&](QVBase& v) { v.get(text, 1u); }, "index == 0"},
      {"get int row", [&](QVBase& v) { v.get(number, 1u); }, "index == 0"},
      {"get bytes row", [&](QVBase& v) { v.get(bytes, 1, 1, 0); }, "index == 0"},
      {"set int row", [&](QVBase& v) { v.set(1, 1u, true); }, "index==0"},
      {"set string row", [&](QVBase& v) { v.set(std::string("x"), 1u, true); }, "index==0"},
      {"set bytes row", [&](QVBase& v) { v.set(raw, 1, 1, 0); }, "index == 0"},
      {"touch row", [&](QVBase& v) { v.touch(1u); }, "index==0"},
      {"adjust row", [&](QVBase& v) { v.adjust(1, 1u, true); }, "index==0"},
      {"checkSet int row", [&](QVBase& v) { v.checkSet(1, 1u); }, "index==0"},
      {"checkSet string row", [&](QVBase& v) { v.checkSet(std::string("x"), 1u); }, "index==0"},
      {"size row", [&](QVBase& v) { v.size(1u); }, "index==0"},
      {"subscribe row", [&](QVBase& v) { v.subscribe(observer, 1u, false); }, "index == 0"},
      {"unsubscribe row", [&](QVBase& v) { v.unsubscribe(observer, 1u); }, "index == 0"},
      {"err row", [&](QVBase& v) { v.err(1u); }, "index==0"},
  };
  for (const DeathCase& c : cases) {
    // The abort ends only the child, so the loop can go on to the next case.
    ChildResult r = runInChild([&] {
      BareVariable v;
      c.call(v);
    });
    EXPECT_EQ(r.signal, SIGABRT) << c.what;
    EXPECT_EQ(withoutLineNumbers(r.err), plainReport(kBaseFile, c.expression)) << c.what;
  }
}

TEST(QVBaseDeath, ScalarRowOneStopsWhileRowZeroEqualsThePlainForm) {
  QVInteger integer(5, "level", 0, 1, 0, 10);
  int plain = 0;
  int row0 = 0;
  EXPECT_EQ(integer.get(plain), 0);
  EXPECT_EQ(integer.get(row0, 0u), 0);
  EXPECT_EQ(plain, row0);
  // Row 7 is accepted here even on a scalar, whereas get() with row 1 below aborts.
  integer.unobserved(7);
  ChildResult r = runInChild([&] {
    int value = 0;
    integer.get(value, 1u);
  });
  EXPECT_EQ(r.signal, SIGABRT);
  // The report names the QVBase source although the object is a QVInteger, so the row check that
  // fires is the base class's.
  EXPECT_EQ(withoutLineNumbers(r.err), plainReport(kBaseFile, "index == 0"));
}
