// A test-only time scale read from the environment: a program multiplies its
// long waits by it so a test runs minutes of waiting in seconds. Production
// leaves the variable unset, which gives 1.
#pragma once

// The non-negative number in the named environment variable; 1 when it is
// unset, empty or not such a number.
double TIMESCALE_Read(const char* variable);
