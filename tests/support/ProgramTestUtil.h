// Small helpers of the tests that run a program as a whole: a millisecond
// clock for their deadlines and the text of a file the program wrote.
#pragma once

#include <string>

// Milliseconds on the monotonic clock.
long long nowMs();
// The whole file; empty when it cannot be read.
std::string readFile(const std::string& name);
