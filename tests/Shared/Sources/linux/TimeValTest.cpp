/*
 * Checks TimeVal's arithmetic, comparison, printing and sleeping against worked values. Results
 * are compared field by field, so a sum with the right total but a full second left in its
 * microseconds fails. The sleep test measures elapsed time with the class's own monotonic clock
 * and uses the count of blocking waits to tell whether a call waited at all.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "ProgramTestUtil.h"
#include "TimeVal.h"

namespace {
std::string text(const TimeVal& value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

struct ArithmeticCase {
  TimeVal left;
  TimeVal right;
  TimeVal expected;
};

// Compares the raw fields instead of using ==, which treats 0 s 1000000 us and 1 s 0 us as equal
// and would hide a missing carry.
void expectFields(const TimeVal& actual, const TimeVal& expected) {
  EXPECT_EQ(actual.tv_sec, expected.tv_sec) << text(actual) << " vs " << text(expected);
  EXPECT_EQ(actual.tv_usec, expected.tv_usec) << text(actual) << " vs " << text(expected);
}
}  // namespace

TEST(TimeValTest, AdditionCarriesWholeSecondsIncludingExactlyOne) {
  const ArithmeticCase cases[] = {
      {{1, 200000}, {2, 300000}, {3, 500000}},
      {{0, 999999}, {0, 1}, {1, 0}},            // exactly 1,000,000 microseconds
      {{0, 500000}, {0, 500000}, {1, 0}},
      {{1, 900000}, {2, 200000}, {4, 100000}},
      {{-1, 500000}, {0, 500000}, {0, 0}},
  };
  for (const ArithmeticCase& c : cases) {
    expectFields(c.left + c.right, c.expected);
    // The compound form works on a copy, so c.left stays as the table gives it, and both operators
    // must give the same fields.
    TimeVal sum = c.left;
    sum += c.right;
    expectFields(sum, c.expected);
  }
}

TEST(TimeValTest, SubtractionBorrowsASecond) {
  // In the last row 0 - 1 microseconds is below zero, so a second is borrowed: 1000000 - 1 =
  // 999999 and 5 - 1 = 4. In the third row -1 s plus 500000 us stands for minus half a second.
  const ArithmeticCase cases[] = {
      {{2, 100000}, {1, 200000}, {0, 900000}},
      {{1, 0}, {1, 0}, {0, 0}},
      {{0, 500000}, {1, 0}, {-1, 500000}},  // negative spans keep 0..999999 microseconds
      {{5, 0}, {0, 1}, {4, 999999}},
  };
  for (const ArithmeticCase& c : cases) expectFields(c.left - c.right, c.expected);
}

TEST(TimeValTest, MultiplicationCarriesSeconds) {
  expectFields(TimeVal(0, 300000) * 4, TimeVal(1, 200000));
  expectFields(TimeVal(0, 250000) * 4, TimeVal(1, 0));
  // 3 * 500000 = 1500000 us carries one second, so 3 * 2 + 1 = 7 s with 500000 us left.
  expectFields(TimeVal(2, 500000) * 3, TimeVal(7, 500000));
  expectFields(TimeVal(0, 10000) * 0, TimeVal(0, 0));
}

TEST(TimeValTest, RatioTruncates) {
  EXPECT_EQ(TimeVal(1, 0) / TimeVal(0, 100000), 10);
  EXPECT_EQ(TimeVal(0, 350000) / TimeVal(0, 100000), 3);
  EXPECT_EQ(TimeVal(0, 99999) / TimeVal(0, 100000), 0);
  EXPECT_EQ(TimeVal(3000, 0) / TimeVal(0, 1), 3000000000LL);  // needs 64 bits
}

TEST(TimeValTest, ComparisonTreatsEqualInstantsAsEqual) {
  // A value that was set with a full second in its microseconds is the same
  // instant as its normalised form.
  TimeVal unnormalised(0, 1000000);
  EXPECT_TRUE(unnormalised == TimeVal(1, 0));
  EXPECT_FALSE(unnormalised < TimeVal(1, 0));
  EXPECT_TRUE(unnormalised >= TimeVal(1, 0));

  EXPECT_TRUE(TimeVal(0, 999999) < TimeVal(1, 0));
  EXPECT_TRUE(TimeVal(1, 0) < TimeVal(1, 1));
  EXPECT_TRUE(TimeVal(2, 0) > TimeVal(1, 999999));
  EXPECT_TRUE(TimeVal(1, 5) <= TimeVal(1, 5));
  EXPECT_TRUE(TimeVal(1, 5) != TimeVal(1, 6));
  EXPECT_FALSE(TimeVal(1, 5) != TimeVal(1, 5));
}

TEST(TimeValTest, PrintsSecondsColonMicroseconds) {
  EXPECT_EQ(text(TimeVal(3, 45)), "3:45");
  EXPECT_EQ(text(TimeVal(0, 0)), "0:0");
  EXPECT_EQ(text(TimeVal(12, 340000)), "12:340000");
}

TEST(TimeValTest, SleepWaitsTheValueAndReturnsAtOnceWhenNegative) {
  // At once: without blocking, which a loaded machine cannot make it do.
  const long blocked = blockedCount();
  // One second back and 999999 us forward is -1 us, the negative value nearest to zero. A check of
  // the seconds field alone is enough to see the sign, as the microseconds are not negative.
  TimeVal(-1, 999999).sleep();
  EXPECT_EQ(blockedCount(), blocked);

  TimeVal before = TimeVal::monotonicNow();
  TimeVal(0, 20000).sleep();
  EXPECT_GE((TimeVal::monotonicNow() - before).totalMicroseconds(), 20000);
  // The negative sleep left the count at this same baseline, so the rise comes after it.
  EXPECT_GT(blockedCount(), blocked);
}

// 4000 seconds is the first value refused. The statement runs in a child process, so the abort
// does not end the test program.
TEST(TimeValDeathTest, SleepOf4000SecondsIsABrokenInvariant) {
  EXPECT_DEATH(TimeVal(4000, 0).sleep(), "value.tv_sec < 4000");
}
