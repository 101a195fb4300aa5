// busmerl's error hook of the bus engine and the software timers: every code
// becomes one line on the error stream.
#include "Controller.h"
#include "dbstrm.h"

uint8_t CONTROLLER_LogError(uint8_t code) {
  cerror << "ERROR_LogError: " << static_cast<unsigned>(code) << std::endl;
  return 0;
}
