// Start-up failures in plain words: before a program's own report of a port
// it cannot take, a peer that does not listen or a file it cannot write (an
// assertion box naming a source line), it prints one line on standard error
// that names the cause, so a person sees at once what to fix.
#pragma once

#include <string>

// "<program>: <cause>" on standard error; the program is the name set for
// fatal reports, without its folder.
void reportStartupFailure(const std::string& cause);

// The numbers a number option takes, both ends included.
struct OptionRange {
  long min;
  long max;
};

// A TCP port to listen on or connect to.
constexpr OptionRange kPortOptionRange = {1, 65535};
// The index of a streaming module, and a number of them: the device has
// room for three.
constexpr OptionRange kModuleIndexOptionRange = {0, 2};
constexpr OptionRange kModuleCountOptionRange = {1, 3};
// A byte of a bus address.
constexpr OptionRange kAddressByteOptionRange = {0, 255};

// The whole text as a decimal integer (an optional sign, digits, nothing
// else) that fits a long; false, with value unchanged, otherwise.
bool readWholeNumber(const std::string& text, long& value);

// readWholeNumber, and the number within range; false, with value
// unchanged, otherwise.
bool readNumberIn(const std::string& text, const OptionRange& range, long& value);

// "--<option> <value>: not a number from <min> to <max>": why a value was
// refused, the same words in every program.
std::string optionValueRefusal(const std::string& option, const std::string& value,
                               const OptionRange& range);

// "<program>: <refusal>" on standard error, and the program ends with status
// 1: an option value the program cannot take is never taken as a default or
// cut to fit.
[[noreturn]] void refuseOption(const std::string& refusal);

// readNumberIn, or refuseOption with optionValueRefusal.
long optionNumber(const std::string& option, const std::string& value, const OptionRange& range);
