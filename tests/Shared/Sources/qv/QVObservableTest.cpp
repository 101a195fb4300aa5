/*
 * Checks QVObservable, which wraps a variable and keeps a list of observers for each row. A set or
 * adjust goes to the wrapped variable first; an answer of 0 leads to a notification, 1 or -1 does
 * not. Observers are handed a variable from which they read the new value themselves, and the
 * QVOInteger and QVOString adapters turn that into a plain value. init sizes the lists from the
 * parent's rows, so it must precede the use of rows above 0. Observers are not owned: one still
 * listed must be let go before it is destroyed, or a later notification would reach it.
 */
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <vector>

#include "QVBranch.h"
#include "QVInteger.h"
#include "QVIntegerTblColumnT.h"
#include "QVObservable.h"
#include "QVObserver.h"
#include "QVString.h"
#include "QvTestSupport.h"

namespace {
// Sizes a node as the tree does under a first-level directory of one row.
void initUnderRoot(QVBase& node) {
  // Row counts multiply down the tree, so under this single row a table of 4 has rows 0 to 3.
  QVBranch root("root", 1);
  root.init(root);
  node.init(root);
}

// Records every notification with the integer it could read.
class RecordingObserver : public QVObserver {
 public:
  explicit RecordingObserver(const std::string& name = "recorder") : QVObserver(name) {}
  void notify(QVBase& variable) override {
    // -999 lies outside the values used here, so it marks a notification that brought no readable
    // integer.
    int value = -999;
    errors.push_back(variable.err());
    if (variable.err() == 0 && variable.type() == QVTypeInteger) variable.get(value);
    values.push_back(value);
    // Runs after the recording, so a callback that unsubscribes this or another observer does not
    // disturb what was noted.
    if (onNotify) onNotify();
  }
  void notifyRemove() override { ++removals; }
  std::vector<int> values;
  std::vector<int> errors;
  int removals = 0;
  std::function<void()> onNotify;
};

class RecordingInteger : public QVOInteger {
 public:
  RecordingInteger() : QVOInteger("volumeWatch") {}
  using QVOInteger::notify;
  // Receives the value already read from the variable. The using line keeps the form taking a
  // QVBase visible, through which the notification comes in.
  void notify(int value) override { values.push_back(value); }
  std::vector<int> values;
};

class RecordingString : public QVOString {
 public:
  RecordingString() : QVOString("titleWatch") {}
  using QVOString::notify;
  void notify(std::string value) override { values.push_back(value); }
  std::vector<std::string> values;
};

// A variable whose value is not there yet, remembering the calls it gets.
class PendingInteger : public QVInteger {
 public:
  PendingInteger() : QVInteger(0, "pending", 0, 1, 0, 10) {}
  using QVInteger::subscribe;
  using QVInteger::unobserved;
  // Tells the observable whether there is a value to pass on. While it answers -1, neither
  // subscribing nor touch produces a notification.
  QVError checkGet() override { return present ? 0 : -1; }
  // Counts that the observable passes the subscription on to the variable, which could then start
  // fetching its value.
  void subscribe(QVObserver&, bool) override { ++subscriptions; }
  void unobserved() override { ++unobservedCalls; }
  bool present = false;
  int subscriptions = 0;
  int unobservedCalls = 0;
};

// A column that remembers the rows that lost their last observer.
class WatchedColumn : public QVIntegerTblColumnT<int> {
 public:
  // Holds int values with the full range, so the range check refuses no value in these tests.
  WatchedColumn() : QVIntegerTblColumnT<int>(0, "col", 0, INT_MIN, INT_MAX) {}
  using QVIntegerTblColumnT<int>::unobserved;
  void unobserved(unsigned index) override { unobservedRows.push_back(index); }
  std::vector<unsigned> unobservedRows;
};

// An observable integer initialised as a first-level node.
struct ObservedInteger {
  // The observable takes over the variable and deletes it. Members are initialised in the order
  // declared, so the pointer must stay above the observable that is built from it.
  ObservedInteger() : variable(new QVInteger(7, "volume", 0, 1, 0, 10)), observable(variable) {
    observable.init(observable);
  }
  QVInteger* variable;
  QVObservable observable;
};

// A variable that tells each new subscriber at once, as a command known to
// fail does.
class TellingInteger : public QVInteger {
 public:
  TellingInteger() : QVInteger(0, "telling", 0, 1, 0, 10) {}
  using QVInteger::subscribe;
  // Notifies from inside the subscribe call and ignores the block flag, so the observer can react
  // before the observable has finished subscribing it.
  void subscribe(QVObserver& observer, bool) override { observer.notify(*this); }
};

// An integer column of 4 rows under a table entry, observed.
struct ObservedColumn {
  // The table must be initialised before the observable, which takes its row count from it. With 4
  // rows under a root of one, lists for rows 0 to 3 result.
  ObservedColumn() : column(new WatchedColumn), observable(column) {
    initUnderRoot(table);
    observable.init(table);
  }
  QVTblEntry table{4, "table"};
  WatchedColumn* column;
  QVObservable observable;
};
}  // namespace

TEST(QVObservable, SubscribingNotifiesAtOnceUnlessBlocked) {
  ObservedInteger o;
  RecordingObserver now("now");
  RecordingObserver later("later");
  // The second argument is the block flag: false brings a first notification with the present
  // value 7, true waits for the next change.
  o.observable.subscribe(now, false);
  o.observable.subscribe(later, true);
  EXPECT_EQ(now.values, std::vector<int>{7});
  EXPECT_TRUE(later.values.empty());
  EXPECT_EQ(o.observable.set(8, true), 0);
  EXPECT_EQ(now.values, (std::vector<int>{7, 8}));
  EXPECT_EQ(later.values, std::vector<int>{8});
  o.observable.unsubscribe(now);
  o.observable.unsubscribe(later);
}

TEST(QVObservable, OnlyAcceptedChangesNotifyOncePerChange) {
  ObservedInteger o;
  RecordingObserver observer;
  o.observable.subscribe(observer, true);
  // An equal value, one out of range and a change by 0 are the three cases that must stay silent.
  EXPECT_EQ(o.observable.set(7, true), 1);
  EXPECT_EQ(o.observable.set(11, true), -1);
  EXPECT_EQ(o.observable.adjust(0, true), 1);
  EXPECT_TRUE(observer.values.empty());
  EXPECT_EQ(o.observable.set(3, 0u, true), 0);
  // 3 + 20 = 23 is clamped to 10 and notified. The adjust by 1 after it is clamped to 10 again,
  // answers 1 and stays silent.
  EXPECT_EQ(o.observable.adjust(20, true), 0);
  EXPECT_EQ(o.observable.adjust(1, 0u, true), 1);
  EXPECT_EQ(observer.values, (std::vector<int>{3, 10}));
  // A byte write answers 0 even for an equal value, so it notifies.
  unsigned char bytes[] = {10};
  EXPECT_EQ(o.observable.set(bytes, 1, 0), 0);
  EXPECT_EQ(o.observable.set(bytes, 1, 0u, 0), 0);
  EXPECT_EQ(observer.values, (std::vector<int>{3, 10, 10, 10}));
  o.observable.unsubscribe(observer);
}

TEST(QVObservable, StringChangesReachStringAdapters) {
  QVObservable observable(new QVString("a", "title", 0, 0, 10));
  observable.init(observable);
  RecordingString watcher;
  // The adapter is told at once because the call does not block, so "a" is recorded before the
  // first change.
  observable.subscribe(watcher, false);
  EXPECT_EQ(observable.set(std::string("b"), true), 0);
  EXPECT_EQ(observable.set(std::string("b"), true), 1);
  EXPECT_EQ(watcher.values, (std::vector<std::string>{"a", "b"}));
  observable.unsubscribe(watcher);
}

TEST(QVObservable, DuplicateSubscriptionIsLoggedAndIgnored) {
  CqvCapture capture;
  ObservedInteger o;
  RecordingObserver observer("twice");
  o.observable.subscribe(observer, true);
  o.observable.subscribe(observer, true);
  std::vector<std::string> lines = capture.lines();
  // Both calls write their subscribe line, and the second adds the refusal. The set below then
  // shows that the observer is listed once.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "QVObservable::subscribe(QVObserver&, block=1)");
  EXPECT_EQ(lines[2], "QVObservable: This QV is already subscribed to by \"QVObserver:twice\"");
  o.observable.set(1, true);
  EXPECT_EQ(observer.values.size(), 1u);
  o.observable.unsubscribe(observer);
  o.observable.set(2, true);
  // Still 1 after a second change: one unsubscribe was enough to remove it.
  EXPECT_EQ(observer.values.size(), 1u);
}

TEST(QVObservable, NotificationLogNamesTheVariable) {
  ObservedInteger o;
  RecordingObserver observer;
  o.observable.subscribe(observer, true);
  CqvCapture capture;
  o.observable.set(4, true);
  std::vector<std::string> lines = capture.lines();
  ASSERT_FALSE(lines.empty());
  // The line shows 4 already, so the variable has stored the new value by the time notify writes
  // it.
  EXPECT_EQ(lines[0],
            "QVObservable::notify() - 1 subscriber(s) on  I (volume) = 4 ( min:0, max:10 )");
  o.observable.unsubscribe(observer);
}

TEST(QVObservable, PendingValueGivesNoFirstNotificationAndNoTouch) {
  PendingInteger* variable = new PendingInteger;
  QVObservable observable(variable);
  observable.init(observable);
  RecordingObserver observer;
  // Although not blocked, no first notification comes, because checkGet answers -1.
  observable.subscribe(observer, false);
  EXPECT_EQ(variable->subscriptions, 1);
  EXPECT_TRUE(observer.values.empty());
  observable.touch();
  EXPECT_TRUE(observer.values.empty());
  variable->present = true;
  observable.touch();
  EXPECT_EQ(observer.values, std::vector<int>{0});
  observable.unsubscribe(observer);
  // With its one observer gone, the variable is told that nobody is watching any more.
  EXPECT_EQ(variable->unobservedCalls, 1);
}

TEST(QVObservable, ObserverMayUnsubscribeItselfWhileNotified) {
  ObservedInteger o;
  RecordingObserver first("first");
  RecordingObserver second("second");
  // Removes an entry from the list that is being walked at that moment. The second observer must
  // still get its turn, which a plain loop over the list could miss.
  first.onNotify = [&] { o.observable.unsubscribe(first); };
  o.observable.subscribe(first, true);
  o.observable.subscribe(second, true);
  o.observable.set(1, true);
  EXPECT_EQ(first.values.size(), 1u);
  EXPECT_EQ(second.values.size(), 1u);
  o.observable.set(2, true);
  EXPECT_EQ(first.values.size(), 1u);
  EXPECT_EQ(second.values.size(), 2u);
  o.observable.unsubscribe(second);
}

// An observer told of a change may let go of another (whose owner may then
// be gone): that one is not told any more, this time or later.
TEST(QVObservable, ObserverLetGoOfWhileOthersAreToldIsNotTold) {
  ObservedInteger o;
  RecordingObserver first("first");
  RecordingObserver second("second");
  first.onNotify = [&] { o.observable.unsubscribe(second); };
  o.observable.subscribe(first, true);
  o.observable.subscribe(second, true);
  o.observable.set(1, true);
  // The callback runs again here and unsubscribes an observer that is no longer listed, which must
  // do no harm.
  o.observable.notifyTimeout(-1);
  EXPECT_EQ(first.values.size(), 2u);
  EXPECT_TRUE(second.values.empty());
  o.observable.unsubscribe(first);
}

// A one-shot reader lets go when it is told; told during its own
// subscription, it must not stay listed, or a later change or the removal
// would reach it after its owner has gone.
TEST(QVObservable, ObserverThatLetsGoWhenToldAtSubscriptionIsNotListed) {
  auto* variable = new TellingInteger;
  QVObservable observable(variable);
  observable.init(observable);
  RecordingObserver reader("reader");
  reader.onNotify = [&] { observable.unsubscribe(reader); };
  // Not blocked, yet the count below is 1: the variable tells the reader during the call, the
  // reader lets go, and the observable must not follow with a first notification of its own.
  observable.subscribe(reader, false);
  EXPECT_EQ(reader.values.size(), 1u);
  observable.set(3, true);
  observable.notifyRemove();
  EXPECT_EQ(reader.values.size(), 1u);
  EXPECT_EQ(reader.removals, 0);
}

TEST(QVObservable, ObserverAddedWhileNotifyingWaitsForTheNextChange) {
  ObservedInteger o;
  RecordingObserver first("first");
  RecordingObserver added("added");
  first.onNotify = [&] {
    // Joins the list in the middle of a notification. The change to 1 must pass it by; 2 is the
    // first value it sees.
    o.observable.subscribe(added, true);
    first.onNotify = nullptr;
  };
  o.observable.subscribe(first, true);
  o.observable.set(1, true);
  EXPECT_TRUE(added.values.empty());
  o.observable.set(2, true);
  EXPECT_EQ(added.values, std::vector<int>{2});
  o.observable.unsubscribe(first);
  o.observable.unsubscribe(added);
}

TEST(QVObservable, TimeoutPassesTheNullVariableToRowZero) {
  ObservedInteger o;
  RecordingObserver observer;
  RecordingInteger adapter;
  o.observable.subscribe(observer, true);
  o.observable.subscribe(adapter, true);
  o.observable.notifyTimeout(-1);
  // What is handed over on a timeout answers -1 from err(), so an observer has to look at err()
  // before it reads.
  EXPECT_EQ(observer.errors, std::vector<int>{-1});
  // The adapter drops a notification without a value, so its owner is not called with a made-up
  // number.
  EXPECT_TRUE(adapter.values.empty());
  o.observable.set(5, true);
  EXPECT_EQ(adapter.values, std::vector<int>{5});
  o.observable.unsubscribe(observer);
  o.observable.unsubscribe(adapter);
}

TEST(QVObservable, RowObserversReadTheirRow) {
  ObservedColumn o;
  RecordingObserver row2("row2");
  RecordingObserver row0("row0");
  // The row comes before the block flag, and the same row must be given again to unsubscribe.
  o.observable.subscribe(row2, 2u, true);
  o.observable.subscribe(row0, 0u, true);
  EXPECT_EQ(o.observable.set(42, 2u, true), 0);
  EXPECT_EQ(row2.values, std::vector<int>{42});
  EXPECT_TRUE(row0.values.empty());
  // 42 - 2 = 40 in row 2. The observer of row 0 hears nothing of this.
  EXPECT_EQ(o.observable.adjust(-2, 2u, true), 0);
  EXPECT_EQ(row2.values, (std::vector<int>{42, 40}));
  unsigned char bytes[] = {9};
  EXPECT_EQ(o.observable.set(bytes, 1, 2u, 0), 0);
  EXPECT_EQ(row2.values.back(), 9);
  o.observable.unsubscribe(row2, 2u);
  o.observable.unsubscribe(row0, 0u);
}

TEST(QVObservable, NotifierAnswersTypedReadsForItsRowAndTheRestForRowZero) {
  ObservedColumn o;
  o.observable.set(42, 2u, true);
  // Ties the observable to row 2, so that an observer, which calls get without a row, reads the
  // row that changed.
  QVObservable::QVIndexedNotifier notifier(&o.observable, 2);
  int value = 0;
  EXPECT_EQ(notifier.get(value), 0);
  EXPECT_EQ(value, 42);
  EXPECT_EQ(notifier.err(), 0);
  EXPECT_EQ(notifier.name(), "col");
  unsigned char bytes[4] = {};
  // Here the row given is 0 and is taken as it stands. Row 0 still holds 0, so the first byte is 0
  // and not 42.
  EXPECT_EQ(notifier.get(reinterpret_cast<char*>(bytes), 4, 0u, 0), 4u);
  EXPECT_EQ(bytes[0], 0);
}

TEST(QVObservable, LastObserverOfARowLeavingCallsUnobservedWithTheRow) {
  ObservedColumn o;
  RecordingObserver a("a");
  RecordingObserver b("b");
  o.observable.subscribe(a, 3u, true);
  o.observable.subscribe(b, 3u, true);
  o.observable.unsubscribe(a, 3u);
  // One observer still watches row 3, so the column must not hear of it yet; the call comes when
  // the row's list becomes empty.
  EXPECT_TRUE(o.column->unobservedRows.empty());
  o.observable.unsubscribe(b, 3u);
  EXPECT_EQ(o.column->unobservedRows, std::vector<unsigned>{3});
}

TEST(QVObservable, RemovalTellsEachObserverOncePerRow) {
  ObservedColumn o;
  RecordingObserver both("both");
  RecordingObserver one("one");
  o.observable.subscribe(both, 0u, true);
  o.observable.subscribe(both, 3u, true);
  o.observable.subscribe(one, 1u, true);
  o.observable.notifyRemove();
  // Subscribed to rows 0 and 3, so it is told twice. An observer that frees something on removal
  // has to allow for the repeat.
  EXPECT_EQ(both.removals, 2);
  EXPECT_EQ(one.removals, 1);
}

TEST(QVObservable, ListsFollowTheRowsOfTheParent) {
  QVBranch root("root", 1);
  root.init(root);
  // The entry under test is a table itself, so its lists must cover the rows of all outer rows
  // together and not just its own 2.
  QVTblEntry outer(3, "outer");
  outer.init(root);
  QVObservable observable(new QVTblEntry(2, "inner"));
  observable.init(outer);
  // 3 rows of the parent x 2 rows each: rows 0 to 5 exist.
  RecordingObserver observer;
  observable.subscribe(observer, 5u, true);
  // Row 5 is the last of the six. Its value goes from 0 to 1, which is accepted and so notified.
  EXPECT_EQ(observable.adjust(1, 5u, false), 0);
  EXPECT_EQ(observer.values, std::vector<int>{1});
  observable.unsubscribe(observer, 5u);
}

TEST(QVObservableDeath, NotifyingARowBeyondTheListsStops) {
  ChildResult r = runInChild([] {
    QVTblEntry table(2, "t");
    initUnderRoot(table);
    WatchedColumn* column = new WatchedColumn;
    column->init(table);
    // Not initialised: the lists cover row 0 only.
    QVObservable observable(column);
    unsigned char bytes[] = {1};
    // The column has a row 1 and takes the byte, but the observable has no list for that row, so
    // notify aborts after the store.
    observable.set(bytes, 1, 1u, 0);
  });
  EXPECT_EQ(r.signal, SIGABRT);
  EXPECT_EQ(withoutLineNumbers(r.err), messageReport("Shared/Sources/qv/src/QVObservable.cpp",
                                                     "notify called with an invalid Index",
                                                     "indexedObserverList_.size() > index"));
}

TEST(QVObserver, StreamsWithItsName) {
  RecordingObserver observer("watch");
  std::ostringstream os;
  os << observer;
  EXPECT_EQ(os.str(), "QVObserver:watch");
  RecordingInteger adapter;
  // The name given to the adapter does not reach QVObserver, whose name stays "default"; it
  // appears in the adapter's own log line instead.
  EXPECT_EQ(adapter.name(), "default");
}

TEST(QVObserver, AdaptersLogWhatTheyPassOn) {
  QVInteger variable(6, "v", 0, 1, 0, 10);
  RecordingInteger adapter;
  CqvCapture capture;
  // Called without an observable: the adapter reads the 6 itself, logs it under its own name and
  // passes it to the form taking an int.
  adapter.notify(static_cast<QVBase&>(variable));
  ASSERT_EQ(capture.lines().size(), 1u);
  EXPECT_EQ(capture.lines()[0], "volumeWatch::notify(6)");
  EXPECT_EQ(adapter.values, std::vector<int>{6});
}
