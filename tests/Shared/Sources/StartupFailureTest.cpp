// The plain start-up line: a whole decimal number or a refusal that names
// the option and its value and ends the program with status 1.
#include <gtest/gtest.h>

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

// Both ends are taken, one past either is not.
TEST(StartupFailure, ANumberIsTakenWithinItsRangeOnly) {
  const OptionRange range = {-1, 255};
  struct Case {
    const char* text;
    bool read;
  } cases[] = {{"-1", true},   {"255", true},  {"0", true},
               {"-2", false},  {"256", false}, {"65536", false},
               {"abc", false}, {"25x", false}, {"99999999999999999999", false}};
  for (const Case& c : cases) {
    long value = 7;
    EXPECT_EQ(c.read, readNumberIn(c.text, range, value)) << c.text;
    EXPECT_EQ(c.read ? std::stol(c.text) : 7, value) << c.text;
  }
  EXPECT_EQ(65535, optionNumber("bqioPort", "65535", kPortOptionRange));
}

// Junk and a number out of range are refused with the same line, which
// names the option, the value and what the option takes, and status 1.
TEST(StartupFailure, ARefusedValueEndsTheProgramWithOneLine) {
  struct Case {
    const char* value;
  } cases[] = {{"abc"}, {"99999"}, {"0"}, {"-5"}, {"4294967296"}};
  for (const Case& c : cases) {
    ChildResult r = runInChild([&c] {
      setProgramName("/opt/bin/strovel");
      optionNumber("bqioPort", c.value, kPortOptionRange);
    });
    EXPECT_TRUE(r.exited) << c.value;
    EXPECT_EQ(1, r.exitStatus) << c.value;
    EXPECT_EQ("strovel: --bqioPort " + std::string(c.value) + ": not a number from 1 to 65535\n",
              r.err);
    EXPECT_EQ("", r.out);
  }
}

TEST(StartupFailure, TheCauseLineNamesTheProgramWithoutItsFolder) {
  ChildResult r = runInChild([] {
    setProgramName("/work/build/apps/padvane/padvane");
    reportStartupFailure("cannot connect to 127.0.0.1:9650 (Quil): Connection refused");
  });
  EXPECT_EQ("padvane: cannot connect to 127.0.0.1:9650 (Quil): Connection refused\n", r.err);
}

}  // namespace
