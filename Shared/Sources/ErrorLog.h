// The error hook of the bus engine and the software timers. Each program
// defines its own (strovel ignores the code, padvane keeps a ring of the last
// codes, busmerl logs it); the libraries only call it, and it must return.
#pragma once

#include <cstdint>

uint8_t ERROR_LogError(uint8_t code);
