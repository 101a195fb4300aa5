/*
 * Checks the value class for tree paths: how text, records and other paths become a list of
 * levels, and how that list is printed, compared, extended and searched for wildcards. A level of
 * 255 is the wildcard, written "i", and 254 marks a token that could not be read. The parsing
 * tests look at the raw levels as well as at validity, because a bad path keeps its readable
 * levels. Cases that must stop the program run in a child process, where the signal and the report
 * on stderr can be examined.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "QVPath.h"
#include "QvTestSupport.h"

namespace {
// Reads the levels through getPath and copies just the first NumLevels of them, so whatever lies
// behind the count cannot influence a comparison.
std::vector<unsigned> levelsOf(const QVPath& path) {
  PATH record;
  path.getPath(record);
  return std::vector<unsigned>(record.levels, record.levels + record.NumLevels);
}

// An invalid text still has expected levels: the bad token becomes 254 and its neighbours stay, as
// in "1..2" giving 1, 254, 2.
struct ParseCase {
  const char* text;
  std::vector<unsigned> levels;
  bool valid;
};
}  // namespace

TEST(QVPath, ParsesTextAsThePathTableGives) {
  // Numbers follow the C prefixes (0x1f is 31, 010 is 8) and keep their low byte: 300 = 256 + 44
  // gives 44, and 4294967553 = 2^32 + 257 gives 1. Thus "-1" ends as 255, the valid wildcard,
  // while "-2" gives the invalid 254. 250 is the highest ordinary level; 251 is stored as read but
  // makes the path invalid.
  const ParseCase cases[] = {
      {"", {}, true},
      {"6.6.4.0", {6, 6, 4, 0}, true},
      {"11.i.2", {11, 255, 2}, true},
      {"i", {255}, true},
      {"I", {254}, false},
      {"1..2", {1, 254, 2}, false},
      {".1", {254, 1}, false},
      {"1.2.", {1, 2, 254}, false},
      {".", {254, 254}, false},
      {"0x1f", {31}, true},
      {"0X1F", {31}, true},
      {"010", {8}, true},
      {"256", {0}, true},
      {"300", {44}, true},
      {"123456789", {21}, true},
      {"4294967553", {1}, true},
      {"000", {0}, true},
      {"-1", {255}, true},
      {"-2", {254}, false},
      {"5a", {254}, false},
      {"a", {254}, false},
      {"0x", {254}, false},
      {"09", {254}, false},
      {" 7", {7}, true},
      {"7 ", {254}, false},
      {"+3", {3}, true},
      {"251", {251}, false},
      {"250", {250}, true},
  };
  for (const ParseCase& c : cases) {
    QVPath fromCString(c.text);
    // Both text constructors must agree, so each case goes through the C string and the
    // std::string form.
    QVPath fromString{std::string(c.text)};
    EXPECT_EQ(levelsOf(fromCString), c.levels) << '"' << c.text << '"';
    EXPECT_EQ(levelsOf(fromString), c.levels) << '"' << c.text << '"';
    EXPECT_EQ(fromCString.isValid(), c.valid) << '"' << c.text << '"';
  }
}

TEST(QVPath, AZeroByteInsideATokenMakesItInvalid) {
  // The literal is split because "\01" in one piece would be read as a single octal escape. The
  // explicit length 5 carries the text past its zero byte, so the first token is '5', 0, '1' and
  // becomes 254, while the 2 after the dot is still read.
  QVPath path(
      std::string("5\0"
                  "1.2",
                  5));
  EXPECT_EQ(levelsOf(path), (std::vector<unsigned>{254, 2}));
}

TEST(QVPath, PrintsDottedDecimalWithWildcardAndInvalidLevelsAsNumbers) {
  EXPECT_EQ(QVPath().str(), "");
  EXPECT_EQ(QVPath("11.i.2").str(), "11.255.2");
  EXPECT_EQ(QVPath("1..2").str(), "1.254.2");
  std::ostringstream os;
  os << QVPath("6.6.4.0");
  EXPECT_EQ(os.str(), "6.6.4.0");
  EXPECT_EQ(theEmptyQVPath.depth(), 0u);
  EXPECT_EQ(theEmptyQVPath.str(), "");
}

TEST(QVPath, BuildsFromRecordsLevelsAndOtherPaths) {
  // A PATH lists its level count first and then the levels.
  QVPath record(PATH{4, {6, 6, 4, 0}});
  EXPECT_EQ(record.str(), "6.6.4.0");
  EXPECT_EQ(QVPath(static_cast<unsigned char>(9)).str(), "9");
  EXPECT_EQ(QVPath(QVPath("1.2"), QVPath("3.i")).str(), "1.2.3.255");
  EXPECT_EQ(QVPath(QVPath("1.2"), 7).str(), "1.2.7");

  QVPath path("1");
  path.pushLevel(2);
  path.append(QVPath("3.4"));
  path.append("5.i");
  EXPECT_EQ(path.str(), "1.2.3.4.5.255");
  // Source and target are the same object here. The append must take only the 6 levels present at
  // the start, giving 12, and the decrement below then leaves 11.
  path.append(path);
  EXPECT_EQ(path.str(), "1.2.3.4.5.255.1.2.3.4.5.255");
  --path;
  EXPECT_EQ(path.depth(), 11u);
}

TEST(QVPath, CopyKeepsTheTextAndAssignmentCopiesTheLevels) {
  QVPath original("3.4");
  // Held across the copy and the assignment to show that neither disturbs the text of the source
  // path.
  const std::string& text = original.str();
  QVPath copy(original);
  EXPECT_EQ(copy.str(), "3.4");
  QVPath assigned("9");
  assigned = original;
  EXPECT_EQ(assigned.str(), "3.4");
  EXPECT_EQ(text, "3.4");
}

TEST(QVPath, ComparesCountsAndLevels) {
  EXPECT_TRUE(QVPath("1.2") == QVPath("1.2"));
  EXPECT_FALSE(QVPath("1.2") == QVPath("1.2.3"));
  EXPECT_FALSE(QVPath("1.2.3") == QVPath("1.2"));
  EXPECT_FALSE(QVPath("1.2") == QVPath("1.3"));
  EXPECT_TRUE(QVPath() == theEmptyQVPath);

  // Bytes behind the count do not take part.
  PATH record{2, {1, 2, 3}};
  EXPECT_FALSE(QVPath("1.2") != record);
  EXPECT_TRUE(QVPath("1.2.3") != record);
  // The count alone has to settle this comparison: 21 is more than the 20 levels a path can hold.
  PATH longer{21, {1, 2}};
  EXPECT_TRUE(QVPath("1.2") != longer);
}

// The wildcard needs an ordinary level somewhere on both sides, so one at either end does not
// count. Neighbouring wildcards do, as in 1.2.i.i.3.
TEST(QVPath, PathIndexedOnlyForAWildcardBetweenTwoLevels) {
  EXPECT_TRUE(QVPath("11.255.2").pathIndexed());
  EXPECT_TRUE(QVPath("1.2.i.i.3").pathIndexed());
  EXPECT_FALSE(QVPath("255.2").pathIndexed());
  EXPECT_FALSE(QVPath("11.255").pathIndexed());
  EXPECT_FALSE(QVPath("i").pathIndexed());
  EXPECT_FALSE(QVPath("1.2.3").pathIndexed());
}

TEST(QVPath, NodeIndicesAreChildSlots) {
  // A slot is the level plus one in a byte: 6 becomes 7, 250 becomes 251, and the wildcard 255
  // wraps round to slot 0.
  unsigned char slots[20] = {};
  EXPECT_EQ(QVPath(PATH{3, {6, 255, 250}}).nodeIndices(slots), 3u);
  EXPECT_EQ(slots[0], 7);
  EXPECT_EQ(slots[1], 0);
  EXPECT_EQ(slots[2], 251);
}

TEST(QVPath, SetIndexFillsWildcardsInOrder) {
  // With fewer indices than wildcards, the later wildcards stay as they are, here the last 255.
  EXPECT_EQ(QVPath("11.i.2.i").setIndex(3).str(), "11.3.2.255");
  EXPECT_EQ(QVPath("11.i.2.i").setIndex(3, 4).str(), "11.3.2.4");
  EXPECT_EQ(QVPath("i.i.i.9").setIndex(1, 2, 3).str(), "1.2.3.9");
  // An index that is itself the wildcard value is not taken for the next one.
  EXPECT_EQ(QVPath("1.i.i").setIndex(255, 7).str(), "1.255.7");
  EXPECT_EQ(QVPath("6.3.7.12.i.0").setIndex(14).str(), "6.3.7.12.14.0");
}

TEST(QVPath, NeverHoldsMoreThanTwentyLevels) {
  QVPath twenty("1.2.3.4.5.6.7.8.9.10.11.12.13.14.15.16.17.18.19.20");
  EXPECT_EQ(twenty.depth(), 20u);
  EXPECT_TRUE(twenty.isValid());

  // One more level, however it comes, leaves 20 levels and an invalid path.
  QVPath pushed(twenty);
  pushed.pushLevel(21);
  QVPath appended(twenty);
  appended.append(QVPath("21.22"));
  QVPath parsed("1.2.3.4.5.6.7.8.9.10.11.12.13.14.15.16.17.18.19.20.21");
  QVPath joined(twenty, twenty);
  // Each path was made by another route to a 21st level. The excess is dropped, and only isValid()
  // tells that something was lost.
  for (const QVPath* path : {&pushed, &appended, &parsed, &joined}) {
    EXPECT_EQ(path->depth(), 20u) << path->str();
    EXPECT_FALSE(path->isValid()) << path->str();
  }
  // 5000 dots separate 5001 empty tokens, so parsing has to stop storing at 20 whatever the length
  // of the text.
  std::string hostile(5000, '.');
  EXPECT_EQ(QVPath(hostile).depth(), 20u);
}

// Records from outside: what the record constructor would stop on is
// refused instead, and the path is left as it was.
TEST(QVPath, FromRecordTakesOnlyWhatTheTreeCanHold) {
  // The count is given apart from the record's own NumLevels. A smaller one takes a prefix, so the
  // 254 behind count 1 in the last case does no harm; a larger one is refused, as is a count of
  // zero or one above 20.
  struct Case {
    PATH record;
    unsigned count;
    const char* made;  // null: refused
  } cases[] = {
      {PATH{3, {6, 3, 5}}, 3, "6.3.5"},
      {PATH{3, {6, 3, 5}}, 2, "6.3"},
      {PATH{2, {2, 255}}, 2, "2.255"},
      {PATH{2, {2, 250}}, 2, "2.250"},
      {PATH{0, {}}, 0, nullptr},
      {PATH{2, {2, 0}}, 3, nullptr},
      {PATH{21, {1}}, 21, nullptr},
      {PATH{2, {2, 251}}, 2, nullptr},
      {PATH{2, {254, 1}}, 2, nullptr},
      {PATH{2, {2, 254}}, 1, "2"},
  };
  for (const Case& c : cases) {
    // Starts with a value that none of the records produces, so a refused record that still
    // altered the path would show.
    QVPath path("9.9");
    EXPECT_EQ(QVPath::fromRecord(c.record, c.count, path), c.made != nullptr) << c.count;
    EXPECT_EQ(path.str(), c.made != nullptr ? c.made : "9.9");
  }
}

TEST(QVPathDeath, InvalidRecordStopsWithItsReport) {
  ChildResult r = runInChild([] { QVPath path(PATH{2, {1, 253}}); });
  EXPECT_EQ(r.signal, SIGABRT);
  EXPECT_EQ(withoutLineNumbers(r.err),
            messageReport("Shared/Sources/qv/QVPath.cpp",
                          "QVPath constructed with a path which is invalid", "isValid()"));
}

TEST(QVPathDeath, RecordWithTooManyLevelsIsInvalid) {
  ChildResult r = runInChild([] { QVPath path(PATH{21, {1}}); });
  EXPECT_EQ(r.signal, SIGABRT);
}

TEST(QVPathDeath, NullTextStopsWithThePointerReport) {
  // The null pointer is typed as const char* to select the C string overload, here and in the
  // append below. The two reports differ in the parameter name they quote, s or subpath.
  ChildResult r = runInChild([] {
    const char* text = nullptr;
    QVPath path(text);
  });
  EXPECT_EQ(r.signal, SIGABRT);
  EXPECT_EQ(withoutLineNumbers(r.err),
            messageReport("Shared/Sources/qv/QVPath.cpp", "Invalid Pointer:0", "ValidPtr( s )"));
  ChildResult append = runInChild([] { QVPath("1").append(static_cast<const char*>(nullptr)); });
  EXPECT_EQ(
      withoutLineNumbers(append.err),
      messageReport("Shared/Sources/qv/QVPath.cpp", "Invalid Pointer:0", "ValidPtr( subpath )"));
}

TEST(QVPathDeath, DecrementingAnEmptyPathStops) {
  ChildResult r = runInChild([] {
    QVPath path;
    --path;
  });
  EXPECT_EQ(r.signal, SIGABRT);
  EXPECT_EQ(withoutLineNumbers(r.err),
            messageReport("Shared/Sources/qv/QVPath.cpp", "operator--: can't decrement empty path",
                          "p_.NumLevels"));
}

TEST(QVPathDeath, SetIndexWithoutWildcardStops) {
  ChildResult r = runInChild([] { QVPath("11.2").setIndex(3); });
  EXPECT_EQ(r.signal, SIGABRT);
  EXPECT_EQ(withoutLineNumbers(r.err),
            messageReport("Shared/Sources/qv/QVPath.cpp",
                          "Instance path 'i' not found in path'11.2'", "found"));
  // The first index has already been filled in when the second finds no wildcard, so the report
  // shows 11.3.2 and not the path as it was given.
  ChildResult second = runInChild([] { QVPath("11.i.2").setIndex(3, 4); });
  EXPECT_EQ(second.signal, SIGABRT);
  EXPECT_NE(second.err.find("Instance path 'i' not found in path'11.3.2'"), std::string::npos);
}
