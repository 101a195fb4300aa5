// Captures the status lines the updater prints on standard output.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

class StatusCapture {
 public:
  StatusCapture() { testing::internal::CaptureStdout(); }
  ~StatusCapture() {
    if (!taken_) testing::internal::GetCapturedStdout();
  }
  StatusCapture(const StatusCapture&) = delete;
  StatusCapture& operator=(const StatusCapture&) = delete;

  // Everything printed since construction; ends the capture.
  std::string text() {
    taken_ = true;
    return testing::internal::GetCapturedStdout();
  }
  // The same, one entry per line, without the newlines.
  std::vector<std::string> lines() {
    std::istringstream printed(text());
    std::vector<std::string> result;
    for (std::string line; std::getline(printed, line);) result.push_back(line);
    return result;
  }

 private:
  bool taken_ = false;
};

// One field of every section listed in a status line.
inline std::vector<int> column(const std::string& line, const char* field) {
  std::vector<int> values;
  const nlohmann::json parsed = nlohmann::json::parse(line);
  for (const auto& section : parsed["status"]["sections"]) {
    values.push_back(section[field]);
  }
  return values;
}
