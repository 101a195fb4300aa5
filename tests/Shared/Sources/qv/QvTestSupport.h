// Helpers of the variable tests: capturing the cqv debug stream and
// comparing fatal reports without their line numbers.
#pragma once

#include <csignal>
#include <sstream>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "FatalReport.h"
#include "TextPatterns.h"
#include "dbstrm.h"

// Sends cqv to a string while alive; lines() are the texts without the
// stream name and time prefix.
class CqvCapture {
 public:
  CqvCapture() {
    RegisterDebugStream(kOutput, &out_);
    RedirectDebugStream(std::string("cqv=S") + kOutput);
  }
  ~CqvCapture() {
    RedirectDebugStream("cqv=n");
    UnregisterDebugStream(kOutput);
  }
  std::vector<std::string> lines() const {
    std::vector<std::string> result;
    std::istringstream in(out_.str());
    std::string line;
    // 20 columns of name, "HH:MM:SS.mmm " of time.
    while (std::getline(in, line)) result.push_back(line.size() > 33 ? line.substr(33) : "");
    return result;
  }
  void clear() { out_.str(""); }

 private:
  static constexpr const char* kOutput = "qvtestcapture";
  std::ostringstream out_;
};

inline const std::string& closingRule() {
  static const std::string rule = "+" + std::string(77, '-') + "+\n";
  return rule;
}

inline std::string assertionBanner() {
  std::string line = "+- ASSERTION FAILED ";
  line.append(78 - line.size(), '-');
  return line + "+\n";
}

// The report with every "file:line:" turned into "file:N:".
inline std::string withoutLineNumbers(const std::string& report) {
  return replaceMatches(report, "(\\.cpp|\\.h):[0-9]+:", "$1:N:");
}

// A plain assertion report of expression raised in file (its line left out).
inline std::string plainReport(const std::string& file, const std::string& expression) {
  return assertionBanner() + expression + "\n" + file + ":N:\n" + "in program " + programName() +
         "\n" + closingRule();
}

// An assertion-with-message report (its line left out).
inline std::string messageReport(const std::string& file, const std::string& message,
                                 const std::string& expression) {
  return "+- " + file + ":N: AssertMsg  ---------------------------+\n" + message + "\n" +
         expression + "\n" + file + ":N:\n" + "in program " + programName() + "\n" + closingRule();
}
