// Helpers for the state-machine tests: capturing a debug stream without its
// line prefixes, and checking a fatal report collected from a child.
#pragma once

#include <gtest/gtest.h>

#include <csignal>
#include <sstream>
#include <string>

#include "ChildProcess.h"
#include "DebugStreamCapture.h"
#include "TextPatterns.h"

// The child ended with abort() after an assertion report: optional message
// lines, then the banner (plain form) or the "AssertMsg" header (message
// form), then the expression line.
inline void expectPlainAssertion(const ChildResult& result, const std::string& before,
                                 const std::string& expression) {
  EXPECT_EQ(result.signal, SIGABRT);
  std::string banner = "+- ASSERTION FAILED ";
  banner += std::string(78 - banner.size(), '-') + "+\n";
  EXPECT_EQ(result.err.substr(0, before.size() + banner.size() + expression.size() + 1),
            before + banner + expression + "\n")
      << result.err;
}

inline void expectMessageAssertion(const ChildResult& result, const std::string& message,
                                   const std::string& expression) {
  EXPECT_EQ(result.signal, SIGABRT);
  std::istringstream lines(result.err);
  std::string header, text, expr;
  std::getline(lines, header);
  std::getline(lines, text);
  std::getline(lines, expr);
  EXPECT_TRUE(matchesWhole(header, "\\+- \\S+:\\d+: AssertMsg  -+\\+")) << result.err;
  EXPECT_EQ(text, message) << result.err;
  EXPECT_EQ(expr, expression) << result.err;
}
