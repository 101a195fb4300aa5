// strovel's error hook of the bus engine and the software timers: strovel
// drops the codes (the engine's own traces tell what happened).
#include "ErrorLog.h"

uint8_t ERROR_LogError(uint8_t) { return 0; }
