// Helpers for the state-machine tests: capturing a debug stream without its
// line prefixes, and checking a fatal report collected from a child.
#pragma once

#include <gtest/gtest.h>

#include <csignal>
#include <regex>
#include <sstream>
#include <string>

#include "ChildProcess.h"
#include "dbstrm.h"

// Sends a debug stream into a string for the life of the object.
class StreamCapture {
 public:
  explicit StreamCapture(DebugStream& stream)
      : stream_(stream), previous_(stream.prepend()->target()) {
    stream_.setTarget(&buffer_);
  }
  ~StreamCapture() {
    // An unfinished line would otherwise open the next test's first line.
    stream_ << std::endl;
    stream_.setTarget(previous_);
  }
  StreamCapture(const StreamCapture&) = delete;
  StreamCapture& operator=(const StreamCapture&) = delete;

  // The lines emitted so far, without the name and time prefix.
  std::string text() const {
    static const std::regex prefix("^\\S+ +\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d ",
                                   std::regex::multiline);
    return std::regex_replace(buffer_.str(), prefix, "");
  }
  // Ends the line in progress and returns everything.
  std::string finish() {
    stream_ << std::endl;
    return text();
  }
  void clear() { buffer_.str(""); }

 private:
  DebugStream& stream_;
  std::ostream* previous_;
  std::ostringstream buffer_;
};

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
  EXPECT_TRUE(std::regex_match(header, std::regex("\\+- \\S+:\\d+: AssertMsg  -+\\+")))
      << result.err;
  EXPECT_EQ(text, message) << result.err;
  EXPECT_EQ(expr, expression) << result.err;
}
