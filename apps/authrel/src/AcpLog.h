// authrel's own debug stream, "cacp": every log line of the daemon and of the
// coprocessor access goes there. It starts switched off.
#pragma once

#include "dbstrm.h"

extern DebugStream cacp;
