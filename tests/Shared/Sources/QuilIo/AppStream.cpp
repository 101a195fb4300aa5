// The application stream that a program defines for the adapters.
#include "AppStream.h"

DebugStream capp(&nullOstream(), "capp");
