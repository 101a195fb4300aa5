// Start-up failures in plain words: before a program's own report of a port
// it cannot take, a peer that does not listen or a file it cannot write (an
// assertion box naming a source line), it prints one line on standard error
// that names the cause, so a person sees at once what to fix.
#pragma once

#include <string>

// "<program>: <cause>" on standard error; the program is the name set for
// fatal reports, without its folder.
void reportStartupFailure(const std::string& cause);

// "<program>: --<option> <value>: not a number" on standard error, then the
// program ends with status 1: a value that does not read is never taken as
// a default.
[[noreturn]] void refuseOptionValue(const std::string& option, const std::string& value);

// The whole text as a decimal integer (an optional sign, digits, nothing
// else) that fits a long; false, with value unchanged, otherwise.
bool readWholeNumber(const std::string& text, long& value);

// readWholeNumber into an int option, or refuseOptionValue.
int optionNumber(const std::string& option, const std::string& value);
