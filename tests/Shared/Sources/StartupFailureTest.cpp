// The plain start-up line: a whole decimal number or a refusal that names
// the option and its value and ends the program with status 1.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "ChildProcess.h"
#include "FatalReport.h"
#include "StartupFailure.h"

namespace {

TEST(StartupFailure, WholeNumbersOnly) {
  struct Case {
    const char* text;
    bool read;
    long value;
  } cases[] = {
      {"9620", true, 9620}, {"-1", true, -1},   {"+7", true, 7},
      {"0", true, 0},       {"abc", false, 0},  {"", false, 0},
      {"12abc", false, 0},  {" 12", false, 0},  {"12 ", false, 0},
      {"1.5", false, 0},    {"0x10", false, 0}, {"99999999999999999999", false, 0},
  };
  for (const Case& c : cases) {
    long value = 0;
    EXPECT_EQ(c.read, readWholeNumber(c.text, value)) << '"' << c.text << '"';
    EXPECT_EQ(c.value, value) << '"' << c.text << '"';
  }
}

TEST(StartupFailure, AValueThatDoesNotReadEndsTheProgramWithOneLine) {
  ChildResult r = runInChild([] {
    setProgramName("/opt/bin/strovel");
    optionNumber("bqioPort", "abc");
  });
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(1, r.exitStatus);
  EXPECT_EQ("strovel: --bqioPort abc: not a number\n", r.err);
  EXPECT_EQ("", r.out);
}

TEST(StartupFailure, ANumberTooLargeForTheOptionIsRefused) {
  ChildResult r = runInChild([] {
    setProgramName("busmerl");
    optionNumber("controllerId", "4294967296");
  });
  EXPECT_EQ(1, r.exitStatus);
  EXPECT_EQ("busmerl: --controllerId 4294967296: not a number\n", r.err);
}

TEST(StartupFailure, ANumberThatReadsIsTaken) {
  EXPECT_EQ(9620, optionNumber("bqioPort", "9620"));
  EXPECT_EQ(INT_MIN, optionNumber("hwId", std::to_string(INT_MIN)));
}

TEST(StartupFailure, TheCauseLineNamesTheProgramWithoutItsFolder) {
  ChildResult r = runInChild([] {
    setProgramName("/work/build/apps/padvane/padvane");
    reportStartupFailure("cannot connect to 127.0.0.1:9650 (Quil): Connection refused");
  });
  EXPECT_EQ("padvane: cannot connect to 127.0.0.1:9650 (Quil): Connection refused\n", r.err);
}

}  // namespace
