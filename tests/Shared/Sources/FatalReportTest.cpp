/*
 * Checks the exact text and the SIGABRT that the failure macros produce, and that checks which
 * hold print nothing. Since a failing macro ends its process, each one runs in a child whose
 * outputs and signal come back in a ChildResult. The expected report is put together from the same
 * few pieces, banner, location and closing rule, with the line number taken where the child's body
 * stands.
 */
#include "FatalReport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>

#include "ChildProcess.h"

namespace {
const std::string kClosingRule = "+" + std::string(77, '-') + "+\n";

// Fills the line with dashes up to 78 characters, then adds the plus sign and the line end, 80 in
// all. "DieError" takes 12 with its frame and gets 66 dashes. A title may have at most 74
// characters, or the unsigned subtraction wraps.
std::string banner(const std::string& title) {
  std::string line = "+- " + title + " ";
  line.append(78 - line.size(), '-');
  return line + "+\n";
}

// Runs the body in a child; the body's report names the line of this macro.
#define RUN_AT_LINE(...) std::make_pair(__LINE__, runInChild([] { __VA_ARGS__ }))

// The path is fixed text, so the reports must name this file by exactly this path for the tests to
// pass.
std::string at(int line) { return "tests/Shared/Sources/FatalReportTest.cpp:" + std::to_string(line) + ":\n"; }

// Returns one line of the error output with its line end, counted from 0. The line must exist:
// npos + 1 wraps to 0, and the search would start again at the top.
std::string lineOf(const ChildResult& r, int index) {
  size_t start = 0;
  for (int i = 0; i < index; ++i) start = r.err.find('\n', start) + 1;
  return r.err.substr(start, r.err.find('\n', start) - start + 1);
}
}  // namespace

TEST(FatalReport, BannersAndRuleAre79CharactersWide) {
  for (const char* title : {"ASSERTION FAILED", "DieError", "CheckReturnCodeMsg", "ValidateRange Failed"})
    EXPECT_EQ(banner(title).size(), 80u) << title;
  EXPECT_EQ(kClosingRule.size(), 80u);
}

TEST(FatalReport, PlainAssertionNamesUnknownProgramByDefault) {
  auto [line, r] = RUN_AT_LINE(int portNum = 0; ASSERT(portNum > 0););
  EXPECT_EQ(r.signal, SIGABRT);
  EXPECT_EQ(r.err, banner("ASSERTION FAILED") + "portNum > 0\n" + at(line) +
                       "in program Unknown Program\n" + kClosingRule);
}

TEST(FatalReport, AssertionWithMessageHasHeaderAndNoBanner) {
  // The name is set in the child only, so other tests still see the default.
  auto [line, r] = RUN_AT_LINE(setProgramName("strovel"); ASSERT_MSG(2 + 2 == 5, "sum is " << 2 + 2););
  EXPECT_EQ(r.signal, SIGABRT);
  // The header goes on after the location on the same line, so the line end that at() adds is cut
  // off.
  EXPECT_EQ(r.err, "+- " + at(line).substr(0, at(line).size() - 1) + " AssertMsg  ---------------------------+\n" +
                       "sum is 4\n" + "2 + 2 == 5\n" + at(line) +
                       "in program strovel\n" + kClosingRule);
}

TEST(FatalReport, PointerCheckPrintsOnBothOutputs) {
  ChildResult r = runInChild([] {
    const char* socketBuffer_ = nullptr;
    ASSERT_VALID_PTR(socketBuffer_);
  });
  EXPECT_EQ(r.signal, SIGABRT);
  EXPECT_EQ(r.out, "ValidPtr( (nil) ) failed\n");
  EXPECT_EQ(lineOf(r, 1), "Invalid Pointer:0\n");
  // The macro reports the expression as written, so renaming the variable changes this text.
  EXPECT_EQ(lineOf(r, 2), "ValidPtr( socketBuffer_ )\n");
  EXPECT_TRUE(ValidPtr(&r));
}

TEST(FatalReport, SystemErrorShowsErrnoTextAndNumber) {
  // errno is set inside the child, directly before the macro reads it. EINTR is 4 on Linux, the
  // number expected in the report.
  auto [line, r] = RUN_AT_LINE(errno = EINTR; DIE_ERROR("select failed"););
  EXPECT_EQ(r.signal, SIGABRT);
  EXPECT_EQ(r.err, banner("DieError") + "select failed\n" + " Error: : " + strerror(EINTR) + "  (4)\n" +
                       "In tests/Shared/Sources/FatalReportTest.cpp on line " + std::to_string(line) + "\n");
}

TEST(FatalReport, ReturnCodeCheckFollowsWithSystemErrorForm) {
  auto [line, r] = RUN_AT_LINE(errno = ENOENT; int fd = -1; CHECK_RETURN_CODE_MSG(fd >= 0, "open of nvtree.txt"););
  EXPECT_EQ(r.signal, SIGABRT);
  // Two reports follow each other: the first carries the message, the second the failed expression
  // and the errno text.
  EXPECT_EQ(r.err, banner("CheckReturnCodeMsg") + "open of nvtree.txt\n" + banner("DieError") + "fd >= 0\n" +
                       " Error: : " + strerror(ENOENT) + "  (2)\n" +
                       "In tests/Shared/Sources/FatalReportTest.cpp on line " + std::to_string(line) + "\n");
}

TEST(FatalReport, RangeCheckWithoutExpressionText) {
  // 90000 is above the limit of 81924. With a null expression text the assertion banner is
  // followed directly by the location.
  auto [line, r] = RUN_AT_LINE(unsigned length = 90000; VALIDATE_RANGE(length, "length = ", 81924u, ", (max) sizeof(BcCmdBuffer) = ", nullptr););
  EXPECT_EQ(r.signal, SIGABRT);
  const std::string where = at(line);
  EXPECT_EQ(r.err, banner("ValidateRange Failed") +
                       "value greater than max: (value) length = 90000, (max) sizeof(BcCmdBuffer) = 81924\n" +
                       "in " + where + banner("ASSERTION FAILED") + where + "in program Unknown Program\n" +
                       kClosingRule);
}

TEST(FatalReport, RangeCheckWithinRangeAndTrueAssertionsDoNothing) {
  ChildResult r = runInChild([] {
    // A value equal to the maximum passes, so the limit is inclusive.
    VALIDATE_RANGE(5, "v = ", 5, ", max = ", "v <= max");
    ASSERT(1 + 1 == 2);
    ASSERT_MSG(true, "never");
  });
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.err, "");
}
