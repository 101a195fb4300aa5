#include "StartupFailure.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <iostream>

#include "FatalReport.h"

namespace {
constexpr int kRefusedOptionStatus = 1;
constexpr int kDecimal = 10;

std::string shortProgramName() {
  const std::string name = programName();
  const std::string::size_type slash = name.rfind('/');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}
}  // namespace

void reportStartupFailure(const std::string& cause) {
  std::cerr << shortProgramName() << ": " << cause << std::endl;
}

void refuseOptionValue(const std::string& option, const std::string& value) {
  reportStartupFailure("--" + option + " " + value + ": not a number");
  std::exit(kRefusedOptionStatus);
}

bool readWholeNumber(const std::string& text, long& value) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  const long read = std::strtol(text.c_str(), &end, kDecimal);
  // strtol skips leading blanks; a value with blanks around it is not whole.
  if (errno == ERANGE || *end != '\0' || text.find_first_of(" \t\n") != std::string::npos)
    return false;
  value = read;
  return true;
}

int optionNumber(const std::string& option, const std::string& value) {
  long read = 0;
  if (!readWholeNumber(value, read) || read < INT_MIN || read > INT_MAX)
    refuseOptionValue(option, value);
  return static_cast<int>(read);
}
