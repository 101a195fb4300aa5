/*
 * Turns option texts into checked numbers and ends the program with one plain line when a text is
 * refused. optionNumber runs the whole chain: readNumberIn parses and checks the range,
 * optionValueRefusal words the refusal, and refuseOption prints it and exits.
 */
#include "StartupFailure.h"

#include <cerrno>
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

bool readWholeNumber(const std::string& text, long& value) {
  if (text.empty()) return false;
  // strtol sets errno on overflow but does not reset it on success, so a stale ERANGE would refuse
  // a good number.
  errno = 0;
  char* end = nullptr;
  const long read = std::strtol(text.c_str(), &end, kDecimal);
  // strtol skips leading blanks; a value with blanks around it is not whole.
  if (errno == ERANGE || *end != '\0' || text.find_first_of(" \t\n") != std::string::npos)
    return false;
  value = read;
  return true;
}

bool readNumberIn(const std::string& text, const OptionRange& range, long& value) {
  long read = 0;
  if (!readWholeNumber(text, read) || read < range.min || read > range.max) return false;
  value = read;
  return true;
}

std::string optionValueRefusal(const std::string& option, const std::string& value,
                               const OptionRange& range) {
  return "--" + option + " " + value + ": not a number from " + std::to_string(range.min) + " to " +
         std::to_string(range.max);
}

void refuseOption(const std::string& refusal) {
  reportStartupFailure(refusal);
  // std::exit does not unwind the stack, so destructors of the callers' local objects do not run.
  std::exit(kRefusedOptionStatus);
}

long optionNumber(const std::string& option, const std::string& value, const OptionRange& range) {
  long read = 0;
  // refuseOption does not return, so the return below is reached only with a number in range.
  if (!readNumberIn(value, range, read)) refuseOption(optionValueRefusal(option, value, range));
  return read;
}
