// An inline check in a header, for the test that a file's module name does
// not reach the headers it includes.
#pragma once

#include "FatalReport.h"

inline void checkPositiveInHeader(int value) { ASSERT(value > 0); }
