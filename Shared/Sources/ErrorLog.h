// The error hook of the bus engine and the software timers. The libraries
// call ERROR_LogError with a small numeric code; what happens to it is the
// program's choice (strovel ignores it, padvane keeps a ring of the last
// codes, busmerl logs it), installed at start-up. Until a program installs
// its own, the codes are dropped. A hook must return.
#pragma once

#include <cstdint>

struct ErrorHooks {
  uint8_t (*logError)(uint8_t code);  // null: the code is dropped
};

// Installs the program's hooks (copied); the hooks in place before are
// returned, so a test can put them back.
ErrorHooks ERROR_InstallHooks(const ErrorHooks& hooks);

// Hands the code to the installed hook; 0 when none is installed.
uint8_t ERROR_LogError(uint8_t code);
