// The application debug stream "capp" of the program that links the bus I/O
// adapters. Each program defines its own (busmerl with its other streams);
// the serial adapter traces on it.
#pragma once

#include "dbstrm.h"

extern DebugStream capp;
